// The speed-dome records, their file and the cruise, driven by a test clock.
#include <gtest/gtest.h>

#include <fstream>

#include "ptz/speed_dome_cruise.h"
#include "ptz/speed_dome_record.h"
#include "tests/support/test_support.h"

namespace {

using Records = std::array<TSpeedDomeRecord, speed_dome_file::kChannels>;
using States = std::array<TCruiseState, speed_dome_file::kChannels>;

// Runs the cruise for `seconds` ticks and reports, per tick that called one,
// "second:channel:preset".
std::vector<std::string> runCruise(const Records& r, States& s, int channels, int seconds) {
  // The states are the caller's and keep their position between calls, while the seconds reported
  // start at 1 again each time. A call carries a channel and an entry index, and the preset is
  // looked up in the records.
  std::vector<std::string> calls;
  for (int t = 1; t <= seconds; ++t) {
    for (const TCruiseCall& c : CruiseTick(r, s, channels)) {
      calls.push_back(std::to_string(t) + ":" + std::to_string(c.Channel) + ":" +
                      std::to_string(r[static_cast<std::size_t>(c.Channel)].cruisePreset(c.Index)));
    }
  }
  return calls;
}

TEST(SpeedDomeRecord, DefaultsAndTheListEditsKeepTheEndMarks) {
  TSpeedDomeRecord r;
  EXPECT_EQ(r.scanStart(), 0);
  EXPECT_EQ(r.scanEnd(), 0);
  EXPECT_FALSE(r.cruiseOn());
  EXPECT_EQ(r.cruiseCount(), 0);
  EXPECT_EQ(r.alarmCount(), 0);
  // A list ends at the first entry whose preset is -1. Cruise entries are 12 bytes from offset 8
  // with the preset 4 bytes in. The 366 of them end at 8 + 366 * 12 = 4400, and the first alarm
  // preset lies at 4404.
  EXPECT_EQ(platform::readI32(r.bytes(), 8 + 4), -1);
  EXPECT_EQ(platform::readI32(r.bytes(), 4404), -1);

  EXPECT_EQ(r.addCruise(1, 5), 0);
  EXPECT_EQ(r.addCruise(2, 10), 1);
  EXPECT_EQ(r.addCruise(3, 15), 2);
  EXPECT_FALSE(r.cruiseEnabled(0)) << "a new entry starts disabled";
  r.setCruiseEnabled(2, true);
  // The holding time is one second above the limit and is cut to it rather than refused.
  r.editCruise(2, 30, 1000001);
  EXPECT_EQ(r.cruisePreset(2), 30);
  EXPECT_EQ(r.cruiseHolding(2), TSpeedDomeRecord::kMaxHoldingSeconds);
  EXPECT_TRUE(r.cruiseEnabled(2)) << "editing keeps the switch";
  // Presets 1, 2, 30 become 2, 30. The later entries move down whole, so the switch set at index 2
  // is now found at index 1.
  r.deleteCruise(0);
  EXPECT_EQ(r.cruiseCount(), 2);
  EXPECT_EQ(r.cruisePreset(0), 2);
  EXPECT_EQ(r.cruisePreset(1), 30);
  EXPECT_TRUE(r.cruiseEnabled(1));
  EXPECT_EQ(r.cruisePreset(365), -1);

  // A full list takes no more; deleting the first moves the last end mark in.
  for (int i = r.cruiseCount(); i < TSpeedDomeRecord::kListLength; ++i) r.addCruise(i % 256, 1);
  // A full table has no end mark left, so the count has to stop at the table's length of 366 by
  // itself.
  EXPECT_EQ(r.cruiseCount(), 366);
  EXPECT_EQ(r.addCruise(9, 9), -1);
  r.deleteCruise(0);
  EXPECT_EQ(r.cruiseCount(), 365);
  // The slot freed at the end must be written as an end mark. If it kept its old contents, the
  // list would still count 366 with its last entry doubled.
  EXPECT_FALSE(r.cruiseEnabled(365));

  EXPECT_EQ(r.addAlarm(7, 300), 0);
  // 300 is held at 255. Plain truncation to a byte would have given 44.
  EXPECT_EQ(r.alarmPosition(0), 255) << "the position field is one byte";
  EXPECT_EQ(r.addAlarm(8, 2), 1);
  r.deleteAlarm(0);
  EXPECT_EQ(r.alarmCount(), 1);
  EXPECT_EQ(r.alarmPreset(0), 8);
  EXPECT_EQ(r.alarmPosition(0), 2);
}

TEST(SpeedDomeRecord, FieldsFromAFileAreTakenIntoTheirRanges) {
  // The buffer is filled with zeros, and 0 is a valid preset, so the lists below end where an
  // invalid preset is written and not at the first untouched entry.
  std::vector<std::uint8_t> b(TSpeedDomeRecord::kSize, 0);
  platform::writeI32(b, 0, 300);  // scan start
  platform::writeI32(b, 4, -7);   // scan end
  platform::writeU8(b, 8, 1);     // cruise 0 enabled, preset 4, holding -5
  platform::writeI32(b, 12, 4);
  platform::writeI32(b, 16, -5);
  platform::writeI32(b, 8 + 12 + 4, 999);  // cruise 1: a preset no dome has ends the list
  platform::writeI32(b, 4404, 5000);       // alarm 0 likewise
  const TSpeedDomeRecord r(b);
  // A scan preset outside 0 to 255 reads as 0. It is not moved to the nearest limit, otherwise 300
  // would read as 255.
  EXPECT_EQ(r.scanStart(), 0);
  EXPECT_EQ(r.scanEnd(), 0);
  EXPECT_EQ(r.cruiseCount(), 1);
  EXPECT_EQ(r.cruiseHolding(0), 0);
  EXPECT_EQ(r.alarmCount(), 0);
  // The ranges are applied when a field is read. The stored bytes keep even the bad values, so
  // loading a record does not alter it.
  EXPECT_TRUE(std::equal(b.begin(), b.end(), r.bytes().begin())) << "the bytes stay as read";
}

TEST(SpeedDomeFile, LoadsWholeRecordsAndSavesAll49) {
  struct Case {
    std::int64_t size;  // bytes of the file; -1 none
    int expected;
  };
  // 7335 is one byte short of a record and yields none. A tail of 100 bytes after three records is
  // dropped, and two records beyond the 49 channels are left unread.
  const Case cases[] = {{-1, 0},
                        {0, 0},
                        {7335, 0},
                        {3 * 7336, 3},
                        {3 * 7336 + 100, 3},
                        {speed_dome_file::kFileSize + 7336 * 2, 49}};
  for (const Case& c : cases) {
    testsupport::ScopedDataRoot root;
    const auto file = root.path() / "SDSet.imf";
    if (c.size >= 0) {
      // Record k has scan start k + 1 and one enabled cruise entry with preset k.
      std::ofstream out(file, std::ios::binary);
      for (std::int64_t at = 0; at < c.size; at += TSpeedDomeRecord::kSize) {
        TSpeedDomeRecord r;
        const int k = static_cast<int>(at / TSpeedDomeRecord::kSize);
        r.setScanStart(k % 256 + 1);
        r.setCruise(0, true, k % 256, 3);
        // Cuts the last record to the size wanted. For 3 * 7336 + 100 = 22108 bytes the fourth
        // pass starts at 22008 and writes the remaining 100.
        const auto n = std::min<std::int64_t>(TSpeedDomeRecord::kSize, c.size - at);
        out.write(reinterpret_cast<const char*>(r.bytes().data()), n);
      }
    }
    Records records;
    // Record 5 lies beyond what the shorter files hold, so this value survives unless Load resets
    // the channels it does not fill.
    records[5].setScanStart(77);  // whatever was there before goes
    ASSERT_EQ(speed_dome_file::Load(file, records), c.expected) << c.size;
    for (int k = 0; k < speed_dome_file::kChannels; ++k) {
      const TSpeedDomeRecord& r = records[static_cast<std::size_t>(k)];
      if (k < c.expected) {
        ASSERT_EQ(r.scanStart(), k + 1) << c.size << " channel " << k;
        ASSERT_EQ(r.cruisePreset(0), k);
      } else {
        ASSERT_TRUE(r == TSpeedDomeRecord()) << c.size << " channel " << k << " is a default";
      }
    }
  }

  // Saving writes 359464 bytes that read back equal, and replaces a longer old file.
  testsupport::ScopedDataRoot root;
  const auto file = root.path() / "SDSet.imf";
  // The temporary stream closes at the end of the statement, before Save runs. The old file is
  // longer than 359464 bytes, so a save that merely overwrote its start would show in the size.
  std::ofstream(file, std::ios::binary) << std::string(500000, 'z');
  Records records;
  for (int k = 0; k < speed_dome_file::kChannels; ++k) {
    TSpeedDomeRecord& r = records[static_cast<std::size_t>(k)];
    r.setScanStart(k);
    r.setScanEnd(255 - k);
    r.setCruiseOn(k % 2 == 0);
    r.setAlarmOn(k % 3 == 0);
    // Record k gets k + 1 entries with alternating switches, so no two records are alike and one
    // landing on the wrong channel is noticed.
    for (int i = 0; i <= k; ++i) r.setCruise(i, i % 2 == 1, (k + i) % 256, i * 7);
    r.addAlarm(k, k + 1);
  }
  ASSERT_TRUE(speed_dome_file::Save(file, records));
  EXPECT_EQ(std::filesystem::file_size(file), 359464u);
  Records back;
  ASSERT_EQ(speed_dome_file::Load(file, back), 49);
  for (int k = 0; k < speed_dome_file::kChannels; ++k) {
    EXPECT_TRUE(back[static_cast<std::size_t>(k)] == records[static_cast<std::size_t>(k)]) << k;
  }
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  // Save does not make a missing folder; it reports false.
  EXPECT_FALSE(speed_dome_file::Save(root.path() / "missing" / "SDSet.imf", records));
}

TEST(SpeedDomeCruise, CallsEachEnabledPresetAfterThePreviousHoldingTime) {
  struct Case {
    const char* what;
    std::vector<std::tuple<bool, int, int>> entries;  // enabled, preset, holding
    int seconds;
    std::vector<std::string> calls;
    int indexAfter;
  };
  // An entry's holding time is the wait before the next enabled one. In the third case preset 2
  // holds 3 seconds and preset 4 holds 2, so the calls fall at 1, 4, 6, 9 and 11. Index stands
  // past the entry called last: 2 after tick 21 in the first case, and in the third already 3 at
  // tick 12, beyond the disabled entry 2.
  const Case cases[] = {
      {"two presets", {{true, 1, 5}, {true, 2, 10}}, 21, {"1:0:1", "6:0:2", "16:0:1", "21:0:2"}, 2},
      {"all disabled", {{false, 1, 5}, {false, 2, 10}, {false, 3, 1}}, 30, {}, 0},
      {"disabled ones skipped",
       {{false, 1, 5}, {true, 2, 3}, {false, 3, 1}, {true, 4, 2}},
       12,
       {"1:0:2", "4:0:4", "6:0:2", "9:0:4", "11:0:2"},
       3},
      {"empty list", {}, 5, {}, 0},
  };
  for (const Case& c : cases) {
    Records r;
    r[0].setCruiseOn(true);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const auto [on, preset, hold] = c.entries[i];
      r[0].setCruise(static_cast<int>(i), on, preset, hold);
    }
    // A zeroed state makes the first enabled entry due on the first tick, with no holding time
    // waited out before it.
    States s{};
    EXPECT_EQ(runCruise(r, s, 1, c.seconds), c.calls) << c.what;
    EXPECT_EQ(s[0].Index, c.indexAfter) << c.what;
  }
}

