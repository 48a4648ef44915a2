#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/records.h"
#include "settings/arithmetic.h"

// U_CaptureSet: the per-channel capture settings, one 48-byte record per slot, stored whole.
// The recorder reads the package length, the disk manager the drive range; the encoder fields
// are kept byte for byte for the other users of the store.
class TCaptureSetRecord {
 public:
  static constexpr int kSize = 48;
  static constexpr char kLowestDrive = 'D';
  static constexpr char kHighestDrive = 'Z';

  // All zero; LoadDefaults gives the record of a fresh installation.
  TCaptureSetRecord() = default;

  std::int32_t maxFileSizeMB() const { return platform::readI32(bytes_, 0); }
  void setMaxFileSizeMB(std::int32_t v) { platform::writeI32(bytes_, 0, v); }
  bool maxFileSizeOn() const { return platform::readU8(bytes_, 4) != 0; }
  void setMaxFileSizeOn(bool on) { platform::writeU8(bytes_, 4, on ? 1 : 0); }
  std::int32_t qualityLevel() const { return platform::readI32(bytes_, 8); }
  std::int32_t qualityParam4() const { return platform::readI32(bytes_, 12); }
  std::int32_t frameRate() const { return platform::readI32(bytes_, 16); }
  void setFrameRate(std::int32_t v) { platform::writeI32(bytes_, 16, v); }
  std::int32_t qualityParam1() const { return platform::readI32(bytes_, 20); }
  std::int32_t qualityParam2() const { return platform::readI32(bytes_, 24); }
  std::int32_t qualityParam3() const { return platform::readI32(bytes_, 28); }
  // 0: sound is recorded too; 2: video only.
  std::int32_t audioMode() const { return platform::readI32(bytes_, 32); }
  void setAudioMode(std::int32_t v) { platform::writeI32(bytes_, 32, v); }
  // Minutes per recording file.
  std::int32_t packageLength() const { return platform::readI32(bytes_, 36); }
  void setPackageLength(std::int32_t v) { platform::writeI32(bytes_, 36, v); }
  char firstDrive() const { return static_cast<char>(platform::readU8(bytes_, 40)); }
  void setFirstDrive(char d) { platform::writeU8(bytes_, 40, static_cast<std::uint8_t>(d)); }
  char lastDrive() const { return static_cast<char>(platform::readU8(bytes_, 41)); }
  void setLastDrive(char d) { platform::writeU8(bytes_, 41, static_cast<std::uint8_t>(d)); }
  bool highQualityOn() const { return platform::readU8(bytes_, 42) != 0; }
  std::uint8_t highQualityLevel() const { return platform::readU8(bytes_, 43); }
  // 2 PAL, 1 NTSC.
  std::uint8_t videoStandard() const { return platform::readU8(bytes_, 44); }
  bool d1QualityOn() const { return platform::readU8(bytes_, 45) != 0; }
  std::uint8_t d1QualityLevel() const { return platform::readU8(bytes_, 46); }

  // A level is stored together with the four values of its row of the quality table; a level
  // outside 0..5 changes nothing.
  void setQuality(int level);

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TCaptureSetRecord) == TCaptureSetRecord::kSize);

// The quality table: per level the values QualityParam1..QualityParam4.
inline constexpr std::array<std::array<std::int32_t, 4>, 6> kCaptureQualityTable{{
    {12, 17, 12, 301},
    {15, 20, 15, 301},
    {18, 23, 18, 301},
    {21, 26, 21, 301},
    {24, 27, 24, 301},
    {27, 30, 27, 301},
}};

// One instance (gCaptureSet). The UI thread resets, loads and saves it; the recorder's threads
// and the disk-range thread read it and repair drive ranges, so every access goes through the
// lock.
class TCaptureSet {
 public:
  static constexpr int kRecordCount = settings::kMaxChannels;
  static constexpr int kStoredSize = kRecordCount * TCaptureSetRecord::kSize;  // 2352
  static constexpr std::string_view kKey = "SOFTWARE\\VORLX\\CAPTURE";
  static constexpr std::string_view kValue = "CAPTURE";

  // Load.
  TCaptureSet();

  static void LoadDefaults(TCaptureSetRecord& record);
  // Every record to its defaults, in memory only.
  void SetDefaults();
  // Defaults, then the stored value over them (up to 2352 bytes; a longer value is not read).
  // Returns the number of bytes taken from the store.
  int Load();
  // Writes (last + 1) records from `records` as the stored value; 0 on success, -1 on failure
  // or a bad range.
  static int Save(const std::array<TCaptureSetRecord, kRecordCount>& records,
                  int last = kRecordCount - 1);
  // Saves this set's records.
  int Save(int last = kRecordCount - 1) const;

  // Copies, safe from any thread; a slot outside 0..48 reads as defaults and is not written.
  TCaptureSetRecord Record(int slot) const;
  void SetRecord(int slot, const TCaptureSetRecord& record);
  std::array<TCaptureSetRecord, kRecordCount> Records() const;
  std::int32_t PackageLength(int slot) const;

  // A drive without room has its oldest day folders deleted until it has room (off by default:
  // recordings are only ever deleted by the operator unless this is chosen). Kept in its own
  // value beside the records, so the records stay as other users of the store know them, and a
  // reset of the records to their defaults leaves it.
  static constexpr std::string_view kDeleteOldestValue = "DeleteOldestWhenFull";
  bool DeleteOldestWhenFull() const;
  // Stores the choice at once; 0, or -1 when it could not be stored.
  int SetDeleteOldestWhenFull(bool on);

  // The slot's drive range repaired in place (a first drive outside 'D'..'Z' becomes 'D', a
  // last drive outside it 'Z', and a range whose first letter lies after its last gets 'D' as
  // its first); returns the first drive. 'D' for a slot outside 0..48.
  char RepairDriveRange(int slot);

 private:
  mutable std::mutex lock_;
  std::array<TCaptureSetRecord, kRecordCount> records_{};  // guarded by lock_
  bool deleteOldest_ = false;                              // guarded by lock_
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TCaptureSet* gCaptureSet;
