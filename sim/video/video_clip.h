#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/video/video_format.h"

class QImage;

// One channel's clip: 50 frames (2 s, one GOP) of H.264 in an MPEG transport stream, made with
// FFmpeg's libraries the first time it is asked for and kept on disk for later runs.
namespace sim {

inline constexpr std::size_t kTsPacketSize = 188;

// Where clips are kept: $KESTROVA_CLIP_CACHE, else $XDG_CACHE_HOME/kestrova/clips, else
// ~/.cache/kestrova/clips.
std::filesystem::path clipCacheDir();

// Changes each drawn test picture before it is encoded (a channel's colour adjustment). Called
// on the thread that makes the clip.
using PictureFilter = std::function<QImage(const QImage&)>;

// A clip made through a filter. The tag names what the filter does ("b255c90s85h255") and goes
// into the cache file's name, so it must differ for filters that draw differently; an empty tag
// is the plain clip, whatever the filter.
struct ClipVariant {
  std::string tag;
  PictureFilter filter;
};

class VideoClip {
 public:
  // What a channel stream needs to know of each 188-byte packet to send it on time and to
  // rewrite its clocks and counters when the clip loops.
  struct Packet {
    std::uint32_t due = 0;  // 90 kHz ticks after the clip's first frame
    std::uint16_t pid = 0;
    std::int16_t pcrAt = -1;  // offset of the PCR in the packet, -1 when none
    std::int16_t ptsAt = -1;  // offset of the PES PTS, -1 when none
    std::int16_t dtsAt = -1;  // offset of the PES DTS, -1 when none
    bool payload = false;
    bool frameStart = false;  // first packet of a video frame
    bool keyFrame = false;    // ... and that frame is a key frame
  };

  // The clip of `channel` in `format`: loaded from the cache, made there first when missing.
  // Clips stay loaded for the life of the process. Null when FFmpeg cannot make it. Any thread.
  static std::shared_ptr<const VideoClip> get(int channel, const VideoFormat& format,
                                              const ClipVariant& variant = {});
  // Makes missing clips of many channels at once, one per core.
  static void prepare(const std::vector<int>& channels, const VideoFormat& format);

  int channel() const { return channel_; }
  const VideoFormat& format() const { return format_; }
  const std::filesystem::path& file() const { return file_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  const std::vector<Packet>& packets() const { return packets_; }
  int frames() const { return frames_; }
  std::uint32_t durationTicks() const {
    return static_cast<std::uint32_t>(frames_) * kTicksPerFrame;
  }

 private:
  VideoClip() = default;
  bool index();

  int channel_ = 0;
  VideoFormat format_;
  std::filesystem::path file_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Packet> packets_;
  int frames_ = 0;
};

// Encodes the clip into `file` (a bare transport stream), each picture passed through `filter`
// when there is one. False, with nothing left behind, on failure.
bool makeClipFile(int channel, const VideoFormat& format, const std::filesystem::path& file,
                  std::string* error = nullptr, const PictureFilter& filter = {});

}  // namespace sim
