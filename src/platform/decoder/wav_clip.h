#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// WAV sound files (the alarm sounds) as 16-bit mono samples at the rate the sound output plays.
// Integer PCM of 8, 16, 24 or 32 bits and G.711 A-law, any rate, any channel count are read;
// every size and offset in the file is checked, so a damaged file is a result, not a crash.
namespace platform {

struct WavClip {
  int SampleRate = 0;
  std::vector<std::int16_t> Samples;  // mono
};

// The clip in a WAV file's bytes; nullopt for anything that is not a WAV file we can read.
std::optional<WavClip> decodeWav(std::span<const std::uint8_t> file);
// The same, read from disk (at most 64 MB).
std::optional<WavClip> readWavFile(const std::filesystem::path& file);

// The clip at another rate (linear interpolation); the same clip when the rates agree.
std::vector<std::int16_t> resampleMono(const WavClip& clip, int sampleRate);

// A short tone of our own: the sound a missing file plays instead.
std::vector<std::int16_t> beepTone(int sampleRate, int durationMs, int frequencyHz = 880);

}  // namespace platform
