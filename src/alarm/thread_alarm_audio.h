#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "settings/arithmetic.h"

namespace platform {
class SoundOutput;
}

// T_ThreadAlarmAudio: the alarm sound loop. While any channel has a sound request it plays
// "VL.WAV" (video loss), "VD.WAV" (motion) and "HD.WAV" (sensor), then "CA.WAV" while the
// remote alarm tone is on, each followed by a 200 ms pause, then pauses 200 ms again. A file
// that is missing or unreadable gives a short beep of our own instead, through the same sound
// output, so the rhythm stays audible. Mute keeps the loop turning every 200 ms without a sound
// (unmuting resumes the requests still set); with nothing to play the thread sleeps until the
// next request.
//
// Threads. The loop runs on a thread of its own at the lowest priority; every method may be
// called from any thread (the requests and flags are atomics). Requests stay set until the
// object is destroyed.
class TThreadAlarmAudio {
 public:
  enum Kind { kVideoLoss = 0, kMotion = 1, kSensor = 2 };
  static constexpr int kKinds = 3;
  static constexpr int kPauseMs = 200;
  // The beep of a missing file; like the system beep it plays while the pause runs.
  static constexpr int kBeepMs = 100;
  static constexpr int kSampleRate = 16000;
  static constexpr const char* kFiles[4] = {"VL.WAV", "VD.WAV", "HD.WAV", "CA.WAV"};

  // dataFolder: the data folder ("C:\Kestrova\"); the files are looked up at each play, so a
  // newly loaded "CA.WAV" is heard at once. The thread starts asleep.
  explicit TThreadAlarmAudio(std::string dataFolder);
  // Stop.
  ~TThreadAlarmAudio();
  TThreadAlarmAudio(const TThreadAlarmAudio&) = delete;
  TThreadAlarmAudio& operator=(const TThreadAlarmAudio&) = delete;

  // Sets one request (channel 0..48, kind 0..2) and wakes the loop.
  void RequestSound(int channel, int kind);
  std::uint8_t Request(int channel, int kind) const;
  void Mute() { muted_.store(true); }
  void Unmute();
  bool Muted() const { return muted_.load(); }
  // The remote alarm view's tone ("CA.WAV"); setting it wakes the loop.
  void SetRemoteAlarmSound(bool on);
  bool RemoteAlarmSound() const { return remoteAlarmSound_.load(); }
  void Resume();
  // Ends the loop (a sound being played is cut off) and waits for the thread. Idempotent.
  void Stop();

  // What the loop has done so far, for the form's tests and the benchmark.
  bool Sleeping() const { return sleeping_.load(); }
  std::uint64_t FilesPlayed() const { return filesPlayed_.load(); }
  std::uint64_t Beeps() const { return beeps_.load(); }

 private:
  void Loop();
  // Plays kFiles[which]; returns the part of the following pause it already filled (ms).
  int play(int which);
  // Silence for ms, so the output keeps time; false when stopping.
  bool pause(int ms);
  bool anyRequest(int kind) const;

  const std::string dataFolder_;
  std::array<std::array<std::atomic<std::uint8_t>, settings::kMaxChannels>, kKinds> requests_{};
  std::atomic<bool> muted_{false};
  std::atomic<bool> remoteAlarmSound_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> sleeping_{true};
  std::atomic<std::uint64_t> filesPlayed_{0};
  std::atomic<std::uint64_t> beeps_{0};
  std::mutex lock_;
  std::condition_variable wake_;
  // guarded by lock_
  std::uint64_t resumes_ = 0;
  std::unique_ptr<platform::SoundOutput> output_;
  std::thread worker_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TThreadAlarmAudio* gThreadAlarmAudio;
