#pragma once

#include <cmath>
#include <cstddef>

// Where a marker stands on the map panel: its left (top) edge is the panel's width (height)
// times the stored fraction, taken to the nearest pixel with halves to even, so a map saved on
// one panel size comes back at the same pixels on the same size.
namespace emap {

// Stored fractions come from files: a value that is not finite places the marker at 0, and a
// huge one is held where the pixel still fits an int.
inline int placeFraction(int extent, double fraction) {
  constexpr double kLimit = 1 << 24;
  if (!std::isfinite(fraction)) return 0;
  double v = static_cast<double>(extent) * fraction;
  v = v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v);
  double r = std::round(v);  // halves away from zero ...
  if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);  // ... then to even
  return static_cast<int>(r);
}

// A beacon button: the icon, then 6 px per byte of its (GBK) caption.
inline int leaderWidth(std::size_t captionBytes) {
  return static_cast<int>(6 * captionBytes + 36);
}
inline constexpr int kLeaderHeight = 25;

}  // namespace emap
