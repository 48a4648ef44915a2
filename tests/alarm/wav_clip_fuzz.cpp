#include <cstddef>
#include <cstdint>

#include "platform/decoder/wav_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto clip = platform::decodeWav(std::span<const std::uint8_t>(data, size));
  if (!clip) return 0;
  // Never more samples than the file has bytes, and resampling stays inside the clip.
  if (clip->Samples.size() > size || clip->SampleRate < 1000) __builtin_trap();
  const auto out = platform::resampleMono(*clip, 16000);
  if (clip->Samples.size() > 0 && clip->Samples.size() < 4096 &&
      out.size() > clip->Samples.size() * 16 + 1) {
    __builtin_trap();
  }
  return 0;
}
