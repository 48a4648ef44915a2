/*
 * Reads a colour request from a fixed-size datagram and applies such a setting to an image pixel
 * by pixel. Parsing passes the numbers on as sent and applying clamps them first, so out-of-range
 * values act like the nearest limit. Each pixel is split into luma and two colour differences,
 * adjusted there and turned back into RGB.
 */
#include "sim/color_adjust.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/records.h"

namespace sim {

ColorAdjust ColorAdjust::clamped() const {
  return {std::clamp(brightness, 0, 255), std::clamp(contrast, 0, 127),
          std::clamp(saturation, 0, 127), std::clamp(hue, 0, 255)};
}

std::optional<ColorRequest> parseColorDatagram(const QByteArray& datagram) {
  if (datagram.size() != kColorDatagramSize) return std::nullopt;
  const platform::ConstBytes b(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                               static_cast<std::size_t>(datagram.size()));
  ColorRequest r;
  r.channel = platform::readU8(b, 0);
  r.color.brightness = platform::readI32(b, 4);
  r.color.contrast = platform::readI32(b, 8);
  r.color.saturation = platform::readI32(b, 12);
  r.color.hue = platform::readI32(b, 16);
  return r;
}

QImage applyColorAdjust(const QImage& picture, const ColorAdjust& requested) {
  const ColorAdjust c = requested.clamped();
  // Neutrality is judged after clamping, so a hue of 300 becomes 255 and counts as neutral when
  // the rest is.
  if (c.isNeutral() || picture.isNull()) return picture;
  QImage out = picture.convertToFormat(QImage::Format_RGB32);
  // Half a luma step per brightness step, so the knob's full travel spans dark to bright.
  const double offset = (c.brightness - ColorAdjust::kNeutralBrightness) * 0.5;
  // Contrast 45 gives gain 0.5, which takes luma 228 to 178 before the offset and leaves 128 where
  // it is.
  const double gain = static_cast<double>(c.contrast) / ColorAdjust::kNeutralContrast;
  const double sat = static_cast<double>(c.saturation) / ColorAdjust::kNeutralSaturation;
  // Hue 255 is angle 0 and each step is 1/256 of a turn, so 127 lies half a turn back and flips
  // the sign of both colour differences.
  const double angle = (c.hue - ColorAdjust::kNeutralHue) * 2.0 * std::numbers::pi / 256.0;
  const double cu = std::cos(angle) * sat;
  const double su = std::sin(angle) * sat;
  const auto clamp8 = [](double v) {
    // Adjusted channels can leave 0..255, and qRgb would keep just their low eight bits, so they
    // are limited here.
    return static_cast<int>(std::clamp(std::lround(v), 0L, 255L));
  };
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const double r = qRed(row[x]);
      const double g = qGreen(row[x]);
      const double b = qBlue(row[x]);
      // BT.601 luma and colour differences.
      double luma = 0.299 * r + 0.587 * g + 0.114 * b;
      const double u = -0.168736 * r - 0.331264 * g + 0.5 * b;
      const double v = 0.5 * r - 0.418688 * g - 0.081312 * b;
      luma = (luma - 128.0) * gain + 128.0 + offset;
      const double u2 = u * cu - v * su;
      const double v2 = u * su + v * cu;
      row[x] = qRgb(clamp8(luma + 1.402 * v2), clamp8(luma - 0.344136 * u2 - 0.714136 * v2),
                    clamp8(luma + 1.772 * u2));
    }
  }
  return out;
}

}  // namespace sim
