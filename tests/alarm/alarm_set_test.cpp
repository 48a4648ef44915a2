// The 49 alarm records: their defaults byte for byte, and what survives the store.
#include <gtest/gtest.h>

#include <vector>

#include "alarm/alarm_report.h"
#include "alarm/alarm_set.h"
#include "platform/gbk.h"
#include "settings/arithmetic.h"
#include "tests/alarm/alarm_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Checks one record in the middle of the set at chosen offsets, so a shifted field shows up as a
// wrong byte at a named offset.
TEST(AlarmSet, DefaultsAreTheFreshInstallationsBytes) {
  testsupport::ScopedDataRoot root;
  TAlarmSet set;
  const TAlarmRecord& r = set.Records[7];
  const auto b = r.bytes();
  struct Byte {
    std::size_t offset;
    int value;
  };
  // The link flags start at 11, one byte a channel: record 7 is linked to itself, so 11 + 7 = 18
  // holds 1, while 11, 19 and 59 (channel 48) hold 0.
  const Byte bytes[] = {{0, 0},    {3, 1},    {4, 7},       {5, 0},       {9, 0},    {10, 0},
                        {11, 0},   {18, 1},   {19, 0},      {59, 0},      {296, 0},  {3386, 0},
                        {3387, 8}, {3388, 0}, {3389, 0x1A}, {3548, 0x1A}, {3549, 0}, {3551, 0}};
  for (const Byte& x : bytes) EXPECT_EQ(b[x.offset], x.value) << "offset " << x.offset;
  EXPECT_EQ(r.alarmDuration(), 120);
  EXPECT_EQ(r.recordKeepTime(), 60);
  // Names of inputs 1..16, then three groups of outputs 1..16, 21 bytes each.
  EXPECT_EQ(platform::readShortString(b, 323, 20), "1");
  // Name n of a group starts at base + (n - 1) * 21, so input 16 is at 323 + 315 = 638. The
  // outputs start at 710, not straight after the inputs, which end at 659.
  EXPECT_EQ(platform::readShortString(b, 323 + 15 * 21, 20), "16");
  EXPECT_EQ(platform::readShortString(b, 710, 20), "1");
  EXPECT_EQ(platform::readShortString(b, 710 + 16 * 21, 20), "1");
  EXPECT_EQ(platform::readShortString(b, 710 + 47 * 21, 20), "16");
  // A fresh record is linked to its own channel and no other. ASSERT stops at the first mismatch
  // instead of printing up to 49 * 49 of them.
  for (int i = 0; i < TAlarmSet::kRecordCount; ++i) {
    for (int j = 0; j < TAlarmSet::kRecordCount; ++j) {
      ASSERT_EQ(set.Records[static_cast<std::size_t>(i)].linkedChannel(j), i == j);
    }
  }
}

TEST(AlarmSet, StoredRecordsOverlayTheDefaultsWholeAndKeepEveryByte) {
  testsupport::ScopedDataRoot root;
  {
    // This set goes out of scope before the next one is built, so what the test reads back can
    // come from the store alone.
    TAlarmSet set;
    set.Records[0].setMotionSound(true);
    set.Records[2].setOpenPreview(true);
    set.Records[2].setRecord(true);
    set.Records[2].bytes()[1800] = 0x5A;  // a field this program never reads
    // The argument is the last index to store, not a count: record 0, changed above, must come
    // back too, and record 3 must not be affected.
    ASSERT_EQ(set.Save(2), 0);
  }
  // Load is not called here; the constructor itself overlays the stored records.
  TAlarmSet loaded;
  EXPECT_TRUE(loaded.Records[0].motionSound());
  EXPECT_TRUE(loaded.Records[2].openPreview());
  EXPECT_TRUE(loaded.Records[2].record());
  EXPECT_EQ(loaded.Records[2].bytes()[1800], 0x5A);
  TAlarmRecord fresh;
  fresh.SetDefaults();
  // SetDefaults knows no index, so the link to the record's own channel has to be added before
  // comparing.
  fresh.setLinkedChannel(3, true);
  EXPECT_EQ(loaded.Records[3], fresh) << "records not saved keep their defaults";

  // A stored value cut inside a record gives only the whole records before it.
  std::vector<std::uint8_t> cut(TAlarmRecord::kSize + 100, 0);
  cut[6] = 1;
  // The second record's motion flag lies inside the 100 bytes that are present, so applying a
  // partial record would turn it on and fail the check below.
  cut[TAlarmRecord::kSize + 6] = 1;
  ASSERT_EQ(settings::TArithmetic::WriteRegBinary(platform::kLocalMachine, TAlarmSet::kKey,
                                                  TAlarmSet::kValue, cut.data(),
                                                  static_cast<int>(cut.size())),
            0);
  TAlarmSet partial;
  // Load returns how many whole records it took: kSize + 100 bytes hold one.
  EXPECT_EQ(partial.Load(), 1);
  EXPECT_TRUE(partial.Records[0].motionSound());
  EXPECT_FALSE(partial.Records[1].motionSound());
  EXPECT_EQ(partial.Save(49), -1);
  EXPECT_EQ(partial.Save(-1), -1);
  // Record() accepts an index outside 0..48 and answers with a record whose switches are off;
  // indexing Records directly has no such promise.
  EXPECT_FALSE(partial.Record(49).motionSound()) << "no record 49";
}

TEST(AlarmReport, Exactly128BytesParseWhateverTheAddressLengthSays) {
  struct Case {
    int length;
    int addressLength;
    bool parses;
    std::size_t addressBytes = 0;
  };
  // 101 is the longest address: 102 still parses but yields 101 bytes and counts as cut. Lengths
  // above 127 also check that the first byte is read as unsigned.
  const Case cases[] = {{128, 9, true, 9},     {128, 0, true, 0},     {128, 101, true, 101},
                        {128, 102, true, 101}, {128, 150, true, 101}, {128, 255, true, 101},
                        {127, 9, false},       {129, 9, false}};
  for (const Case& c : cases) {
    QByteArray d = alarmtest::report("10.0.0.1", 4, '?', 2, 9);
    // The length byte is overwritten after the report is built, so it can disagree with the
    // address that follows it.
    d[0] = static_cast<char>(c.addressLength);
    d.resize(c.length);
    const auto r = TAlarmReport::parse(d);
    EXPECT_EQ(r.has_value(), c.parses) << c.length << " bytes, address " << c.addressLength;
    if (!r) continue;
    EXPECT_EQ(r->AddressLength(), c.addressLength);
    EXPECT_EQ(r->AddressGbk().size(), c.addressBytes);
    EXPECT_EQ(r->AddressCut(), c.addressLength > 101);
    EXPECT_EQ(r->ChannelNo(), 4);
    EXPECT_EQ(r->Kind(), '?');
    EXPECT_EQ(r->Area(), 2);
    EXPECT_EQ(r->BoxAddress(), 9);
    EXPECT_EQ(r->toByteArray(), d);
  }
  const auto r = TAlarmReport::parse(alarmtest::report("192.168.1.20", 0, '>'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Address(), "192.168.1.20");
  EXPECT_DOUBLE_EQ(r->Time(), 46000.5);
}

}  // namespace
