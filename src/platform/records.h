#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

// Little-endian field access for the fixed-layout records that are stored, written to files and
// sent to peers. An offset past the end reads as zero and writes nothing, so a short buffer from
// outside can never be read or written out of bounds.
namespace platform {

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

template <typename T>
T readLe(ConstBytes b, std::size_t offset) {
  if (offset > b.size() || b.size() - offset < sizeof(T)) return T{};
  std::uint8_t raw[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) raw[i] = b[offset + i];
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
  }
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

template <typename T>
void writeLe(Bytes b, std::size_t offset, T value) {
  if (offset > b.size() || b.size() - offset < sizeof(T)) return;
  std::uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
  }
  for (std::size_t i = 0; i < sizeof(T); ++i) b[offset + i] = raw[i];
}

inline std::uint8_t readU8(ConstBytes b, std::size_t o) {
  return readLe<std::uint8_t>(b, o);
}
inline std::uint16_t readU16(ConstBytes b, std::size_t o) {
  return readLe<std::uint16_t>(b, o);
}
inline std::int32_t readI32(ConstBytes b, std::size_t o) {
  return readLe<std::int32_t>(b, o);
}
inline std::uint32_t readU32(ConstBytes b, std::size_t o) {
  return readLe<std::uint32_t>(b, o);
}
inline double readF64(ConstBytes b, std::size_t o) {
  return readLe<double>(b, o);
}
inline void writeU8(Bytes b, std::size_t o, std::uint8_t v) {
  writeLe(b, o, v);
}
inline void writeU16(Bytes b, std::size_t o, std::uint16_t v) {
  writeLe(b, o, v);
}
inline void writeI32(Bytes b, std::size_t o, std::int32_t v) {
  writeLe(b, o, v);
}
inline void writeU32(Bytes b, std::size_t o, std::uint32_t v) {
  writeLe(b, o, v);
}
inline void writeF64(Bytes b, std::size_t o, double v) {
  writeLe(b, o, v);
}

// Copies src into b at offset, clipped to b's end.
inline void writeBytes(Bytes b, std::size_t offset, ConstBytes src) {
  if (offset >= b.size()) return;
  const std::size_t n = std::min(src.size(), b.size() - offset);
  if (n > 0) std::memcpy(b.data() + offset, src.data(), n);
}

}  // namespace platform
