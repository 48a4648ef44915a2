#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>

// The colour adjustment a client asks for on the UDP message port, and what it does to a
// channel's picture. The client's defaults (brightness 160, contrast 90, saturation 85, hue 255)
// leave the picture as it is; hue turns the colours round once over its range.
namespace sim {

struct ColorAdjust {
  static constexpr int kNeutralBrightness = 160;
  static constexpr int kNeutralContrast = 90;
  static constexpr int kNeutralSaturation = 85;
  static constexpr int kNeutralHue = 255;

  std::int32_t brightness = kNeutralBrightness;  // 0..255
  std::int32_t contrast = kNeutralContrast;      // 0..127
  std::int32_t saturation = kNeutralSaturation;  // 0..127
  std::int32_t hue = kNeutralHue;                // 0..255

  bool isNeutral() const { return *this == ColorAdjust{}; }
  // Values outside their ranges clamped into them.
  ColorAdjust clamped() const;
  bool operator==(const ColorAdjust&) const = default;
};

struct ColorRequest {
  int channel = 0;  // 0-based channel on this server
  ColorAdjust color;
};

// The 28-byte colour datagram: byte 0 the channel, 4-7 brightness, 8-11 contrast, 12-15
// saturation, 16-19 hue (little-endian int32). Nothing for any other length.
inline constexpr int kColorDatagramSize = 28;
std::optional<ColorRequest> parseColorDatagram(const QByteArray& datagram);

// The picture with the adjustment applied (the same picture when it is neutral). Works on the
// luma and chroma as an encoder's input stage would: brightness shifts the luma, contrast
// scales it about mid grey, saturation scales the chroma and hue rotates it.
QImage applyColorAdjust(const QImage& picture, const ColorAdjust& color);

}  // namespace sim
