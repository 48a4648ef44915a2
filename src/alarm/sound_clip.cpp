/*
 * Turns a WAV file into samples at the rate asked for, with a generated beep as the fallback, and
 * plays samples while the caller waits. A name that is refused or not found comes back as an empty
 * path and so ends in the same beep as an unreadable file.
 */
#include "alarm/sound_clip.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/decoder/sound_output.h"
#include "platform/decoder/wav_clip.h"
#include "platform/drives.h"
#include "platform/find_file.h"

SoundClip loadSoundClip(const std::optional<std::filesystem::path>& path, int sampleRate,
                        int beepMs) {
  if (path) {
    // A readable file without samples also counts as unusable, so the beep is heard rather than
    // nothing.
    if (const auto clip = platform::readWavFile(*path); clip && !clip->Samples.empty()) {
      return {platform::resampleMono(*clip, sampleRate), false};
    }
  }
  return {platform::beepTone(sampleRate, beepMs), true};
}

SoundClip loadSoundClip(const std::string& dataFolder, std::string_view name, int sampleRate,
                        int beepMs) {
  return loadSoundClip(findDataFolderFile(dataFolder, name), sampleRate, beepMs);
}

std::optional<std::filesystem::path> findDataFolderFile(const std::string& dataFolder,
                                                        std::string_view name) {
  // Only a plain file name: nothing may reach outside the folder.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "..") {
    return std::nullopt;
  }
  const std::optional<std::filesystem::path> folder = platform::mapDosPath(dataFolder);
  if (!folder) return std::nullopt;
  return platform::findFileIgnoringCase(*folder, name);
}

bool playWhole(platform::SoundOutput& output, std::span<const std::int16_t> samples) {
  // Nothing to play counts as played; the output is not asked.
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
  // The flag, not the notification, ends the wait: a report that arrives before the wait begins is
  // not lost, and a spurious wake-up goes back to waiting.
  done->cv.wait(lock, [&] { return done->played; });
  return true;
}
