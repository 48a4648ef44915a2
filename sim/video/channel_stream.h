#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/video/video_clip.h"

// The live stream of one simulated channel: the 64-byte stream header, then the channel's clip
// in a transport stream looped for ever. Each loop continues the previous one exactly (the
// continuity counters, PCR and PTS/DTS are rewritten), so a decoder sees one endless stream.
// Bytes are handed out as they fall due in real time, in whole 188-byte packets.
//
// One thread reads a stream and replaces its clip; requestKeyFrame() may come from any thread.
namespace sim {

class ChannelStream {
 public:
  static constexpr std::size_t kHeaderSize = 64;
  using Clock = std::chrono::steady_clock;

  ChannelStream(int channel, const VideoFormat& format = VideoFormat::cif(),
                const ClipVariant& variant = {});
  // False when the clip could not be made; every read then returns nothing.
  bool valid() const { return clip_ != nullptr; }

  // What the server sends first.
  const std::array<std::uint8_t, kHeaderSize>& header() const { return header_; }

  // Appends the packets due at `elapsed` media time after the stream's start and returns the
  // number of bytes appended. Never hands out a packet twice.
  std::size_t readUntil(std::chrono::microseconds elapsed, std::vector<std::uint8_t>& out);
  // The same against the clock: the first call starts the stream's clock.
  std::size_t readDue(Clock::time_point now, std::vector<std::uint8_t>& out);
  // When the next packet falls due (the clock starts at the first readDue).
  std::optional<Clock::time_point> nextDue() const;

  // The client's "IFrame" request: the next packets handed out begin a key frame, on the
  // frame slot that was due next, with every clock and counter still continuous.
  void requestKeyFrame() { keyFrameRequested_.store(true); }

  // Reading thread: the stream goes on with `clip` from the next time it starts its loop over
  // (packet 0, a key frame), so the picture changes on a key frame and every clock and counter
  // runs on. A clip of another format, or none, is ignored: the header has been sent already.
  void replaceClip(std::shared_ptr<const VideoClip> clip);

  // false: video PES packets go out with a length of 0 (a sender that leaves it out).
  void setVideoPesLengths(bool on) { videoPesLengths_ = on; }

  // Video frames handed out, and how many of them were key frames.
  std::int64_t framesSent() const { return framesSent_; }
  std::int64_t keyFramesSent() const { return keyFramesSent_; }
  const VideoClip& clip() const { return *clip_; }
  int channel() const { return channel_; }

 private:
  void jumpToKeyFrame();
  void takeWaitingClip();
  void appendPacket(const VideoClip::Packet& info, const std::uint8_t* packet,
                    std::vector<std::uint8_t>& out);

  int channel_;
  std::shared_ptr<const VideoClip> clip_;
  std::shared_ptr<const VideoClip> waitingClip_;  // taken at the next start of the loop
  std::array<std::uint8_t, kHeaderSize> header_{};
  std::size_t next_ = 0;       // next packet of the clip
  std::int64_t loopBase_ = 0;  // 90 kHz media time at which the current loop started
  std::array<std::uint8_t, 8192> nextCc_{};
  std::optional<Clock::time_point> start_;
  std::atomic<bool> keyFrameRequested_{false};
  bool videoPesLengths_ = true;
  std::int64_t framesSent_ = 0;
  std::int64_t keyFramesSent_ = 0;
};

// The stream header a server of this format sends (written here independently of the
// client's reader, as a real server would).
std::array<std::uint8_t, ChannelStream::kHeaderSize> makeStreamHeader(const VideoFormat& format);

}  // namespace sim
