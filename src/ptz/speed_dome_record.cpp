/*
 * Reads and edits speed-dome settings directly in a fixed 7336-byte image, and loads and saves 49
 * such images as one file. The two entry lists work alike: counting stops at the first invalid
 * preset, adding writes at that place, and deleting closes the gap and restores the end mark. List
 * getters check what they read, while setCruise and setAlarm store the preset as given and the add
 * and edit methods clamp first. Load reads the bytes and leaves the splitting to Parse; Save goes
 * through a temporary file.
 */
#include "ptz/speed_dome_record.h"

#include <algorithm>
#include <fstream>

#include "platform/file.h"

TSpeedDomeRecord::TSpeedDomeRecord() {
  SetDefaults();
}

TSpeedDomeRecord::TSpeedDomeRecord(platform::ConstBytes bytes) {
  SetDefaults();
  // Fewer than 7336 bytes leave the defaults in place; of a longer input only the first 7336 bytes
  // are taken.
  if (bytes.size() >= static_cast<std::size_t>(kSize)) {
    platform::writeBytes(bytes_, 0, bytes.first(static_cast<std::size_t>(kSize)));
  }
}

void TSpeedDomeRecord::SetDefaults() {
  // Zeroed bytes alone would read as 366 valid entries of preset 0 in each list, so the loop has
  // to write -1 into them.
  bytes_.fill(0);
  for (int i = 0; i < kListLength; ++i) {
    setCruise(i, false, -1, 0);
    setAlarm(i, -1, 0);
  }
}

bool TSpeedDomeRecord::cruiseEnabled(int i) const {
  return inList(i) && platform::readU8(bytes_, cruiseAt(i)) != 0;
}

void TSpeedDomeRecord::setCruiseEnabled(int i, bool on) {
  if (inList(i)) platform::writeU8(bytes_, cruiseAt(i), on ? 1 : 0);
}

int TSpeedDomeRecord::cruisePreset(int i) const {
  if (!inList(i)) return -1;
  const std::int32_t v = platform::readI32(bytes_, cruiseAt(i) + 4);
  return v >= 0 && v <= kMaxPreset ? v : -1;
}

std::int32_t TSpeedDomeRecord::cruiseHolding(int i) const {
  if (!inList(i)) return 0;
  return std::clamp(platform::readI32(bytes_, cruiseAt(i) + 8), 0, kMaxHoldingSeconds);
}

void TSpeedDomeRecord::setCruise(int i, bool enabled, int preset, std::int32_t holdingSeconds) {
  if (!inList(i)) return;
  const std::size_t at = cruiseAt(i);
  platform::writeU8(bytes_, at, enabled ? 1 : 0);
  // The three bytes after the switch are zeroed so that entries with equal settings are also equal
  // bytes; the defaulted comparison looks at the whole image.
  platform::writeU8(bytes_, at + 1, 0);
  platform::writeU16(bytes_, at + 2, 0);
  // Not clamped here, because -1 has to pass through as the end mark.
  platform::writeI32(bytes_, at + 4, preset);
  platform::writeI32(bytes_, at + 8, holdingSeconds);
}

int TSpeedDomeRecord::cruiseCount() const {
  int n = 0;
  while (n < kListLength && cruisePreset(n) != -1) ++n;
  return n;
}

int TSpeedDomeRecord::addCruise(int preset, std::int32_t holdingSeconds) {
  const int at = cruiseCount();
  if (at >= kListLength) return -1;
  // Clamping makes the new entry valid, so it counts at once: preset 300 is stored as 255, and -1
  // as 0 rather than as an end mark.
  setCruise(at, false, std::clamp(preset, 0, kMaxPreset),
            std::clamp(holdingSeconds, 0, kMaxHoldingSeconds));
  return at;
}

void TSpeedDomeRecord::editCruise(int i, int preset, std::int32_t holdingSeconds) {
  if (!inList(i)) return;
  setCruise(i, cruiseEnabled(i), std::clamp(preset, 0, kMaxPreset),
            std::clamp(holdingSeconds, 0, kMaxHoldingSeconds));
}

