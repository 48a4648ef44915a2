#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/records.h"

// The speed-dome settings of one channel (7336 bytes): the scan's two presets, the cruise list
// (366 entries: enabled, preset, holding time in seconds), the alarm list (366 entries: preset,
// alarm position) and the two "Start" switches. A list runs up to its first entry whose preset
// is -1.
//
// The file comes from outside, so every field is checked as it is read: a preset outside
// 0..255 ends its list, the scan presets and holding times are taken into their ranges. The
// bytes themselves are kept as they are, so a file round-trips unchanged.
class TSpeedDomeRecord {
 public:
  static constexpr int kSize = 7336;
  static constexpr int kListLength = 366;
  static constexpr int kMaxPreset = 255;
  static constexpr std::int32_t kMaxHoldingSeconds = 1000000;
  static constexpr int kMaxAlarmPosition = 255;  // the field is one byte

  // The defaults: scan 0 to 0, both switches off, every entry at the end mark.
  TSpeedDomeRecord();
  explicit TSpeedDomeRecord(platform::ConstBytes bytes);
  void SetDefaults();

  int scanStart() const { return presetOrZero(platform::readI32(bytes_, 0)); }
  void setScanStart(int preset) { platform::writeI32(bytes_, 0, preset); }
  int scanEnd() const { return presetOrZero(platform::readI32(bytes_, 4)); }
  void setScanEnd(int preset) { platform::writeI32(bytes_, 4, preset); }
  bool cruiseOn() const { return platform::readU8(bytes_, 4400) != 0; }
  void setCruiseOn(bool on) { platform::writeU8(bytes_, 4400, on ? 1 : 0); }
  bool alarmOn() const { return platform::readU8(bytes_, 7332) != 0; }
  void setAlarmOn(bool on) { platform::writeU8(bytes_, 7332, on ? 1 : 0); }

  // Cruise entry i (0..365); out-of-range i reads as the end mark and writes nothing.
  bool cruiseEnabled(int i) const;
  void setCruiseEnabled(int i, bool on);
  // 0..255, or -1 for the end of the list (also for a stored value outside 0..255).
  int cruisePreset(int i) const;
  std::int32_t cruiseHolding(int i) const;
  void setCruise(int i, bool enabled, int preset, std::int32_t holdingSeconds);
  // Entries before the first end mark.
  int cruiseCount() const;
  // Into the first free entry, disabled; its index, or -1 when the list is full.
  int addCruise(int preset, std::int32_t holdingSeconds);
  // Rewrites the preset and holding time of entry i, keeping its switch.
  void editCruise(int i, int preset, std::int32_t holdingSeconds);
  // Removes entry i; the entries after it move up, the last becomes an end mark.
  void deleteCruise(int i);

  int alarmPreset(int i) const;
  int alarmPosition(int i) const;
  void setAlarm(int i, int preset, int position);
  int alarmCount() const;
  int addAlarm(int preset, int position);
  void editAlarm(int i, int preset, int position);
  void deleteAlarm(int i);

  platform::ConstBytes bytes() const { return bytes_; }
  friend bool operator==(const TSpeedDomeRecord&, const TSpeedDomeRecord&) = default;

 private:
  static constexpr std::size_t kCruiseAt = 8;
  static constexpr std::size_t kCruiseEntry = 12;
  static constexpr std::size_t kAlarmAt = 4404;
  static constexpr std::size_t kAlarmEntry = 8;
  static int presetOrZero(std::int32_t v) { return v >= 0 && v <= kMaxPreset ? v : 0; }
  static bool inList(int i) { return i >= 0 && i < kListLength; }
  static std::size_t cruiseAt(int i) {
    return kCruiseAt + kCruiseEntry * static_cast<std::size_t>(i);
  }
  static std::size_t alarmAt(int i) { return kAlarmAt + kAlarmEntry * static_cast<std::size_t>(i); }

  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TSpeedDomeRecord) == TSpeedDomeRecord::kSize);

// "SDSet.imf": the 49 channels' records back to back.
namespace speed_dome_file {

inline constexpr int kChannels = 49;
inline constexpr std::int64_t kFileSize =
    static_cast<std::int64_t>(kChannels) * TSpeedDomeRecord::kSize;  // 359464

// Defaults for all 49, then the whole records at the file's start (at most 49; a torn last
// record and anything after the 49th are ignored). Returns the number of records read; a
// missing or unreadable file reads none.
int Load(const std::filesystem::path& file, std::array<TSpeedDomeRecord, kChannels>& records);
// The same from a file's bytes.
int Parse(platform::ConstBytes file, std::array<TSpeedDomeRecord, kChannels>& records);
// Writes all 49 records into a new file that then replaces the old one in one step, so a
// failed save leaves the previous file whole. False when it could not be written.
bool Save(const std::filesystem::path& file,
          const std::array<TSpeedDomeRecord, kChannels>& records);

}  // namespace speed_dome_file
