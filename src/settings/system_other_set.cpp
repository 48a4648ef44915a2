/*
 * Moves the station-wide record between memory and the registry as one block, so bytes that have
 * no accessor survive a load followed by a save.
 */
#include "settings/system_other_set.h"

#include "settings/arithmetic.h"
#include "settings/system_info.h"

namespace settings {

TSystemOtherSet::TSystemOtherSet() {
  // Defaults go in first, since a failed read leaves them standing.
  SetDefaults(Data);
  Load();
}

void TSystemOtherSet::SetDefaults(TOtherSetRecord& record) {
  // Starting from zeros drops whatever the record held in fields not set below.
  record = TOtherSetRecord{};
  const platform::Bytes b = record.bytes();
  platform::writeU8(b, TOtherSetRecord::kShowLoginAtStart, 1);
  platform::writeShortString(b, TOtherSetRecord::kNetworkServerAddress, 30, "127.0.0.1");
  platform::writeShortString(b, TOtherSetRecord::kLocalName, 20, TSystemInfo::QueryHostName());
}

void TSystemOtherSet::Load() {
  TArithmetic::ReadRegBinary(platform::kLocalMachine, kOtherKey, kOtherValue, Data.bytes().data(),
                             TOtherSetRecord::kSize);
}

int TSystemOtherSet::Save(const TOtherSetRecord& record) {
  return TArithmetic::WriteRegBinary(platform::kLocalMachine, kOtherKey, kOtherValue,
                                     record.bytes().data(), TOtherSetRecord::kSize);
}

}  // namespace settings
