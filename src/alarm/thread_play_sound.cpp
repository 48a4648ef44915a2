/*
 * Loads and plays one file on a thread started by the constructor, while atomics tell the owner
 * how it went.
 */
#include "alarm/thread_play_sound.h"

#include "alarm/sound_clip.h"
#include "platform/decoder/sound_output.h"
#include "platform/file.h"

TThreadPlaySound::TThreadPlaySound(std::filesystem::path file)
    : output_(std::make_unique<platform::SoundOutput>(kSampleRate, 1)) {
  worker_ = std::thread([this, file = std::move(file)] {
    platform::lowerCurrentThreadPriority();
    const SoundClip clip = loadSoundClip(std::optional(file), kSampleRate, kBeepMs);
    beep_.store(clip.IsBeep);
    playWhole(*output_, clip.Samples);
    finished_.store(true);
  });
}

TThreadPlaySound::~TThreadPlaySound() {
  // Stopping comes first: it releases the worker from playWhole, so the join need not wait for the
  // sound's end.
  output_->stop();
  if (worker_.joinable()) worker_.join();
}
