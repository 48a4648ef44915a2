#include "platform/player/clip_export.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/decoder/ffmpeg_handles.h"
#include "platform/decoder/stream_header.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform {
namespace {

namespace fs = std::filesystem;

struct InputClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

// The muxer's own file is closed before the context goes, whatever path leaves.
struct OutputFree {
  void operator()(AVFormatContext* c) const {
    if (c == nullptr) return;
    if (c->pb != nullptr && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

// Recording files begin with our stream header (twice): the demuxer is told to start after
// every header found at the start.
std::int64_t leadingHeaderBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::int64_t skip = 0;
  std::array<std::uint8_t, StreamHeader::kSize> bytes{};
  // A bound, so a file of nothing but headers cannot keep this loop going.
  for (int i = 0; i < 16; ++i) {
    if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) break;
    const StreamHeader header(bytes);
    if (std::memcmp(bytes.data(), StreamHeader::kMagic.data(), StreamHeader::kMagic.size()) != 0 ||
        header.headerLength() != StreamHeader::kSize) {
      break;
    }
    skip += static_cast<std::int64_t>(StreamHeader::kSize);
  }
  return skip;
}

std::string errorText(int code) {
  if (code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT)) return "磁盘已满";
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The source opened as a transport stream after its headers, with the first video stream found.
struct Source {
  InputPtr input;
  int video = -1;
  std::int64_t size = 0;
  std::string error;
};

Source openSource(const std::string& file) {
  Source s;
  ffmpeg::configureLogging();
  std::error_code ec;
  s.size = static_cast<std::int64_t>(fs::file_size(file, ec));
  if (ec) {
    s.error = "无法打开文件";
    return s;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) {
    s.error = "内存不足";
    return s;
  }
  raw->skip_initial_bytes = leadingHeaderBytes(file);
  if (avformat_open_input(&raw, file.c_str(), av_find_input_format("mpegts"), nullptr) < 0) {
    s.error = "无法打开文件";
    return s;  // avformat_open_input frees the context on failure
  }
  s.input.reset(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) {
    s.error = "文件中没有可读的视频";
    return s;
  }
  s.video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (s.video < 0) s.error = "文件中没有可读的视频";
  return s;
}

double seconds(std::int64_t ticks, AVRational base) {
  return static_cast<double>(ticks) * av_q2d(base);
}

}  // namespace

double recordingDurationSeconds(const std::string& file) {
  Source s = openSource(file);
  if (!s.error.empty()) return -1;
  AVStream* st = s.input->streams[s.video];
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    return seconds(st->duration, st->time_base);
  if (s.input->duration != AV_NOPTS_VALUE && s.input->duration > 0) {
    return static_cast<double>(s.input->duration) / AV_TIME_BASE;
  }
  return 0;
}

ClipExportResult exportClip(const std::string& from, const std::string& to, double fromSeconds,
                            double toSeconds, const ExportProgress& progress) {
  ClipExportResult result;
  if (!(toSeconds > fromSeconds) || !std::isfinite(fromSeconds) || !std::isfinite(toSeconds)) {
    result.error = "结束时间必须晚于开始时间";
    return result;
  }
  Source src = openSource(from);
  if (!src.error.empty()) {
    result.error = src.error;
    return result;
  }
  AVStream* in = src.input->streams[src.video];

  const std::string part = to + ".part";
  AVFormatContext* rawOut = nullptr;
  if (avformat_alloc_output_context2(&rawOut, nullptr, "mp4", part.c_str()) < 0) {
    result.error = "无法创建文件";
    return result;
  }
  OutputPtr out(rawOut);
  AVStream* video = avformat_new_stream(rawOut, nullptr);
  if (video == nullptr || avcodec_parameters_copy(video->codecpar, in->codecpar) < 0) {
    result.error = "内存不足";
    return result;
  }
  // The container chooses its own tag for the codec (avc1, hev1).
  video->codecpar->codec_tag = 0;
  video->time_base = in->time_base;

  bool created = false;
  const auto fail = [&](int code) {
    out.reset();
    std::error_code ec;
    if (created) fs::remove(part, ec);
    result.ok = false;
    result.error = errorText(code) + "：" + to;
    return result;
  };
  int rc = avio_open(&rawOut->pb, part.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return fail(rc);
  created = true;
  rc = avformat_write_header(rawOut, nullptr);
  if (rc < 0) return fail(rc);

  ffmpeg::PacketPtr packet(av_packet_alloc());
  // Pictures from the last key frame at or before the start, held until the start is passed:
  // at most one group of pictures.
  std::deque<ffmpeg::PacketPtr> held;
  std::int64_t firstPts = AV_NOPTS_VALUE;  // of the file: the zero of fromSeconds / toSeconds
  std::int64_t basePts = AV_NOPTS_VALUE;   // of the first written picture
  std::int64_t lastEnd = 0;
  bool started = false;
  const auto write = [&](AVPacket* p) {
    if (basePts == AV_NOPTS_VALUE) basePts = p->pts;
    const std::int64_t pts = p->pts - basePts;
    const std::int64_t dts = (p->dts == AV_NOPTS_VALUE ? p->pts : p->dts) - basePts;
    lastEnd = pts + (p->duration > 0
                         ? p->duration
                         : av_rescale_q(1,
                                        av_inv_q(in->avg_frame_rate.num > 0 ? in->avg_frame_rate
                                                                            : AVRational{25, 1}),
                                        in->time_base));
    p->pts = pts;
    p->dts = dts;
    p->stream_index = 0;
    p->pos = -1;
    av_packet_rescale_ts(p, in->time_base, video->time_base);
    ++result.pictures;
    return av_interleaved_write_frame(rawOut, p);
  };
  std::int64_t lastProgressPos = 0;
  for (;;) {
    rc = av_read_frame(src.input.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) {
      // A damaged tail ends the clip where the readable part ends.
      if (rc == AVERROR(EAGAIN)) continue;
      break;
    }
    const std::int64_t pos = src.input->pb != nullptr ? avio_tell(src.input->pb) : 0;
    if (progress && pos - lastProgressPos >= 256 * 1024) {
      lastProgressPos = pos;
      if (!progress(src.size > 0 ? std::min(1.0, static_cast<double>(pos) / src.size) : 0)) {
        out.reset();
        std::error_code ec;
        fs::remove(part, ec);
        result = ClipExportResult{};
        result.cancelled = true;
        return result;
      }
    }
    if (packet->stream_index != src.video || packet->pts == AV_NOPTS_VALUE) {
      av_packet_unref(packet.get());
      continue;
    }
    if (firstPts == AV_NOPTS_VALUE) firstPts = packet->pts;
    const double t = seconds(packet->pts - firstPts, in->time_base);
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (!started) {
      if (t <= fromSeconds + 1e-6 && key) held.clear();
      if (t <= fromSeconds + 1e-6) {
        // Nothing before the file's first key frame can be shown: it is not kept.
        if (key || !held.empty()) held.emplace_back(av_packet_clone(packet.get()));
        av_packet_unref(packet.get());
        continue;
      }
      started = true;
      if (!held.empty()) result.startSeconds = seconds(held.front()->pts - firstPts, in->time_base);
      for (auto& h : held) {
        rc = write(h.get());
        if (rc < 0) return fail(rc);
      }
      held.clear();
      if (basePts == AV_NOPTS_VALUE) {
        // The start lies before the first key frame: the clip begins at the first one.
        if (!key) {
          av_packet_unref(packet.get());
          started = false;
          continue;
        }
        result.startSeconds = t;
      }
    }
    if (t >= toSeconds) {
      av_packet_unref(packet.get());
      break;
    }
    rc = write(packet.get());
    av_packet_unref(packet.get());
    if (rc < 0) return fail(rc);
  }
  if (result.pictures == 0) {
    out.reset();
    std::error_code ec;
    fs::remove(part, ec);
    result.error = "所选时间段内没有图像";
    return result;
  }
  rc = av_write_trailer(rawOut);
  if (rc < 0) return fail(rc);
  rc = avio_closep(&rawOut->pb);
  if (rc < 0) return fail(rc);
  out.reset();
  std::error_code ec;
  fs::rename(part, to, ec);
  if (ec) {
    fs::remove(part, ec);
    result.error = "无法创建文件：" + to;
    return result;
  }
  if (progress) progress(1.0);
  result.ok = true;
  result.durationSeconds = seconds(lastEnd, in->time_base);
  return result;
}

}  // namespace platform
