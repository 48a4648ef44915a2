#pragma once

#include <cstdint>
#include <span>

// G.711 A-law, the audio some servers put beside the video.
namespace platform {

std::int16_t alawToLinear(std::uint8_t code);
std::uint8_t linearToAlaw(std::int16_t sample);
// Expands `codes` into `out`, which must be as long; returns the samples written.
std::size_t expandAlaw(std::span<const std::uint8_t> codes, std::span<std::int16_t> out);

}  // namespace platform
