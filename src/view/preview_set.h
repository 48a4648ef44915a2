#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gbk.h"
#include "platform/records.h"
#include "settings/arithmetic.h"

// U_PreviewSet: the per-channel display settings of the preview grid, one 76-byte record per
// panel, stored whole as one value. Only the colours and the backdrop switch are used by this
// program; the other fields are the DVR's on-screen display settings, kept byte for byte for
// the other users of the store.
class TPreviewRecord {
 public:
  static constexpr int kSize = 76;
  static constexpr std::int32_t kDefaultBrightness = 160;
  static constexpr std::int32_t kDefaultContrast = 90;
  static constexpr std::int32_t kDefaultSaturation = 85;
  static constexpr std::int32_t kDefaultHue = 255;
  static constexpr std::int32_t kBrightnessRange = 255;
  static constexpr std::int32_t kContrastRange = 127;
  static constexpr std::int32_t kSaturationRange = 127;
  static constexpr std::int32_t kHueRange = 255;

  // All zero; SetDefaults(channel) gives the record of a fresh installation.
  TPreviewRecord() = default;
  // index: the panel number; the default channel name is index + 1.
  void SetDefaults(int index);

  std::int32_t brightness() const { return platform::readI32(bytes_, 0); }
  void setBrightness(std::int32_t v) { platform::writeI32(bytes_, 0, v); }
  std::int32_t contrast() const { return platform::readI32(bytes_, 4); }
  void setContrast(std::int32_t v) { platform::writeI32(bytes_, 4, v); }
  std::int32_t saturation() const { return platform::readI32(bytes_, 8); }
  void setSaturation(std::int32_t v) { platform::writeI32(bytes_, 8, v); }
  std::int32_t hue() const { return platform::readI32(bytes_, 12); }
  void setHue(std::int32_t v) { platform::writeI32(bytes_, 12, v); }
  std::string channelName() const { return platform::readShortString(bytes_, 16, 20); }
  void setChannelName(std::string_view utf8) { platform::writeShortString(bytes_, 16, 20, utf8); }
  bool privacyMask() const { return platform::readU8(bytes_, 37) != 0; }
  void setPrivacyMask(bool on) { platform::writeU8(bytes_, 37, on ? 1 : 0); }
  settings::TRect privacyRect() const;
  void setPrivacyRect(const settings::TRect& r);
  bool showChannelName() const { return platform::readU8(bytes_, 54) != 0; }
  void setShowChannelName(bool on) { platform::writeU8(bytes_, 54, on ? 1 : 0); }
  bool showTime() const { return platform::readU8(bytes_, 55) != 0; }
  void setShowTime(bool on) { platform::writeU8(bytes_, 55, on ? 1 : 0); }
  // Show the background picture while the channel has no preview.
  bool showBackdrop() const { return platform::readU8(bytes_, 56) != 0; }
  void setShowBackdrop(bool on) { platform::writeU8(bytes_, 56, on ? 1 : 0); }
  bool autoBrightTime() const { return platform::readU8(bytes_, 57) != 0; }
  void setAutoBrightTime(bool on) { platform::writeU8(bytes_, 57, on ? 1 : 0); }
  std::int32_t timeLeft() const { return platform::readI32(bytes_, 58); }
  void setTimeLeft(std::int32_t v) { platform::writeI32(bytes_, 58, v); }
  std::int32_t timeTop() const { return platform::readI32(bytes_, 62); }
  void setTimeTop(std::int32_t v) { platform::writeI32(bytes_, 62, v); }
  std::int32_t nameLeft() const { return platform::readI32(bytes_, 66); }
  void setNameLeft(std::int32_t v) { platform::writeI32(bytes_, 66, v); }
  std::int32_t nameTop() const { return platform::readI32(bytes_, 70); }
  void setNameTop(std::int32_t v) { platform::writeI32(bytes_, 70, v); }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TPreviewRecord) == TPreviewRecord::kSize);

// The four colour values a panel's server applies to its picture.
struct TColorValues {
  std::int32_t Brightness = TPreviewRecord::kDefaultBrightness;
  std::int32_t Contrast = TPreviewRecord::kDefaultContrast;
  std::int32_t Saturation = TPreviewRecord::kDefaultSaturation;
  std::int32_t Hue = TPreviewRecord::kDefaultHue;
  friend bool operator==(const TColorValues&, const TColorValues&) = default;
};

// One instance (gPreviewSet). Read and written on the UI thread only.
class TPreviewSet {
 public:
  static constexpr int kRecordCount = settings::kMaxChannels;
  static constexpr int kStoredSize = kRecordCount * TPreviewRecord::kSize;  // 3724
  static constexpr std::string_view kKey = "SOFTWARE\\VORLX\\Preview";
  static constexpr std::string_view kValue = "Preview";

  // SetDefaults, then Load.
  TPreviewSet();

  std::array<TPreviewRecord, kRecordCount> Records{};

  // Every record to its defaults, in memory only.
  void SetDefaults();
  // Defaults, then the stored value over them (whole records only; a value larger than 49
  // records is not read). Returns the number of records taken from the store.
  int Load();
  // Writes records 0..last (all 49 by default); 0 on success, -1 on failure or a bad range.
  int Save(int last = kRecordCount - 1) const;

  // Records outside 0..48 read as defaults and are not written.
  TColorValues Colors(int index) const;
  void SetColors(int index, const TColorValues& colors);
  bool ShowBackdrop(int index) const;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TPreviewSet* gPreviewSet;
