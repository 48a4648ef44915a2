#pragma once

// The colour page's knobs: a knob's left edge moves along a 93-pixel track and stands for a
// value from 0 to the colour's range. Rounding is to the nearest integer, halves to even.
namespace colour_knob {

inline constexpr int kTrackLength = 93;
inline constexpr int kTrackLeft = 776;

// Where a knob of this width stands for value 0.
inline constexpr int zeroLeft(int knobWidth) {
  return kTrackLeft - knobWidth / 2;
}
// The knob's left edge for a value (clamped to the track).
int leftForValue(int value, int range, int knobWidth);
// The value a knob's left edge stands for.
int valueForLeft(int left, int range, int knobWidth);
// The knob's left edge after a drag of dx pixels, kept on the track.
int dragged(int left, int dx, int knobWidth);

}  // namespace colour_knob
