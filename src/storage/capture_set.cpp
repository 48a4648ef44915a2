/*
 * Keeps the channel records in memory and moves them to and from the registry as one block of
 * bytes. Loading fills the records with defaults and then lays the stored bytes on top, so a short
 * or missing value still leaves usable settings. Readers get copies made under the lock. A change
 * to a record stays in memory until Save is called, while the delete-oldest choice goes to the
 * store as soon as it is set.
 */
#include "storage/capture_set.h"

#include <algorithm>
#include <vector>

#include "settings/kept_channel_settings.h"

TCaptureSet* gCaptureSet = nullptr;

namespace {
bool validSlot(int slot) {
  return slot >= 0 && slot < TCaptureSet::kRecordCount;
}
bool storageDrive(char d) {
  return d >= TCaptureSetRecord::kLowestDrive && d <= TCaptureSetRecord::kHighestDrive;
}
}  // namespace

void TCaptureSetRecord::setQuality(int level) {
  if (level < 0 || level >= static_cast<int>(kCaptureQualityTable.size())) return;
  const auto& row = kCaptureQualityTable[static_cast<std::size_t>(level)];
  platform::writeI32(bytes_, 8, level);
  platform::writeI32(bytes_, 20, row[0]);
  platform::writeI32(bytes_, 24, row[1]);
  platform::writeI32(bytes_, 28, row[2]);
  // The fourth table value lies at offset 12, ahead of the other three: level 1 puts 15, 20 and 15
  // at offsets 20, 24 and 28, and 301 here.
  platform::writeI32(bytes_, 12, row[3]);
}

TCaptureSet::TCaptureSet() {
  Load();
}

void TCaptureSet::LoadDefaults(TCaptureSetRecord& r) {
  platform::Bytes b = r.bytes();
  // Zeroing first clears the bytes that nothing below sets, such as offsets 5 to 7 and 47.
  std::fill(b.begin(), b.end(), std::uint8_t{0});
  r.setMaxFileSizeMB(200);
  r.setMaxFileSizeOn(true);
  r.setQuality(1);
  r.setFrameRate(25);
  r.setAudioMode(0);
  r.setPackageLength(30);
  r.setFirstDrive('D');
  r.setLastDrive('Z');
  platform::writeU8(b, 42, 0);  // high-quality mode off
  platform::writeU8(b, 43, 1);  // its level
  platform::writeU8(b, 44, 2);  // PAL
  platform::writeU8(b, 45, 0);  // D1 mode off
  platform::writeU8(b, 46, 1);  // its level
}

void TCaptureSet::SetDefaults() {
  std::lock_guard lock(lock_);
  for (auto& r : records_) LoadDefaults(r);
}

int TCaptureSet::Load() {
  std::vector<std::uint8_t> stored(kStoredSize);
  const int n = settings::TArithmetic::ReadRegBinary(platform::kLocalMachine, kKey, kValue,
                                                     stored.data(), kStoredSize);
  std::uint8_t deleteOldest = 0;
  const int d = settings::TArithmetic::ReadRegBinary(platform::kLocalMachine, kKey,
                                                     kDeleteOldestValue, &deleteOldest, 1);
  // Both reads are finished before the lock is taken, so other threads do not wait for the store.
  std::lock_guard lock(lock_);
  // Exactly one byte holding 1 turns deletion on; a missing value, a failed read or another number
  // leaves it off.
  deleteOldest_ = d == 1 && deleteOldest == 1;
  for (auto& r : records_) LoadDefaults(r);
  if (n <= 0) return 0;
  // The stored bytes lie over the records from the start, as far as they go.
  for (int i = 0; i < n; ++i) {
    // Byte 100 lands in record 2 at offset 4. A value of 101 bytes therefore fills records 0 and 1
    // and five bytes of record 2, whose remaining bytes keep their defaults.
    records_[static_cast<std::size_t>(i / TCaptureSetRecord::kSize)]
        .bytes()[static_cast<std::size_t>(i % TCaptureSetRecord::kSize)] =
        stored[static_cast<std::size_t>(i)];
  }
  return n;
}

int TCaptureSet::Save(const std::array<TCaptureSetRecord, kRecordCount>& records, int last) {
  if (last < 0 || last >= kRecordCount) return -1;
  // The cast below reads the array as one run of bytes, which needs records without padding
  // between them.
  static_assert(sizeof(records) == kStoredSize);
  // Each panel's record is also kept under the channel it shows, which it follows across
  // directory changes and restarts.
  return settings::SavePanelRecords(
      kKey, kValue,
      platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(records.data()), sizeof(records)),
      TCaptureSetRecord::kSize, last + 1);
}

int TCaptureSet::Save(int last) const {
  // Records() releases the lock once the copy is made, so the store is written from a snapshot.
  return Save(Records(), last);
}

TCaptureSetRecord TCaptureSet::Record(int slot) const {
  if (!validSlot(slot)) {
    TCaptureSetRecord r;
    LoadDefaults(r);
    return r;
  }
  std::lock_guard lock(lock_);
  return records_[static_cast<std::size_t>(slot)];
}

void TCaptureSet::SetRecord(int slot, const TCaptureSetRecord& record) {
  if (!validSlot(slot)) return;
  std::lock_guard lock(lock_);
  records_[static_cast<std::size_t>(slot)] = record;
}

std::array<TCaptureSetRecord, TCaptureSet::kRecordCount> TCaptureSet::Records() const {
  std::lock_guard lock(lock_);
  return records_;
}

std::int32_t TCaptureSet::PackageLength(int slot) const {
  return Record(slot).packageLength();
}

char TCaptureSet::RepairDriveRange(int slot) {
  if (!validSlot(slot)) return TCaptureSetRecord::kLowestDrive;
  std::lock_guard lock(lock_);
  TCaptureSetRecord& r = records_[static_cast<std::size_t>(slot)];
  if (!storageDrive(r.firstDrive())) r.setFirstDrive(TCaptureSetRecord::kLowestDrive);
  if (!storageDrive(r.lastDrive())) r.setLastDrive(TCaptureSetRecord::kHighestDrive);
  // Both letters are valid by now, so 'X'..'F' becomes 'D'..'F', and no last drive can lie before
  // 'D'.
  if (r.lastDrive() < r.firstDrive()) r.setFirstDrive(TCaptureSetRecord::kLowestDrive);
  return r.firstDrive();
}

bool TCaptureSet::DeleteOldestWhenFull() const {
  std::lock_guard lock(lock_);
  return deleteOldest_;
}

int TCaptureSet::SetDeleteOldestWhenFull(bool on) {
  {
    // The lock covers the memory copy alone and is released before the store is written. If that
    // write fails, the new choice still holds in memory.
    std::lock_guard lock(lock_);
    deleteOldest_ = on;
  }
  const std::uint8_t b = on ? 1 : 0;
  return settings::TArithmetic::WriteRegBinary(platform::kLocalMachine, kKey, kDeleteOldestValue,
                                               &b, 1) < 0
             ? -1
             : 0;
}
