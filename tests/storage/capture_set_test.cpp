/*
 * Checks how the 49 capture records get their defaults, take over bytes from the settings store
 * and are written back. Constructing a TCaptureSet already loads what is stored, so a test that
 * plants bytes must do so before it creates the set. store() writes under the key and value that
 * the set reads, which allows lengths that Save would not produce. Changes made through Record and
 * SetRecord work on copies in memory and reach the store with Save.
 */
#include "storage/capture_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/store.h"
#include "settings/arithmetic.h"
#include "tests/support/test_support.h"

namespace {

// The ASSERT needs a void function and leaves just this helper when it fails; the calling test
// goes on.
void store(const std::vector<std::uint8_t>& bytes) {
  ASSERT_EQ(settings::TArithmetic::WriteRegBinary(platform::kLocalMachine, TCaptureSet::kKey,
                                                  TCaptureSet::kValue, bytes.data(),
                                                  static_cast<int>(bytes.size())),
            0);
}

bool isDefault(const TCaptureSetRecord& r) {
  TCaptureSetRecord d;
  TCaptureSet::LoadDefaults(d);
  return std::equal(r.bytes().begin(), r.bytes().end(), d.bytes().begin());
}

TEST(CaptureSetTest, DefaultsMatchTheRecordLayout) {
  testsupport::ScopedDataRoot root;
  TCaptureSet set;
  const TCaptureSetRecord r = set.Record(0);
  // Numbers take four bytes, low byte first: 45, 1, 0, 0 is 45 + 1 * 256 = 301. The 30 at offset
  // 36 is the package length, and the drive letters are single bytes at offsets 40 and 41.
  const std::vector<std::uint8_t> expected = {
      200, 0, 0, 0, 1,  0, 0, 0, 1, 0, 0, 0, 45, 1, 0, 0, 25,  0,   0, 0, 15, 0, 0, 0,
      20,  0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 0, 'D', 'Z', 0, 1, 2,  0, 1, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(r.bytes().begin(), r.bytes().end()), expected);
  EXPECT_EQ(set.PackageLength(48), 30);
}

TEST(CaptureSetTest, QualityLevelsStoreTheirTableRow) {
  TCaptureSetRecord r;
  for (int level = 0; level < 6; ++level) {
    r.setQuality(level);
    const auto& row = kCaptureQualityTable[static_cast<std::size_t>(level)];
    EXPECT_EQ(r.qualityLevel(), level);
    EXPECT_EQ(r.qualityParam1(), row[0]);
    EXPECT_EQ(r.qualityParam2(), row[1]);
    EXPECT_EQ(r.qualityParam3(), row[2]);
    EXPECT_EQ(r.qualityParam4(), 301);
  }
  r.setQuality(6);  // outside the table: unchanged
  EXPECT_EQ(r.qualityLevel(), 5);
  // 27 is the first value of row 5, left by the last pass of the loop.
  EXPECT_EQ(r.qualityParam1(), 27);
}

// What a stored value of some length does to the 49 records in memory.
TEST(CaptureSetTest, StoredValuesOverlayTheDefaultsOnlyWhenTheyFit) {
  struct Case {
    const char* name;
    int length;
    int overwritten;  // records taken from the store
  };
  const Case cases[] = {
      {"two records", 96, 2},
      {"all records", TCaptureSet::kStoredSize, 49},
      {"one byte too long", TCaptureSet::kStoredSize + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedDataRoot root;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.length));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Each record: package length = its index + 5, drives 'E'..'F'.
      const std::size_t rec = i / TCaptureSetRecord::kSize;
      // Byte 84 shows the layout: 84 / 48 is record 1 and 84 % 48 is offset 36, so it becomes 1 +
      // 5 = 6.
      const std::size_t off = i % TCaptureSetRecord::kSize;
      bytes[i] = off == 36   ? static_cast<std::uint8_t>(rec + 5)
                 : off == 40 ? 'E'
                 : off == 41 ? 'F'
                             : 0;
    }
    store(bytes);
    TCaptureSet set;
    for (int i = 0; i < TCaptureSet::kRecordCount; ++i) {
      const TCaptureSetRecord r = set.Record(i);
      if (i < c.overwritten) {
        EXPECT_EQ(r.packageLength(), i + 5) << i;
        EXPECT_EQ(r.firstDrive(), 'E') << i;
      } else {
        // Compares the whole record, so a partly applied value that is too long would show.
        EXPECT_TRUE(isDefault(r)) << i;
      }
    }
  }
}

TEST(CaptureSetTest, SaveWritesWholeRecordsAndLoadReadsThemBack) {
  testsupport::ScopedDataRoot root;
  TCaptureSet set;
  TCaptureSetRecord r = set.Record(1);
  r.setPackageLength(5);
  r.setFirstDrive('F');
  set.SetRecord(1, r);
  // The argument is the index of the last record to write: records 0 and 1 make 2 * 48 = 96 bytes.
  // Index 49 is past the last record and is refused.
  EXPECT_EQ(set.Save(1), 0);
  EXPECT_EQ(settings::TArithmetic::RegDataSize(platform::kLocalMachine, TCaptureSet::kKey,
                                               TCaptureSet::kValue),
            96);
  EXPECT_EQ(set.Save(49), -1);
  // Resets the memory alone, so the 5 and 'F' below can come only from the store.
  set.SetDefaults();
  EXPECT_EQ(set.PackageLength(1), 30);
  EXPECT_EQ(set.Load(), 96);
  EXPECT_EQ(set.PackageLength(1), 5);
  EXPECT_EQ(set.Record(1).firstDrive(), 'F');
}

}  // namespace

TEST(CaptureSetTest, DeletingOldestDaysIsOffUntilChosenAndSurvivesAReset) {
  testsupport::ScopedDataRoot root;
  {
    TCaptureSet set;
    EXPECT_FALSE(set.DeleteOldestWhenFull());
    EXPECT_EQ(set.SetDeleteOldestWhenFull(true), 0);
    set.SetDefaults();
    set.Save();
  }
  // A second set has to read the choice from the store; SetDefaults and Save on the first must not
  // have cleared it.
  TCaptureSet again;
  EXPECT_TRUE(again.DeleteOldestWhenFull());
  // The records keep their size: the choice lives beside them.
  std::vector<std::uint8_t> stored(TCaptureSet::kStoredSize + 1);
  EXPECT_EQ(settings::TArithmetic::ReadRegBinary(platform::kLocalMachine, TCaptureSet::kKey,
                                                 TCaptureSet::kValue, stored.data(),
                                                 static_cast<int>(stored.size())),
            TCaptureSet::kStoredSize);
}
