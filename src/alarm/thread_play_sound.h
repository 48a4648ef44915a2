#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace platform {
class SoundOutput;
}

// T_ThreadPlaySound: plays one sound file once, at the lowest priority, and ends (the remote
// alarm view lets the operator hear a sound file just loaded). A file that cannot be played
// gives the short beep instead. The owner keeps the object; destroying it cuts the sound off and
// joins the thread.
class TThreadPlaySound {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr int kBeepMs = 100;

  // Starts playing at once.
  explicit TThreadPlaySound(std::filesystem::path file);
  ~TThreadPlaySound();
  TThreadPlaySound(const TThreadPlaySound&) = delete;
  TThreadPlaySound& operator=(const TThreadPlaySound&) = delete;

  bool Finished() const { return finished_.load(); }
  bool PlayedBeep() const { return beep_.load(); }

 private:
  std::unique_ptr<platform::SoundOutput> output_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> beep_{false};
  std::thread worker_;
};
