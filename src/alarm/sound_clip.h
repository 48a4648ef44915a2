#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A sound ready for the alarm sound output: the samples of a WAV file at the output's rate, or
// the beep that stands in for a file that is missing or cannot be read.
struct SoundClip {
  std::vector<std::int16_t> Samples;
  bool IsBeep = false;
};

namespace platform {
class SoundOutput;
}

// The file at path (none: the beep).
SoundClip loadSoundClip(const std::optional<std::filesystem::path>& path, int sampleRate,
                        int beepMs);
// The data folder's ("C:\Kestrova\") fixed file of that name, found without regard to case.
std::optional<std::filesystem::path> findDataFolderFile(const std::string& dataFolder,
                                                        std::string_view name);
// The data folder's file of that name (none: the beep).
SoundClip loadSoundClip(const std::string& dataFolder, std::string_view name, int sampleRate,
                        int beepMs);

// Plays samples whole through output and waits until the output has played them (their time
// has passed on a paced sink). False when the output stopped first.
bool playWhole(platform::SoundOutput& output, std::span<const std::int16_t> samples);
