#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ptz/speed_dome_record.h"

// The client-side cruise: each channel whose cruise is on calls its enabled presets one after
// another, each after the holding time of the one called before. In memory only; every channel
// starts at entry 0 with nothing elapsed and nothing held.
struct TCruiseState {
  int Index = 0;
  std::int32_t Elapsed = 0;  // seconds on the entry last called
  std::int32_t Holding = 0;  // holding time of the entry last called
};

struct TCruiseCall {
  int Channel = 0;
  int Index = 0;  // the cruise entry whose preset is to be called
};

// One second of the cruise over channels 0..channelCount-1: the presets due now, in channel
// order (at most one per channel).
std::vector<TCruiseCall> CruiseTick(
    const std::array<TSpeedDomeRecord, speed_dome_file::kChannels>& records,
    std::array<TCruiseState, speed_dome_file::kChannels>& states, int channelCount);
