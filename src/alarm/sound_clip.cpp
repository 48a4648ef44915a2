#include "alarm/sound_clip.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/data_file.h"
#include "platform/decoder/sound_output.h"
#include "platform/decoder/wav_clip.h"

SoundClip loadSoundClip(const std::optional<std::filesystem::path>& path, int sampleRate,
                        int beepMs) {
  if (path) {
    if (const auto clip = platform::readWavFile(*path); clip && !clip->Samples.empty()) {
      return {platform::resampleMono(*clip, sampleRate), false};
    }
  }
  return {platform::beepTone(sampleRate, beepMs), true};
}

SoundClip loadSoundClip(const std::string& dataFolder, std::string_view name, int sampleRate,
                        int beepMs) {
  return loadSoundClip(platform::findDataFile(dataFolder, name), sampleRate, beepMs);
}

bool playWhole(platform::SoundOutput& output, std::span<const std::int16_t> samples) {
  if (samples.empty()) return true;
  struct Done {
    std::mutex lock;
    std::condition_variable cv;
    bool played = false;
  };
  // The report may run on the thread that stops the output, after this call has returned.
  auto done = std::make_shared<Done>();
  if (!output.writeBlock(samples, [done] {
        {
          std::lock_guard lock(done->lock);
          done->played = true;
        }
        done->cv.notify_all();
      })) {
    return false;
  }
  std::unique_lock lock(done->lock);
  done->cv.wait(lock, [&] { return done->played; });
  return true;
}