void TSpeedDomeRecord::deleteCruise(int i) {
  if (!inList(i)) return;
  // For the last entry, i = 365, from and end are both 4400, so nothing is copied and only the end
  // mark is written. Stopping at 4400 keeps the cruise switch stored there out of the move.
  const std::size_t from = cruiseAt(i + 1);
  const std::size_t end = cruiseAt(kListLength);
  std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(from),
            bytes_.begin() + static_cast<std::ptrdiff_t>(end),
            bytes_.begin() + static_cast<std::ptrdiff_t>(cruiseAt(i)));
  setCruise(kListLength - 1, false, -1, 0);
}

int TSpeedDomeRecord::alarmPreset(int i) const {
  if (!inList(i)) return -1;
  const std::int32_t v = platform::readI32(bytes_, alarmAt(i));
  return v >= 0 && v <= kMaxPreset ? v : -1;
}

int TSpeedDomeRecord::alarmPosition(int i) const {
  return inList(i) ? platform::readU8(bytes_, alarmAt(i) + 4) : 0;
}

void TSpeedDomeRecord::setAlarm(int i, int preset, int position) {
  if (!inList(i)) return;
  const std::size_t at = alarmAt(i);
  platform::writeI32(bytes_, at, preset);
  // The cast keeps the low eight bits, so 256 would be stored as 0; addAlarm and editAlarm clamp
  // to 0..255 before they call this.
  platform::writeU8(bytes_, at + 4, static_cast<std::uint8_t>(position));
  platform::writeU8(bytes_, at + 5, 0);
  platform::writeU16(bytes_, at + 6, 0);
}

int TSpeedDomeRecord::alarmCount() const {
  int n = 0;
  while (n < kListLength && alarmPreset(n) != -1) ++n;
  return n;
}

int TSpeedDomeRecord::addAlarm(int preset, int position) {
  const int at = alarmCount();
  if (at >= kListLength) return -1;
  setAlarm(at, std::clamp(preset, 0, kMaxPreset), std::clamp(position, 0, kMaxAlarmPosition));
  return at;
}

void TSpeedDomeRecord::editAlarm(int i, int preset, int position) {
  if (!inList(i)) return;
  setAlarm(i, std::clamp(preset, 0, kMaxPreset), std::clamp(position, 0, kMaxAlarmPosition));
}

void TSpeedDomeRecord::deleteAlarm(int i) {
  if (!inList(i)) return;
  std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(alarmAt(i + 1)),
            bytes_.begin() + static_cast<std::ptrdiff_t>(alarmAt(kListLength)),
            bytes_.begin() + static_cast<std::ptrdiff_t>(alarmAt(i)));
  setAlarm(kListLength - 1, -1, 0);
}

namespace speed_dome_file {

int Load(const std::filesystem::path& file, std::array<TSpeedDomeRecord, kChannels>& records) {
  records.fill(TSpeedDomeRecord());
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  // No more than the 49 records are read, however long the file.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kFileSize));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short file leaves gcount below the buffer size; cutting the buffer to it keeps the zero tail
  // from being parsed as records.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return Parse(bytes, records);
}

int Parse(platform::ConstBytes file, std::array<TSpeedDomeRecord, kChannels>& records) {
  records.fill(TSpeedDomeRecord());
  // A torn last record is not a record.
  const std::size_t whole = std::min<std::size_t>(file.size() / TSpeedDomeRecord::kSize,
                                                  static_cast<std::size_t>(kChannels));
  for (std::size_t i = 0; i < whole; ++i) {
    records[i] =
        TSpeedDomeRecord(file.subspan(i * TSpeedDomeRecord::kSize, TSpeedDomeRecord::kSize));
  }
  return static_cast<int>(whole);
}

bool Save(const std::filesystem::path& file,
          const std::array<TSpeedDomeRecord, kChannels>& records) {
  std::filesystem::path temp = file;
  temp += ".tmp";
  {
    platform::LogFile f = platform::LogFile::open(temp, platform::LogFile::Mode::kCreateTruncate);
    if (!f.isOpen()) return false;
    for (int i = 0; i < kChannels; ++i) {
      const platform::ConstBytes b = records[static_cast<std::size_t>(i)].bytes();
      if (!f.writeAt(static_cast<std::int64_t>(i) * TSpeedDomeRecord::kSize, b.data(), b.size())) {
        f.close();
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return false;
      }
    }
    // The old file is replaced only after the sync has succeeded, and the end of this block ends
    // f's lifetime before the replacement.
    if (!f.sync()) return false;
  }
  return platform::replaceFile(temp, file);
}

}  // namespace speed_dome_file
