#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// ALSA's own declaration of its device type, so that callers need no ALSA header.
using snd_pcm_t = struct _snd_pcm;

// 16-bit PCM to the sound device. The device is $KESTROVA_AUDIO (an ALSA name; "default" when
// unset); when it cannot be opened the output falls back to "null" and says so once per
// process. "null" and "file:..." sinks take data at once, so writes to them are paced by the
// clock as a sound card would pace them. Writes never block: a thread of its own talks to ALSA.
namespace platform {

struct PcmClose {
  void operator()(snd_pcm_t* pcm) const;
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmClose>;

class SoundOutput {
 public:
  // Queued audio beyond this is old news for live sound; the oldest samples are dropped.
  static constexpr int kMaxQueuedMs = 500;

  SoundOutput(int sampleRate, int channels);
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Ends the output at once (what is queued is dropped) and waits for its thread; later writes
  // are ignored. Idempotent.
  void stop();

  // Any thread. Interleaved samples; a partial frame at the end is dropped.
  void write(std::span<const std::int16_t> samples);

  // Any thread. A block of interleaved samples played whole and in order, never dropped for
  // being late (its caller bounds how many it has outstanding). `played` runs exactly once for
  // every accepted block: on the output thread once the device has taken its last sample, or
  // on the thread calling stop() for blocks still queued then. False (and `played` never runs)
  // once the output has stopped.
  bool writeBlock(std::span<const std::int16_t> samples, std::function<void()> played);

  // The device name the output uses once it has opened one, else the configured name.
  std::string deviceName() const;
  std::uint64_t samplesPlayed() const { return samplesPlayed_.load(); }
  std::uint64_t samplesDropped() const { return samplesDropped_.load(); }

  // $KESTROVA_AUDIO or "default".
  static std::string configuredDevice();

 private:
  void run();
  bool openDevice();
  void closeDevice();
  // Called with lock_ held: the reports of blocks that have been played, in order.
  std::vector<std::function<void()>> takePlayedBlocks(bool all);

  const int sampleRate_;
  const int channels_;
  std::mutex joinLock_;
  // guarded by joinLock_
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  // guarded by lock_
  std::deque<std::int16_t> queue_;
  // Samples ever queued and ever taken from the queue (played or dropped); a block is played
  // once `taken_` reaches the end it was queued at.
  std::uint64_t queued_ = 0;
  std::uint64_t taken_ = 0;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> blockEnds_;
  bool stop_ = false;
  std::string device_;
  // owned by the output thread
  PcmHandle pcm_;
  bool paced_ = false;
  std::atomic<std::uint64_t> samplesPlayed_{0};
  std::atomic<std::uint64_t> samplesDropped_{0};
};

}  // namespace platform
