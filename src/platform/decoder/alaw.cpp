/*
 * Converts between 8-bit A-law codes and 16-bit linear samples: decoding looks up a 256-entry
 * table filled on first use by the bitwise decoder, while encoding computes each code directly.
 */
#include "platform/decoder/alaw.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

std::int16_t decodeOne(std::uint8_t code) {
  code ^= 0x55;
  const int exponent = (code >> 4) & 0x07;
  const int mantissa = code & 0x0F;
  int magnitude = (mantissa << 4) + 8;
  // Exponents above 0 imply a leading one bit; the 8 added before lands mid-step.
  if (exponent != 0) magnitude = (magnitude + 0x100) << (exponent - 1);
  return static_cast<std::int16_t>((code & 0x80) ? magnitude : -magnitude);
}

const std::array<std::int16_t, 256>& table() {
  static const std::array<std::int16_t, 256> t = [] {
    std::array<std::int16_t, 256> a{};
    for (int i = 0; i < 256; ++i) a[i] = decodeOne(static_cast<std::uint8_t>(i));
    return a;
  }();
  return t;
}

}  // namespace

std::int16_t alawToLinear(std::uint8_t code) {
  return table()[code];
}

std::uint8_t linearToAlaw(std::int16_t sample) {
  int value = sample;
  std::uint8_t sign = 0x80;
  if (value < 0) {
    sign = 0;
    // Maps -1 to 0 and -32768 to 32767, so the magnitude fits 15 bits.
    value = -value - 1;
  }
  value = std::min(value, 0x7FFF);
  int exponent = 7;
  for (int mask = 0x4000; exponent > 0 && (value & mask) == 0; mask >>= 1) --exponent;
  // For 1000 the top bit is 0x200, giving exponent 2 and mantissa 15, which decodes to 1008.
  const int mantissa = exponent == 0 ? (value >> 4) & 0x0F : (value >> (exponent + 3)) & 0x0F;
  return static_cast<std::uint8_t>((sign | (exponent << 4) | mantissa) ^ 0x55);
}

std::size_t expandAlaw(std::span<const std::uint8_t> codes, std::span<std::int16_t> out) {
  // The shorter span sets the count; extra codes are left unread.
  const std::size_t n = std::min(codes.size(), out.size());
  const auto& t = table();
  for (std::size_t i = 0; i < n; ++i) out[i] = t[codes[i]];
  return n;
}

}  // namespace platform
