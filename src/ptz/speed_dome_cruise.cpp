#include "ptz/speed_dome_cruise.h"

#include <algorithm>

std::vector<TCruiseCall> CruiseTick(
    const std::array<TSpeedDomeRecord, speed_dome_file::kChannels>& records,
    std::array<TCruiseState, speed_dome_file::kChannels>& states, int channelCount) {
  constexpr int kLast = TSpeedDomeRecord::kListLength - 1;
  const int channels = std::clamp(channelCount, 0, speed_dome_file::kChannels);
  std::vector<TCruiseCall> due;
  for (int ch = 0; ch < channels; ++ch) {
    if (records[static_cast<std::size_t>(ch)].cruiseOn())
      ++states[static_cast<std::size_t>(ch)].Elapsed;
  }
  for (int ch = 0; ch < channels; ++ch) {
    const TSpeedDomeRecord& r = records[static_cast<std::size_t>(ch)];
    TCruiseState& s = states[static_cast<std::size_t>(ch)];
    if (!r.cruiseOn()) continue;
    if (s.Index < 0 || s.Index > kLast || r.cruisePreset(s.Index) == -1) {
      s.Index = 0;
      continue;
    }
    // Skip disabled entries; the end of the list or of the table starts over at 0.
    while (!r.cruiseEnabled(s.Index)) {
      ++s.Index;
      if (s.Index >= kLast || r.cruisePreset(s.Index) == -1) {
        s.Index = 0;
        break;
      }
    }
    if (!r.cruiseEnabled(s.Index) || s.Elapsed < s.Holding) continue;
    due.push_back({ch, s.Index});
    s.Holding = r.cruiseHolding(s.Index);
    s.Elapsed = 0;
    // Past the table's last entry the cruise starts over rather than reading beyond it.
    s.Index = s.Index >= kLast ? 0 : s.Index + 1;
  }
  return due;
}
