// The protocol table and the speed-dome file come from outside: any bytes must load in bounds,
// and every list the dialog and the cruise walk must end.
#include <algorithm>
#include <cstdint>

#include "ptz/speed_dome_cruise.h"
#include "ptz/speed_dome_record.h"
#include "ptz/yuntai_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::ConstBytes bytes(data, size);
  for (const TPtzProtocol& p : TYunTaiSet::ParseProtocols(bytes)) {
    if (p.Name.size() > 4 * TPtzProtocol::kNameLength) __builtin_trap();
  }
  // Small inputs repeated past two records, so they reach whole records and a torn one.
  constexpr std::size_t kLength = 2 * TSpeedDomeRecord::kSize + 100;
  std::vector<std::uint8_t> file;
  while (size > 0 && file.size() < kLength) file.insert(file.end(), data, data + size);
  static std::array<TSpeedDomeRecord, speed_dome_file::kChannels> records;
  const auto whole = std::min<std::size_t>(file.size() / TSpeedDomeRecord::kSize, 49);
  if (speed_dome_file::Parse(file, records) != static_cast<int>(whole)) __builtin_trap();
  for (TSpeedDomeRecord& r : records) {
    if (r.cruiseCount() > TSpeedDomeRecord::kListLength) __builtin_trap();
    if (r.alarmCount() > TSpeedDomeRecord::kListLength) __builtin_trap();
    r.setCruiseOn(true);
  }
  std::array<TCruiseState, speed_dome_file::kChannels> states{};
  for (int second = 0; second < 30; ++second) {
    for (const TCruiseCall& c : CruiseTick(records, states, 3)) {
      if (records[static_cast<std::size_t>(c.Channel)].cruisePreset(c.Index) < 0) __builtin_trap();
    }
  }
  return 0;
}
