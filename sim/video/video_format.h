#pragma once

#include <string>

// The video a simulated channel sends: one of the sizes and profiles DVRs of this kind encode,
// H.264 or H.265 at 25 frames per second with a key frame every 50 frames and no B-frames.
namespace sim {

enum class VideoProfile { Baseline, Main };
enum class VideoCodec { H264, H265 };

struct VideoFormat {
  int width = 352;
  int height = 288;
  VideoProfile profile = VideoProfile::Baseline;  // H.264's; H.265 is always its Main profile
  bool alawAudio = false;                         // a G.711 A-law tone beside the video
  VideoCodec codec = VideoCodec::H264;

  static VideoFormat cif(VideoProfile p = VideoProfile::Baseline) { return {352, 288, p}; }
  static VideoFormat d1(VideoProfile p = VideoProfile::Baseline) { return {704, 576, p}; }
  static VideoFormat hd720(VideoProfile p = VideoProfile::Main) { return {1280, 720, p}; }
  static VideoFormat hd1080(VideoProfile p = VideoProfile::Main) { return {1920, 1080, p}; }
  static VideoFormat qhd1440(VideoProfile p = VideoProfile::Main) { return {2560, 1440, p}; }
  VideoFormat withAudio(bool on = true) const {
    VideoFormat f = *this;
    f.alawAudio = on;
    return f;
  }
  VideoFormat withCodec(VideoCodec c) const {
    VideoFormat f = *this;
    f.codec = c;
    if (c == VideoCodec::H265) f.profile = VideoProfile::Main;
    return f;
  }

  // Bits per second the encoder aims at (roughly what such a DVR sends for this size).
  int bitRate() const;
  // "352x288-baseline", "1920x1080-h265" and the like, for file names and reports.
  std::string name() const;
  bool operator==(const VideoFormat&) const = default;
};

inline constexpr int kFrameRate = 25;
inline constexpr int kKeyFrameInterval = 50;
// 90 kHz ticks per frame, the unit of the transport stream's clocks.
inline constexpr int kTicksPerFrame = 90'000 / kFrameRate;
inline constexpr int kAlawRate = 8000;
inline constexpr int kToneHz = 500;

}  // namespace sim
