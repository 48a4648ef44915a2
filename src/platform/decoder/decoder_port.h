#pragma once

#include <QRect>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/decoder/stream_header.h"
#include "platform/decoder/video_target.h"
#include "platform/records.h"

namespace platform {
class SoundOutput;
struct DecoderPortStats;
}  // namespace platform

namespace platform::decoder {

// How far behind its input a live picture may be before the port skips to the next key frame
// (Port::kMaxBehind unless changed); 0 turns skipping off. Tests that feed seconds of video at
// once, faster than real time, turn it off so a loaded machine does not make them skip.
int liveLatencyBoundMs();
void setLiveLatencyBoundMs(int ms);

// A bounded byte queue without per-block allocation. It holds at most `limit` bytes, but its
// memory follows what it actually holds (doubling from kInitialBytes as needed, never past the
// limit), so a slow stream does not pay for the room a fast one needs, and no page is touched
// before it is used.
class ByteRing {
 public:
  static constexpr std::size_t kInitialBytes = 64 * 1024;
  explicit ByteRing(std::size_t limit) : limit_(limit) {}
  std::size_t size() const { return size_; }
  std::size_t limit() const { return limit_; }
  // The memory taken now.
  std::size_t allocated() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  // Pushes the whole block when there is room for it within the limit, or when the ring is
  // empty (a block larger than the limit is then taken alone, or it would be refused for ever);
  // false when it cannot be taken now.
  bool offer(ConstBytes data);
  // Moves up to maxBytes from the front into out (replacing its content).
  void take(std::vector<std::uint8_t>& out, std::size_t maxBytes);
  void clear() { head_ = size_ = 0; }

 private:
  // Makes room for `total` bytes, keeping the contents in order; false when memory runs out.
  bool reserve(std::size_t total);
  void push(ConstBytes data);

  const std::size_t limit_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// One decoder port: its input buffer, its decode thread and where it shows its pictures. Every
// public call is safe from any thread except the decode thread itself (which never calls them).
class Port {
 public:
  // The input buffer holds this much before T15_InputData says "not now": several seconds of
  // a D1 stream, so a burst of socket reads never has to wait on a key frame being decoded.
  static constexpr std::size_t kInputCapacity = 1024 * 1024;
  // A live picture older than this (from the arrival of its last byte to its decoding) is not
  // worth showing: the port skips undecoded pictures up to the next key frame instead, so a
  // panel never lags the camera by more than about half a second, however long the buffer.
  static constexpr std::chrono::milliseconds kMaxBehind{500};
  // Once skipping, decoding resumes at a key frame no older than this.
  static constexpr std::chrono::milliseconds kResumeBehind{250};
  // How finely arrival times are kept: blocks arriving closer together share one mark.
  static constexpr std::chrono::milliseconds kArrivalGrain{4};
  static constexpr std::size_t kMaxArrivalMarks = 4096;
  // The histogram of how far behind shown pictures were: 10 ms steps, the last one open-ended.
  static constexpr int kBehindBucketMs = 10;
  static constexpr std::size_t kBehindBuckets = 256;

  using Clock = std::chrono::steady_clock;

  Port(int index, const StreamHeader& header);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Ends the decode thread and unbinds every target; afterwards every call is refused.
  void shutdown();

  bool input(ConstBytes data);
  void resetSource();
  bool play(std::shared_ptr<VideoTarget> target);
  void stop();
  // `sourceRect` is in the 352 x 288 picture space.
  bool setRegion(int region, QRect sourceRect, std::shared_ptr<VideoTarget> target, bool enable);
  bool setSound(bool on);
  void setQuality(int quality);

  DecoderPortStats stats() const;
  bool idle() const;
  // Pictures decoded since the port opened (damaged ones included); cheap enough for every
  // block a feeder hands over.
  std::uint64_t picturesDecoded() const { return picturesDecoded_.load(std::memory_order_relaxed); }

 private:
  struct Binding {
    std::shared_ptr<VideoTarget> target;
    std::uint64_t ticket = 0;
    QRect sourceRect;  // empty for the whole picture
    int region = 0;
  };
  // The decode thread's loop (decode_loop.cpp).
  class DecodeLoop;

  void run();
  // When the byte at `position` (counted from the port's first input) arrived; marks before it
  // are forgotten. The decode thread asks in stream order.
  Clock::time_point arrivalOf(std::uint64_t position);
  void unbind(Binding& binding, bool clearPicture);
  // Under lock_: forgets the buffered input and its arrival marks.
  void dropInput();
  bool interrupted(std::uint64_t resetSerial) const;

  const int index_;
  const StreamHeader header_;
  const bool audio_;
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  // guarded by lock_
  ByteRing ring_{kInputCapacity};
  bool stopped_ = false;
  bool playing_ = false;
  bool busy_ = false;
  int quality_ = 1;
  Binding main_;
  Binding zoom_;
  std::shared_ptr<SoundOutput> sound_;
  std::uint64_t bytesTaken_ = 0;
  std::uint64_t blocksRefused_ = 0;
  // Bytes handed to the decode thread or dropped, counted like bytesTaken_: the position of the
  // ring's front.
  std::uint64_t bytesOut_ = 0;
  struct ArrivalMark {
    std::uint64_t end;  // every byte before this position had arrived at `at`
    Clock::time_point at;
  };
  std::deque<ArrivalMark> arrivals_;

  // written under lock_, read by the decode thread between pictures without it
  std::atomic<bool> stopFlag_{false};
  std::atomic<std::uint64_t> resetSerial_{0};
  std::atomic<std::uint64_t> bindingSerial_{0};
  // written by the decode thread, read by stats()
  std::atomic<std::uint64_t> picturesDecoded_{0};
  std::atomic<std::uint64_t> picturesDamaged_{0};
  std::atomic<std::uint64_t> decodeErrors_{0};
  std::atomic<std::uint64_t> picturesShown_{0};
  std::atomic<std::uint64_t> picturesUndeblocked_{0};
  std::atomic<std::uint64_t> audioSamples_{0};
  std::atomic<std::uint64_t> headersSkipped_{0};
  std::atomic<std::uint64_t> bytesSkipped_{0};
  std::atomic<std::uint64_t> picturesSkippedLate_{0};
  std::atomic<std::uint64_t> lateEpisodes_{0};
  std::atomic<std::int64_t> behindMs_{0};
  std::atomic<std::int64_t> behindMaxMs_{0};
  std::array<std::atomic<std::uint32_t>, kBehindBuckets> behindHistogram_{};
  const Clock::time_point openedAt_ = Clock::now();
  std::atomic<std::int64_t> firstPictureNs_{-1};
  std::atomic<std::uint64_t> outputSize_{0};  // width << 32 | height
  std::atomic<int> pictureWidth_{0};
  std::atomic<int> pictureHeight_{0};
};

}  // namespace platform::decoder
