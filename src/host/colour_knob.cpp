/*
 * Converts between colour values and knob positions by way of an offset from zeroLeft, clamped to
 * the track.
 */
#include "host/colour_knob.h"

#include <algorithm>
#include <cmath>

namespace colour_knob {

int leftForValue(int value, int range, int knobWidth) {
  if (range <= 0) return zeroLeft(knobWidth);
  // With range 255, value 128 gives 46.68 and so offset 47, which valueForLeft reads back as 129.
  const double offset = std::nearbyint(static_cast<double>(value) / range * kTrackLength);
  return zeroLeft(knobWidth) + std::clamp(static_cast<int>(offset), 0, kTrackLength);
}

int valueForLeft(int left, int range, int knobWidth) {
  const int offset = std::clamp(left - zeroLeft(knobWidth), 0, kTrackLength);
  return static_cast<int>(std::nearbyint(static_cast<double>(offset) / kTrackLength * range));
}

int dragged(int left, int dx, int knobWidth) {
  return std::clamp(left + dx, zeroLeft(knobWidth), zeroLeft(knobWidth) + kTrackLength);
}

}  // namespace colour_knob
