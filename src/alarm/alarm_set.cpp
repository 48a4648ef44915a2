#include "alarm/alarm_set.h"

#include <string>
#include <vector>

#include "platform/gbk.h"
#include "settings/kept_channel_settings.h"

TAlarmSet* gAlarmSet = nullptr;

void TAlarmRecord::SetDefaults() {
  bytes_.fill(0);
  platform::writeU8(bytes_, 3, 1);  // sensitivity level
  platform::writeU8(bytes_, 4, 7);  // sensitivity value
  platform::writeI32(bytes_, 64, 120);
  platform::writeI32(bytes_, 68, 60);
  for (int k = 0; k < kInputNames; ++k) {
    // Each name takes 21 bytes, a length byte and 20 characters: k = 2 writes "3" at 323 + 42 =
    // 365.
    platform::writeShortString(bytes_, kInputNamesOffset + static_cast<std::size_t>(k) * 21,
                               kNameChars, std::to_string(k + 1));
  }
  // Outputs for video loss, motion and sensor alarms: three groups named 1..16 each.
  for (int k = 0; k < 3 * kInputNames; ++k) {
    // The remainder restarts the numbering in each group: k = 16 goes to 710 + 336 = 1046 and is
    // "1" again.
    platform::writeShortString(bytes_, kOutputNamesOffset + static_cast<std::size_t>(k) * 21,
                               kNameChars, std::to_string(k % kInputNames + 1));
  }
  platform::writeU8(bytes_, 3387, 8);
  // Starts one byte in, so the first byte of the field stays zero; the fill covers offsets 3389 to
  // 3548.
  for (std::size_t o = kMessageTextOffset + 1; o < kMessageTextOffset + kMessageTextSize; ++o) {
    platform::writeU8(bytes_, o, kMessageFill);
  }
}

bool TAlarmRecord::linkedChannel(int channel) const {
  // The bounds matter because the flags lie in the middle of the record: a channel out of range
  // would read a byte of another field.
  if (channel < 0 || channel >= settings::kMaxChannels) return false;
  return flag(kLinkedChannelsOffset + static_cast<std::size_t>(channel));
}

void TAlarmRecord::setLinkedChannel(int channel, bool on) {
  if (channel < 0 || channel >= settings::kMaxChannels) return;
  setFlag(kLinkedChannelsOffset + static_cast<std::size_t>(channel), on);
}

TAlarmSet::TAlarmSet() {
  Load();
}

void TAlarmSet::SetDefaults() {
  // One record's defaults (64 names) once, then copies: the form's start-up and every directory
  // change come here.
  static const TAlarmRecord kDefaults = [] {
    TAlarmRecord r;
    r.SetDefaults();
    return r;
  }();
  for (int i = 0; i < kRecordCount; ++i) {
    TAlarmRecord& r = Records[static_cast<std::size_t>(i)];
    r = kDefaults;
    // The one default that differs between records, so it is set after the copy.
    r.setLinkedChannel(i, true);
  }
}

int TAlarmSet::Load() {
  SetDefaults();
  std::vector<std::uint8_t> stored(kStoredSize);
  const int n = settings::TArithmetic::ReadRegBinary(platform::kLocalMachine, kKey, kValue,
                                                     stored.data(), kStoredSize);
  // Nothing read: the defaults set above stand.
  if (n <= 0) return 0;
  // A record cut short would mix stored and default bytes inside one field.
  const int whole = n / TAlarmRecord::kSize;
  // 8000 bytes hold two whole records (7104 bytes); the other 896 are ignored and record 2 onwards
  // keeps its defaults.
  for (int i = 0; i < whole; ++i) {
    platform::writeBytes(
        Records[static_cast<std::size_t>(i)].bytes(), 0,
        platform::ConstBytes(stored).subspan(static_cast<std::size_t>(i) * TAlarmRecord::kSize,
                                             TAlarmRecord::kSize));
  }
  return whole;
}

int TAlarmSet::Save(int last) const {
  if (last < 0 || last >= kRecordCount) return -1;
  static_assert(sizeof(Records) == kStoredSize);
  // Each panel's record is also kept under the channel it shows, which it follows across
  // directory changes and restarts.
  return settings::SavePanelRecords(
      kKey, kValue,
      platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(Records.data()), sizeof(Records)),
      TAlarmRecord::kSize, last + 1);
}

const TAlarmRecord& TAlarmSet::Record(int channel) const {
  // Static, so the reference handed out for a bad channel stays valid; its zero bytes read as
  // switches off.
  static const TAlarmRecord kNone{};
  if (channel < 0 || channel >= kRecordCount) return kNone;
  return Records[static_cast<std::size_t>(channel)];
}
