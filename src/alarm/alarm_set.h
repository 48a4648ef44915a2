#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/records.h"
#include "settings/arithmetic.h"

// One channel's alarm settings: 3552 bytes. This program reads and writes only the sound
// switches and the open and record switches; every other field belongs to other users of the
// store (detection, alarm boxes, dial-out, upload, short messages) and is kept byte for byte.
class TAlarmRecord {
 public:
  static constexpr int kSize = 3552;
  static constexpr std::size_t kVideoLossSoundOffset = 5;
  static constexpr std::size_t kMotionSoundOffset = 6;
  static constexpr std::size_t kSensorSoundOffset = 7;
  static constexpr std::size_t kOpenPreviewOffset = 9;
  static constexpr std::size_t kRecordOffset = 10;
  static constexpr std::size_t kLinkedChannelsOffset = 11;
  static constexpr int kInputNames = 16;
  static constexpr std::size_t kInputNamesOffset = 323;
  static constexpr std::size_t kOutputNamesOffset = 710;
  static constexpr int kNameChars = 20;
  static constexpr std::size_t kMessageTextOffset = 3388;
  static constexpr std::size_t kMessageTextSize = 161;
  static constexpr std::uint8_t kMessageFill = 0x1A;

  // All zero; SetDefaults gives the record of a fresh installation.
  TAlarmRecord() = default;
  void SetDefaults();

  bool videoLossSound() const { return flag(kVideoLossSoundOffset); }
  void setVideoLossSound(bool on) { setFlag(kVideoLossSoundOffset, on); }
  bool motionSound() const { return flag(kMotionSoundOffset); }
  void setMotionSound(bool on) { setFlag(kMotionSoundOffset, on); }
  bool sensorSound() const { return flag(kSensorSoundOffset); }
  void setSensorSound(bool on) { setFlag(kSensorSoundOffset, on); }
  // Open the channel's preview on an alarm.
  bool openPreview() const { return flag(kOpenPreviewOffset); }
  void setOpenPreview(bool on) { setFlag(kOpenPreviewOffset, on); }
  // Record the channel on an alarm.
  bool record() const { return flag(kRecordOffset); }
  void setRecord(bool on) { setFlag(kRecordOffset, on); }
  bool linkedChannel(int channel) const;
  void setLinkedChannel(int channel, bool on);
  std::int32_t alarmDuration() const { return platform::readI32(bytes_, 64); }
  std::int32_t recordKeepTime() const { return platform::readI32(bytes_, 68); }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }
  friend bool operator==(const TAlarmRecord&, const TAlarmRecord&) = default;

 private:
  bool flag(std::size_t o) const { return platform::readU8(bytes_, o) != 0; }
  void setFlag(std::size_t o, bool on) { platform::writeU8(bytes_, o, on ? 1 : 0); }

  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TAlarmRecord) == TAlarmRecord::kSize);

// U_AlarmSet: the 49 alarm records, stored whole as one value. One instance (gAlarmSet); UI
// thread only.
class TAlarmSet {
 public:
  static constexpr int kRecordCount = settings::kMaxChannels;
  static constexpr int kStoredSize = kRecordCount * TAlarmRecord::kSize;  // 174048
  static constexpr std::string_view kKey = "SOFTWARE\\VORLX\\ALARM";
  static constexpr std::string_view kValue = "ALARM";

  // Load.
  TAlarmSet();

  std::array<TAlarmRecord, kRecordCount> Records{};

  // Every record to its defaults, each linked to its own channel; in memory only.
  void SetDefaults();
  // Defaults, then the stored value over them (whole records only). Returns the number of
  // records taken from the store.
  int Load();
  // Writes records 0..last (all 49 by default), each also kept under the channel its panel
  // shows; 0 on success, -1 on failure or a bad range.
  int Save(int last = kRecordCount - 1) const;

  // Record of a channel; records outside 0..48 read as all switches off.
  const TAlarmRecord& Record(int channel) const;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TAlarmSet* gAlarmSet;
