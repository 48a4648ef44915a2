/*
 * Turns a channel's clip file into an index that says when each transport packet is due and where
 * its clock fields lie. get() tries the process-wide map, then the cache file, and only then has
 * makeClipFile() encode one; whatever it loads must pass index() before it enters the map.
 * prepare() fills the disk cache with several threads first, then loads each clip through get().
 * The map's lock is held only for lookup and insertion, so encoding one clip doesn't hold up
 * requests for others.
 */
#include "sim/video/video_clip.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

namespace sim {
namespace {

// Bumped whenever the picture or the encoder settings change, so old cached clips are not used.
constexpr int kClipVersion = 4;

std::mutex clipsLock;
// guarded by clipsLock
std::map<std::string, std::shared_ptr<const VideoClip>>& loadedClips() {
  static std::map<std::string, std::shared_ptr<const VideoClip>> clips;
  return clips;
}

std::string clipFileName(int channel, const VideoFormat& format, const std::string& tag = {}) {
  return "ch" + std::to_string(channel) + "-" + format.name() + "-v" +
         std::to_string(kClipVersion) + (tag.empty() ? "" : "-" + tag) + ".ts";
}

// Joins the 33 bits of a PTS or DTS spread over five bytes, dropping the marker bits between them.
// The bytes 21 00 01 1C 21 (hex) give 28 << 7 plus 16, which is 3600, one frame at 25 per second.
std::int64_t readTimestamp(const std::uint8_t* b) {
  return (static_cast<std::int64_t>(b[0] & 0x0E) << 29) | (static_cast<std::int64_t>(b[1]) << 22) |
         (static_cast<std::int64_t>(b[2] & 0xFE) << 14) | (static_cast<std::int64_t>(b[3]) << 7) |
         (static_cast<std::int64_t>(b[4]) >> 1);
}

// Parameter sets travel only with key frames in our clips, so they mark where one starts.
bool containsParameterSet(const std::uint8_t* p, std::size_t n, VideoCodec codec) {
  // Written as i + 3 < n so that the byte after the start code is readable and a short n can't
  // wrap below zero.
  for (std::size_t i = 0; i + 3 < n; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    if (codec == VideoCodec::H265) {
      const int type = (p[i + 3] >> 1) & 0x3F;
      if (type == 32 || type == 33) return true;  // VPS, SPS
    } else if ((p[i + 3] & 0x1F) == 7) {
      return true;
    }
  }
  return false;
}

}  // namespace

int VideoFormat::bitRate() const {
  const long pixels = static_cast<long>(width) * height;
  // H.265 gets the same picture into about two thirds of the bits.
  const auto rate = [&](int h264) { return codec == VideoCodec::H265 ? h264 / 3 * 2 : h264; };
  if (pixels <= 352L * 288) return rate(384'000);
  if (pixels <= 704L * 576) return rate(1'500'000);
  if (pixels <= 1280L * 720) return rate(3'000'000);
  if (pixels <= 1920L * 1080) return rate(6'000'000);
  return rate(9'000'000);
}

// Part of the cache key, so it has to tell apart formats that encode differently. The profile is
// left out for H.265, whose encoder setup doesn't read it.
std::string VideoFormat::name() const {
  const char* coding = codec == VideoCodec::H265       ? "-h265"
                       : profile == VideoProfile::Main ? "-main"
                                                       : "-baseline";
  return std::to_string(width) + "x" + std::to_string(height) + coding + (alawAudio ? "-alaw" : "");
}

std::filesystem::path clipCacheDir() {
  if (const char* dir = std::getenv("KESTROVA_CLIP_CACHE"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "kestrova/clips";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache/kestrova/clips";
}

// Returning false makes get() encode the clip again, so a truncated or foreign cache file is
// replaced instead of used.
bool VideoClip::index() {
  if (bytes_.empty() || bytes_.size() % kTsPacketSize != 0) return false;
  const std::size_t count = bytes_.size() / kTsPacketSize;
  packets_.assign(count, Packet{});
  int videoPid = -1;
  std::int64_t firstDts = -1;
  std::uint32_t due = 0;
  frames_ = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes_.data() + i * kTsPacketSize;
    if (p[0] != 0x47) return false;
    Packet& info = packets_[i];
    info.pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    const bool unitStart = (p[1] & 0x40) != 0;
    const int adaptation = (p[3] >> 4) & 3;
    std::size_t offset = 4;
    if (adaptation & 2) {
      const std::size_t length = p[4];
      // 183 is what remains of 188 bytes after the four-byte header and the length byte.
      if (length > 183) return false;
      // A PCR needs the flags byte and six more, hence at least 7.
      if (length >= 7 && (p[5] & 0x10)) info.pcrAt = 6;
      offset = 5 + length;
    }
    info.payload = (adaptation & 1) && offset < kTsPacketSize;
    if (info.payload && unitStart && offset + 14 <= kTsPacketSize && p[offset] == 0 &&
        p[offset + 1] == 0 && p[offset + 2] == 1) {
      const std::uint8_t streamId = p[offset + 3];
      const std::uint8_t flags = p[offset + 7];
      const std::size_t headerEnd = offset + 9 + p[offset + 8];
      std::int64_t ts = -1;
      if (flags & 0x80) {
        info.ptsAt = static_cast<std::int16_t>(offset + 9);
        ts = readTimestamp(p + offset + 9);
      }
      // With both stamps present the DTS replaces the PTS as the packet's time, since sending
      // follows decoding order.
      if ((flags & 0xC0) == 0xC0 && offset + 19 <= kTsPacketSize) {
        info.dtsAt = static_cast<std::int16_t>(offset + 14);
        ts = readTimestamp(p + offset + 14);
      }
      const bool video = streamId >= 0xE0 && streamId <= 0xEF;
      if (video) {
        if (videoPid < 0) videoPid = info.pid;
        if (info.pid == videoPid) {
          info.frameStart = true;
          // Only the frame's first packet is searched, so the parameter set has to begin there.
          // The PES header may reach past the packet, which the bounds check covers.
          info.keyFrame =
              headerEnd < kTsPacketSize &&
              containsParameterSet(p + headerEnd, kTsPacketSize - headerEnd, format_.codec);
          ++frames_;
          if (firstDts < 0) firstDts = ts;
        }
      }
      if (ts >= 0 && firstDts >= 0 && ts > firstDts) {
        // Due times never go back: packets without a stamp inherit the last value, and those
        // before the first video frame stay at 0.
        due = std::max(due, static_cast<std::uint32_t>(ts - firstDts));
      }
    }
    info.due = due;
  }
  return frames_ == kKeyFrameInterval && !packets_.empty() &&
         std::any_of(packets_.begin(), packets_.end(),
                     [](const Packet& p) { return p.frameStart && p.keyFrame; });
}

std::shared_ptr<const VideoClip> VideoClip::get(int channel, const VideoFormat& format,
                                                const ClipVariant& variant) {
  const std::string name = clipFileName(channel, format, variant.tag);
  const PictureFilter noFilter;
  // An empty tag drops the filter, so a filtered picture can't be stored under the plain clip's
  // name.
  const PictureFilter& filter = variant.tag.empty() ? noFilter : variant.filter;
  {
    std::lock_guard lock(clipsLock);
    auto it = loadedClips().find(name);
    if (it != loadedClips().end()) return it->second;
  }
  std::shared_ptr<VideoClip> clip(new VideoClip());
  clip->channel_ = channel;
  clip->format_ = format;
  clip->file_ = clipCacheDir() / name;
  const auto load = [&] {
    std::ifstream in(clip->file_, std::ios::binary);
    if (!in) return false;
    clip->bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return clip->index();
  };
  if (!load()) {
    if (!makeClipFile(channel, format, clip->file_, nullptr, filter) || !load()) return nullptr;
  }
  std::lock_guard lock(clipsLock);
  // If another thread loaded the same clip meanwhile, emplace keeps the earlier one and this copy
  // is dropped, so callers share one object.
  auto [it, inserted] = loadedClips().emplace(name, clip);
  return it->second;
}

void VideoClip::prepare(const std::vector<int>& channels, const VideoFormat& format) {
  std::vector<int> missing;
  for (int ch : channels) {
    if (!std::filesystem::exists(clipCacheDir() / clipFileName(ch, format))) missing.push_back(ch);
  }
  // hardware_concurrency() may return 0, hence the floor of 1. With 8 cores and 3 missing clips, 3
  // threads start.
  const unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                           static_cast<unsigned>(missing.size())));
  std::vector<std::thread> pool;
  std::atomic<std::size_t> next{0};
  for (unsigned w = 0; w < workers && !missing.empty(); ++w) {
    pool.emplace_back([&] {
      // The atomic counter hands each index to one worker.
      for (std::size_t i = next++; i < missing.size(); i = next++) {
        makeClipFile(missing[i], format, clipCacheDir() / clipFileName(missing[i], format));
      }
    });
  }
  // The workers use this function's locals by reference, so they must finish before it goes on.
  for (auto& t : pool) t.join();
  for (int ch : channels) get(ch, format);
}

}  // namespace sim
