#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>

// 16-bit PCM to the sound device. The device is $KESTROVA_AUDIO (an ALSA name; "default" when
// unset); when it cannot be opened the output falls back to "null" and says so once per
// process. "null" and "file:..." sinks take data at once, so writes to them are paced by the
// clock as a sound card would pace them. Writes never block: a thread of its own talks to ALSA.
namespace platform {

class SoundOutput {
 public:
  // Queued audio beyond this is old news for live sound; the oldest samples are dropped.
  static constexpr int kMaxQueuedMs = 500;

  // maxQueuedMs: how much may wait to be played before the oldest is dropped; 0 keeps all (a
  // sound clip is played whole).
  SoundOutput(int sampleRate, int channels, int maxQueuedMs = kMaxQueuedMs);
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Ends the output at once (what is queued is dropped) and waits for its thread; later writes
  // are ignored. Idempotent.
  void stop();

  // Any thread. Interleaved samples; a partial frame at the end is dropped.
  void write(std::span<const std::int16_t> samples);

  // Waits until everything written so far has been played (handed to the device, or its time
  // has passed on a paced sink). False when the output stopped or timeoutMs (< 0: no limit)
  // passed first.
  bool waitPlayed(int timeoutMs = -1);

  int sampleRate() const { return sampleRate_; }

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

  const int sampleRate_;
  const int channels_;
  const int maxQueuedMs_;
  std::mutex joinLock_;
  // guarded by joinLock_
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable played_;
  // guarded by lock_
  std::deque<std::int16_t> queue_;
  bool playing_ = false;  // a period taken from the queue is still being played
  bool stop_ = false;
  std::string device_;
  // owned by the output thread
  void* pcm_ = nullptr;  // snd_pcm_t*, kept opaque so callers need no ALSA header
  bool paced_ = false;
  std::atomic<std::uint64_t> samplesPlayed_{0};
  std::atomic<std::uint64_t> samplesDropped_{0};
};

}  // namespace platform
