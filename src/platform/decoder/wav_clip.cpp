/*
 * Reads WAV data into mono 16-bit samples, resamples such clips and generates a beep.
 * readWavFile() loads a file of limited size and passes it to decodeWav(), which walks the RIFF
 * chunks, checks the format and averages the channels of each frame, with sampleAt() bringing
 * every sample width to 16 bits. resampleMono() works on the resulting clip, while beepTone()
 * needs no input clip. Unusable input gives nullopt from the readers and an empty vector from the
 * other two.
 */
#include "platform/decoder/wav_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string_view>

#include "platform/decoder/alaw.h"
#include "platform/records.h"

namespace platform {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatAlaw = 6;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// The tag must have four characters, because memcmp reads that many whatever its length.
bool tagIs(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, tag.data(), 4) == 0;
}

struct Format {
  std::uint16_t code = 0;
  int channels = 0;
  int rate = 0;
  int bits = 0;
};

// Returns a value in the 16-bit range for every width. Unsigned 8-bit PCM is centred on 128, so 0
// becomes -32768 and 255 becomes 32512. 24-bit samples are placed in the top three bytes of a
// 32-bit word, so the right shift by 16 carries the sign down and drops the lowest byte: bytes 00
// 00 80 give -32768. The caller must have checked the format, as any other width is read as
// 32-bit.
std::int32_t sampleAt(const std::uint8_t* p, const Format& f) {
  switch (f.bits) {
    case 8:
      if (f.code == kFormatAlaw) return alawToLinear(p[0]);
      return (static_cast<std::int32_t>(p[0]) - 128) << 8;
    case 16:
      return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    case 24:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16) |
                                       static_cast<std::uint32_t>(p[2]) << 24) >>
             16;
    default:  // 32
      return static_cast<std::int32_t>(
                 static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                 static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24) >>
             16;
  }
}

}  // namespace

std::optional<WavClip> decodeWav(std::span<const std::uint8_t> file) {
  if (file.size() < 12 || !tagIs(file, 0, "RIFF") || !tagIs(file, 8, "WAVE")) return std::nullopt;
  std::optional<Format> format;
  std::span<const std::uint8_t> data;
  bool haveData = false;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::uint32_t size = readU32(file, at + 4);
    const std::size_t body = at + 8;
    // A chunk may claim more than the file holds (a cut-off recording): take what is there.
    const std::size_t avail = std::min<std::size_t>(size, file.size() - body);
    // The order of the chunks does not matter, and a repeated format or data chunk replaces the
    // earlier one.
    if (tagIs(file, at, "fmt ") && avail >= 16) {
      Format f;
      f.code = readU16(file, body);
      f.channels = readU16(file, body + 2);
      // The cap is applied while the rate is still unsigned, so a huge value cannot turn negative
      // as an int.
      f.rate = static_cast<int>(std::min<std::uint32_t>(readU32(file, body + 4), 1'000'000));
      f.bits = readU16(file, body + 14);
      // The extensible format keeps the actual format code in the first two bytes of its
      // sub-format field, 24 bytes into the chunk.
      if (f.code == kFormatExtensible && avail >= 26) f.code = readU16(file, body + 24);
      format = f;
    } else if (tagIs(file, at, "data")) {
      data = file.subspan(body, avail);
      haveData = true;
    }
    // Chunks are padded to an even size; stop at a size that would run past the end.
    const std::size_t next = body + static_cast<std::size_t>(size) + (size & 1u);
    // A 5-byte chunk with its body at 20 puts the next one at 26. One byte past the end is
    // tolerated for a final odd chunk without padding, and the loop condition then ends the walk.
    // The first test stops a sum that wrapped around.
    if (next <= at || next > file.size() + 1) break;
    at = next;
  }
  if (!format || !haveData) return std::nullopt;
  const Format& f = *format;
  const bool pcm =
      f.code == kFormatPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool alaw = f.code == kFormatAlaw && f.bits == 8;
  // Past this check the frame size is non-zero, and a sum of eight 16-bit samples fits easily in
  // 32 bits.
  if ((!pcm && !alaw) || f.channels < 1 || f.channels > 8 || f.rate < 1000) return std::nullopt;
  const std::size_t frameBytes = static_cast<std::size_t>(f.channels) * (f.bits / 8);
  // A partial frame at the end is dropped: 10 bytes of 16-bit stereo make two frames.
  const std::size_t frames = data.size() / frameBytes;
  WavClip clip;
  clip.SampleRate = f.rate;
  clip.Samples.reserve(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint8_t* p = data.data() + i * frameBytes;
    std::int32_t sum = 0;
    for (int c = 0; c < f.channels; ++c) sum += sampleAt(p + c * (f.bits / 8), f);
    clip.Samples.push_back(static_cast<std::int16_t>(sum / f.channels));
  }
  return clip;
}

std::optional<WavClip> readWavFile(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // Checked before the buffer is allocated, so the size on disk cannot demand more than 64 MiB.
  if (ec || size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return std::nullopt;
  }
  return decodeWav(bytes);
}

std::vector<std::int16_t> resampleMono(const WavClip& clip, int sampleRate) {
  if (sampleRate <= 0 || clip.SampleRate <= 0 || clip.Samples.empty()) return {};
  if (sampleRate == clip.SampleRate) return clip.Samples;
  const std::size_t n = clip.Samples.size();
  const auto outCount =
      static_cast<std::size_t>(static_cast<double>(n) * sampleRate / clip.SampleRate);
  std::vector<std::int16_t> out;
  out.reserve(outCount);
  const double step = static_cast<double>(clip.SampleRate) / sampleRate;
  for (std::size_t i = 0; i < outCount; ++i) {
    const double pos = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(pos);
    const double frac = pos - static_cast<double>(k);
    // Interpolates linearly between neighbours. From 8000 to 16000 Hz the step is 0.5, so output 3
    // lies at 1.5, halfway between samples 1 and 2. Clamping the indexes makes the last outputs
    // repeat the final sample instead of reading past it.
    const double a = clip.Samples[std::min(k, n - 1)];
    const double b = clip.Samples[std::min(k + 1, n - 1)];
    out.push_back(static_cast<std::int16_t>(std::lround(a + (b - a) * frac)));
  }
  return out;
}

std::vector<std::int16_t> beepTone(int sampleRate, int durationMs, int frequencyHz) {
  if (sampleRate <= 0 || durationMs <= 0) return {};
  const auto n = static_cast<std::size_t>(sampleRate) * static_cast<std::size_t>(durationMs) / 1000;
  std::vector<std::int16_t> out(n);
  // Short fades at both ends, so the tone starts and stops without a click.
  const std::size_t fade = std::min<std::size_t>(n / 2, static_cast<std::size_t>(sampleRate) / 200);
  for (std::size_t i = 0; i < n; ++i) {
    // Half of full scale at the peak. At 8000 Hz each fade lasts 40 samples, or 5 ms, and the n /
    // 2 limit keeps the two from overlapping in a short tone. With a fade of 0 neither condition
    // below can hold, so there is no division by zero.
    double gain = 0.5;
    if (i < fade) gain *= static_cast<double>(i) / static_cast<double>(fade);
    if (n - i <= fade) gain *= static_cast<double>(n - i) / static_cast<double>(fade);
    out[i] = static_cast<std::int16_t>(std::lround(
        32767.0 * gain *
        std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(i) / sampleRate)));
  }
  return out;
}

}  // namespace platform
