/*
 * Runs the alarm sound loop on its own thread. Callers only set atomic flags and then call Resume,
 * which raises resumes_ under lock_; the loop compares that count with the one it noted before a
 * pass to decide whether it may sleep. Pauses are played as silence, so the output sets the pace,
 * except while muted, when a timed wait does. Stop sets its flag, wakes the loop and stops the
 * output, which frees the thread from whichever wait it is in.
 */
#include "alarm/thread_alarm_audio.h"

#include <vector>

#include "alarm/sound_clip.h"
#include "platform/decoder/sound_output.h"
#include "platform/file.h"

TThreadAlarmAudio* gThreadAlarmAudio = nullptr;

TThreadAlarmAudio::TThreadAlarmAudio(std::string dataFolder)
    : dataFolder_(std::move(dataFolder)),
      output_(std::make_unique<platform::SoundOutput>(kSampleRate, 1)) {
  // Started in the body, when all members exist, since Loop uses them at once.
  worker_ = std::thread([this] { Loop(); });
}

TThreadAlarmAudio::~TThreadAlarmAudio() {
  Stop();
}

void TThreadAlarmAudio::RequestSound(int channel, int kind) {
  if (channel < 0 || channel >= settings::kMaxChannels || kind < 0 || kind >= kKinds) return;
  requests_[static_cast<std::size_t>(kind)][static_cast<std::size_t>(channel)].store(1);
  Resume();
}

std::uint8_t TThreadAlarmAudio::Request(int channel, int kind) const {
  if (channel < 0 || channel >= settings::kMaxChannels || kind < 0 || kind >= kKinds) return 0;
  return requests_[static_cast<std::size_t>(kind)][static_cast<std::size_t>(channel)].load();
}

void TThreadAlarmAudio::Unmute() {
  muted_.store(false);
  Resume();
}

void TThreadAlarmAudio::SetRemoteAlarmSound(bool on) {
  remoteAlarmSound_.store(on);
  if (on) Resume();
}

void TThreadAlarmAudio::Resume() {
  {
    std::lock_guard lock(lock_);
    ++resumes_;
  }
  wake_.notify_all();
}

void TThreadAlarmAudio::Stop() {
  {
    std::lock_guard lock(lock_);
    // Set under the lock so that the loop cannot miss it between testing its condition and going
    // to sleep.
    stopRequested_.store(true);
  }
  wake_.notify_all();
  // Cuts off a sound being played, so the loop sees the flag at once.
  output_->stop();
  // A thread cannot join itself, and after the first join there is nothing left to join.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool TThreadAlarmAudio::anyRequest(int kind) const {
  for (const auto& r : requests_[static_cast<std::size_t>(kind)]) {
    if (r.load() != 0) return true;
  }
  return false;
}

bool TThreadAlarmAudio::pause(int ms) {
  if (ms > 0 && !Muted()) {
    // 200 ms at 16000 samples a second are 3200 zero samples.
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(kSampleRate) * ms / 1000);
    playWhole(*output_, silence);
  } else if (ms > 0) {
    // Muted: nothing goes to the device, the loop just keeps its pace.
    std::unique_lock lock(lock_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_.load(); });
  }
  return !stopRequested_.load();
}

int TThreadAlarmAudio::play(int which) {
  const SoundClip clip = loadSoundClip(dataFolder_, kFiles[which], kSampleRate, kBeepMs);
  playWhole(*output_, clip.Samples);
  if (clip.IsBeep) {
    ++beeps_;
    // The beep runs into the pause that follows, as the system beep does.
    return kBeepMs;
  }
  ++filesPlayed_;
  return 0;
}

void TThreadAlarmAudio::Loop() {
  platform::lowerCurrentThreadPriority();
  // Before the first pass nothing is known, so a thread woken while muted keeps turning.
  bool lastPassFound = true;
  std::uint64_t seen = 0;
  {
    std::unique_lock lock(lock_);
    wake_.wait(lock, [&] { return stopRequested_.load() || resumes_ != seen; });
    seen = resumes_;
  }
  sleeping_.store(false);
  while (!stopRequested_.load()) {
    {
      std::lock_guard lock(lock_);
      // Noted before the requests are read: one that arrives later makes the counts differ and
      // prevents the sleep below.
      seen = resumes_;
    }
    // A muted pass leaves lastPassFound as it was, so a loop that had something to play keeps
    // turning until it is unmuted.
    if (!Muted()) {
      bool found = false;
      for (int kind = 0; kind < kKinds && !stopRequested_.load(); ++kind) {
        if (!anyRequest(kind)) continue;
        found = true;
        const int covered = play(kind);
        // After a file the pause is the full 200 ms; after a beep 200 - 100 = 100 ms remain.
        if (!pause(kPauseMs - covered)) return;
      }
      if (RemoteAlarmSound() && !stopRequested_.load()) {
        found = true;
        const int covered = play(3);
        if (!pause(kPauseMs - covered)) return;
      }
      lastPassFound = found;
    }
    if (!pause(kPauseMs)) return;
    if (!lastPassFound && !RemoteAlarmSound()) {
      // A request that came during the pass has bumped the count: no sleep then.
      std::unique_lock lock(lock_);
      if (resumes_ == seen) {
        sleeping_.store(true);
        wake_.wait(lock, [&] { return stopRequested_.load() || resumes_ != seen; });
        sleeping_.store(false);
      }
    }
  }
}
