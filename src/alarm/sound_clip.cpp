#include "alarm/sound_clip.h"

#include "platform/data_file.h"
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
