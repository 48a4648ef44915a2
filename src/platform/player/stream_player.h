#pragma once

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/decoder/decoder_port.h"
#include "platform/decoder/stream_header.h"
#include "platform/decoder/video_target.h"
#include "platform/player/play_sdk.h"
#include "platform/records.h"

namespace platform::player {

// One port of the stream player: a bounded input buffer that the network thread fills, and a
// play thread that takes the transport stream apart, keeps a short queue of pictures ahead,
// decodes each one when its time stamp falls due on a clock that runs at the chosen speed, and
// hands it, converted to the target's size, to the display target. Public calls are safe from
// any thread except the play thread.
class StreamPlayer {
 public:
  // A D1 stream for about ten seconds: a network burst never waits on a picture.
  static constexpr std::size_t kInputCapacity = 2 * 1024 * 1024;
  static constexpr int kMinSpeed = -4;
  static constexpr int kMaxSpeed = 4;

  // Tests only: runs on the play thread after each picture it has shown, with the port and the
  // picture's index in the stream; a hook that takes its time stands for a slow decoder.
  static inline std::atomic<void (*)(int port, std::int64_t frame)> AfterShowForTests{nullptr};

  StreamPlayer(int index, const StreamHeader& header, std::shared_ptr<VideoTarget> target);
  ~StreamPlayer();
  StreamPlayer(const StreamPlayer&) = delete;
  StreamPlayer& operator=(const StreamPlayer&) = delete;

  // Ends the play thread and the sound; the target is cleared.
  void shutdown();

  // False when the buffer cannot take the whole block now.
  bool write(ConstBytes data);
  void markEnd();
  bool control(int command, int value);
  void setSound(bool on, int volume);

  std::int32_t playedSeconds() const;
  std::int32_t playedFrames() const;
  // -1 while unknown.
  std::int32_t totalFrames() const;
  // The picture shown last at the stream's size, null before the first.
  QImage currentPicture() const;
  PlayerPortStats stats() const;

 private:
  struct PlayState;

  void run();

  const int index_;
  const StreamHeader header_;
  const bool audio_;
  const std::shared_ptr<VideoTarget> target_;
  const std::uint64_t ticket_;
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  // guarded by lock_
  decoder::ByteRing ring_{kInputCapacity};
  bool stopped_ = false;
  bool ended_ = false;   // the writer marked the end of the data
  bool showing_ = true;  // false after kPlayStop
  bool paused_ = false;
  int speed_ = 0;
  int stepsForward_ = 0;  // single-frame steps asked for and not yet made
  int stepsBack_ = 0;
  std::uint64_t clockSerial_ = 0;  // counts changes that restart the clock
  bool soundOn_ = false;
  int volume_ = 50000;
  std::uint64_t bytesTaken_ = 0;
  std::uint64_t writesRefused_ = 0;

  mutable std::mutex pictureLock_;
  // guarded by pictureLock_: the last decoded picture at the stream's size, made on demand
  std::shared_ptr<const void> lastFrame_;  // an AVFrame reference, kept opaque here

  // written by the play thread
  std::atomic<std::int64_t> firstPts_{-1};
  std::atomic<std::int64_t> lastPts_{-1};
  std::atomic<std::int64_t> playedFrames_{0};
  std::atomic<std::int64_t> totalFrames_{-1};
  std::atomic<std::uint64_t> framesDemuxed_{0};
  std::atomic<std::uint64_t> framesDecoded_{0};
  std::atomic<std::uint64_t> framesShown_{0};
  std::atomic<std::uint64_t> framesSkipped_{0};
  std::atomic<std::uint64_t> audioSamples_{0};
};

}  // namespace platform::player
