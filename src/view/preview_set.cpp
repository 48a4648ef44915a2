#include "view/preview_set.h"

#include <vector>

#include "settings/kept_channel_settings.h"

TPreviewSet* gPreviewSet = nullptr;

void TPreviewRecord::SetDefaults(int index) {
  // Clears the fields given no default below, such as the privacy mask and its rectangle, so
  // nothing of an earlier record survives.
  bytes_.fill(0);
  setBrightness(kDefaultBrightness);
  setContrast(kDefaultContrast);
  setSaturation(kDefaultSaturation);
  setHue(kDefaultHue);
  setChannelName(std::to_string(index + 1));
  setShowChannelName(true);
  setShowTime(true);
  setShowBackdrop(true);
  setTimeLeft(7);
  setTimeTop(1);
  setNameLeft(8);
  setNameTop(23);
}

settings::TRect TPreviewRecord::privacyRect() const {
  return {platform::readI32(bytes_, 38), platform::readI32(bytes_, 42),
          platform::readI32(bytes_, 46), platform::readI32(bytes_, 50)};
}

void TPreviewRecord::setPrivacyRect(const settings::TRect& r) {
  platform::writeI32(bytes_, 38, r.Left);
  platform::writeI32(bytes_, 42, r.Top);
  platform::writeI32(bytes_, 46, r.Right);
  platform::writeI32(bytes_, 50, r.Bottom);
}

TPreviewSet::TPreviewSet() {
  Load();
}

void TPreviewSet::SetDefaults() {
  for (int i = 0; i < kRecordCount; ++i) Records[static_cast<std::size_t>(i)].SetDefaults(i);
}

int TPreviewSet::Load() {
  SetDefaults();
  std::vector<std::uint8_t> stored(kStoredSize);
  const int n = settings::TArithmetic::ReadRegBinary(platform::kLocalMachine, kKey, kValue,
                                                     stored.data(), kStoredSize);
  if (n <= 0) return 0;
  // A record cut short would mix stored and default bytes inside one field.
  const int whole = n / TPreviewRecord::kSize;
  // A 200-byte value gives whole = 2: records 0 and 1 are replaced, the 48 left-over bytes are
  // ignored and records 2 to 48 keep their defaults.
  for (int i = 0; i < whole; ++i) {
    platform::writeBytes(
        Records[static_cast<std::size_t>(i)].bytes(), 0,
        platform::ConstBytes(stored).subspan(static_cast<std::size_t>(i) * TPreviewRecord::kSize,
                                             TPreviewRecord::kSize));
  }
  return whole;
}

int TPreviewSet::Save(int last) const {
  if (last < 0 || last >= kRecordCount) return -1;
  // The records lie end to end in the array, as they are stored.
  static_assert(sizeof(Records) == kStoredSize);
  // Each panel's record is also kept under the channel it shows, which it follows across
  // directory changes and restarts.
  return settings::SavePanelRecords(
      kKey, kValue,
      platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(Records.data()), sizeof(Records)),
      TPreviewRecord::kSize, last + 1);
}

TColorValues TPreviewSet::Colors(int index) const {
  // The empty braces yield the member defaults 160, 90, 85 and 255, not zeros.
  if (index < 0 || index >= kRecordCount) return {};
  const TPreviewRecord& r = Records[static_cast<std::size_t>(index)];
  return {r.brightness(), r.contrast(), r.saturation(), r.hue()};
}

void TPreviewSet::SetColors(int index, const TColorValues& c) {
  if (index < 0 || index >= kRecordCount) return;
  TPreviewRecord& r = Records[static_cast<std::size_t>(index)];
  r.setBrightness(c.Brightness);
  r.setContrast(c.Contrast);
  r.setSaturation(c.Saturation);
  r.setHue(c.Hue);
}

bool TPreviewSet::ShowBackdrop(int index) const {
  if (index < 0 || index >= kRecordCount) return true;
  return Records[static_cast<std::size_t>(index)].showBackdrop();
}