TEST(SpeedDomeCruise, ChannelsCruiseSideBySideWithinTheChannelCount) {
  Records r;
  for (int ch : {0, 2, 5}) {
    r[static_cast<std::size_t>(ch)].setCruiseOn(ch != 2);
    r[static_cast<std::size_t>(ch)].setCruise(0, true, 10 + ch, 2);
    r[static_cast<std::size_t>(ch)].setCruise(1, true, 20 + ch, 2);
  }
  States s{};
  // A count of 4 covers channels 0 to 3. Channel 0 calls 10, waits 2 seconds, calls 20, waits 2
  // and comes round to 10 again at tick 5.
  EXPECT_EQ(runCruise(r, s, 4, 5), (std::vector<std::string>{"1:0:10", "3:0:20", "5:0:10"}))
      << "channel 2 is off and channel 5 beyond the count";
  EXPECT_EQ(s[5].Elapsed, 0);

  // A list that fills the whole table: after the last entry the cruise starts over at 0.
  Records full;
  full[0].setCruiseOn(true);
  // With a holding time of 0 an entry is called on each tick, so tick t calls entry t - 1 and the
  // wrap comes at tick 367.
  for (int i = 0; i < TSpeedDomeRecord::kListLength; ++i) full[0].setCruise(i, true, i % 256, 0);
  States fs{};
  const auto calls = runCruise(full, fs, 1, TSpeedDomeRecord::kListLength + 2);
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(TSpeedDomeRecord::kListLength + 2));
  EXPECT_EQ(calls[365], "366:0:" + std::to_string(365 % 256));
  EXPECT_EQ(calls[366], "367:0:0");
  // A cruise state left outside the table by anything starts over rather than reading past it.
  fs[0].Index = 4000;
  // The tick that finds the bad index is spent on the reset and calls nothing.
  EXPECT_TRUE(CruiseTick(full, fs, 1).empty());
  EXPECT_EQ(fs[0].Index, 0);
}

}  // namespace
