// The 76-byte preview records: defaults, the stored value and its layout.
#include <gtest/gtest.h>

#include <vector>

#include "platform/store.h"
#include "settings/arithmetic.h"
#include "tests/support/test_support.h"
#include "view/preview_set.h"

namespace {

// Reads the stored bytes straight from the store, so the layout is checked without the loading
// code under test. A negative size counts as nothing stored and gives an empty vector.
std::vector<std::uint8_t> storedPreview() {
  auto& s = platform::store();
  const int n = s.dataSize(platform::kLocalMachine, TPreviewSet::kKey, TPreviewSet::kValue);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0) {
    s.readBinary(platform::kLocalMachine, TPreviewSet::kKey, TPreviewSet::kValue, bytes.data(), n);
  }
  return bytes;
}

TEST(PreviewSet, DefaultRecordIsLaidOutAsStored) {
  testsupport::ScopedDataRoot root;
  TPreviewSet set;
  ASSERT_EQ(set.Save(), 0);
  const auto bytes = storedPreview();
  // 49 records of 76 bytes: 49 x 76 = 3724.
  ASSERT_EQ(bytes.size(), 3724u);
  // Record 11: the name is its channel number, 12.
  const platform::ConstBytes r = platform::ConstBytes(bytes).subspan(11 * 76, 76);
  // One field of the record by byte offset, either 4 bytes read as an integer or a single byte.
  struct Field {
    int offset;
    int size;
    std::int64_t value;
  };
  // Together with the name in bytes 16 to 36 these cover all 76 bytes. The fields are packed: a
  // 4-byte value starts at 38, right after the single byte at 37.
  const Field fields[] = {{0, 4, 160}, {4, 4, 90},  {8, 4, 85}, {12, 4, 255}, {37, 1, 0},
                          {38, 4, 0},  {42, 4, 0},  {46, 4, 0}, {50, 4, 0},   {54, 1, 1},
                          {55, 1, 1},  {56, 1, 1},  {57, 1, 0}, {58, 4, 7},   {62, 4, 1},
                          {66, 4, 8},  {70, 4, 23}, {74, 1, 0}, {75, 1, 0}};
  for (const Field& f : fields) {
    const std::int64_t got =
        f.size == 4 ? platform::readI32(r, f.offset) : r[static_cast<std::size_t>(f.offset)];
    EXPECT_EQ(got, f.value) << "offset " << f.offset;
  }
  // The name is stored as a length byte followed by its characters, and the rest of its 20 bytes
  // must be zero.
  EXPECT_EQ(r[16], 2);
  EXPECT_EQ(r[17], '1');
  EXPECT_EQ(r[18], '2');
  for (int o = 19; o < 37; ++o) EXPECT_EQ(r[static_cast<std::size_t>(o)], 0) << o;
}

TEST(PreviewSet, LoadOverlaysWholeStoredRecordsOnDefaults) {
  testsupport::ScopedDataRoot root;
  // Two and a half records stored: the half record is not taken.
  std::vector<std::uint8_t> stored(2 * 76 + 38, 0);
  platform::writeI32(stored, 0, 10);           // record 0 brightness
  platform::writeI32(stored, 76 + 12, 7);      // record 1 hue
  platform::writeI32(stored, 2 * 76 + 0, 99);  // record 2 brightness, in the cut record
  ASSERT_EQ(settings::TArithmetic::WriteRegBinary(platform::kLocalMachine, TPreviewSet::kKey,
                                                  TPreviewSet::kValue, stored.data(),
                                                  static_cast<int>(stored.size())),
            0);
  TPreviewSet set;
  // 190 bytes hold 190 / 76 = 2 whole records, and that count is the result.
  EXPECT_EQ(set.Load(), 2);
  EXPECT_EQ(set.Colors(0).Brightness, 10);
  EXPECT_EQ(set.Colors(1).Hue, 7);
  EXPECT_FALSE(set.ShowBackdrop(1)) << "stored zero bytes are taken as they are";
  // The 99 written into the cut record must not show: record 2 keeps all of its defaults.
  EXPECT_EQ(set.Colors(2), TColorValues{});
  // Default names count from one, so record 2 is called "3" and the last, 48, "49".
  EXPECT_EQ(set.Records[2].channelName(), "3");
  EXPECT_EQ(set.Records[48].channelName(), "49");
}

TEST(PreviewSet, OversizedStoredValueLeavesDefaultsAndSavesRanges) {
  testsupport::ScopedDataRoot root;
  // One record more than fits, 3800 bytes. The value is refused as a whole; its first 49 records
  // are not taken.
  std::vector<std::uint8_t> big(3724 + 76, 0);
  settings::TArithmetic::WriteRegBinary(platform::kLocalMachine, TPreviewSet::kKey,
                                        TPreviewSet::kValue, big.data(),
                                        static_cast<int>(big.size()));
  TPreviewSet set;
  EXPECT_EQ(set.Load(), 0);
  EXPECT_EQ(set.Colors(5), TColorValues{});

  set.SetColors(0, {1, 2, 3, 4});
  EXPECT_EQ(set.Save(0), 0);
  // Saving record 0 alone replaces the 3800 stored bytes with a single record of 76.
  EXPECT_EQ(storedPreview().size(), 76u);
  // Valid record indexes are 0 to 48, so 49 and -1 are the nearest wrong ones on each side.
  EXPECT_EQ(set.Save(49), -1);
  EXPECT_EQ(set.Save(-1), -1);
  set.SetColors(49, {9, 9, 9, 9});  // outside the array: ignored
  EXPECT_EQ(set.Colors(49), TColorValues{});
  // Record 0 still holds 1, 2, 3, 4 from above, so the reset has something to undo.
  set.SetDefaults();
  EXPECT_EQ(set.Colors(0), TColorValues{});
}

}  // namespace
