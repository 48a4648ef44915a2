/*
 * Runs TWorkLog over real files in a scoped data root and compares the bytes left on disk. A log
 * is a row of 72-byte records whose last four bytes link the days: a day's first record, its head,
 * links the next day's head or holds -1 on the newest day, and later records link back to their
 * own head. Damage written before opening gets repaired by the constructor, while damage written
 * afterwards tests how the walks and the trim cope. The last test kills a trimming child process
 * to check what a crash leaves behind.
 */
#include "worklog/work_log.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <memory>

#include "platform/store.h"
#include "tests/support/test_support.h"
#include "tests/worklog/log_fixture.h"
#include "worklog/work_log_line.h"

namespace {

using wltest::Bytes;

const QDate kMarch5(2024, 3, 5);

// The date in the stamp decides which day the record joins. The seconds count from 08:00 and QTime
// wraps at midnight, so they cannot change that date.
TWorkLogRecord recordOn(QDate date, int second = 0, int code = 12) {
  TWorkLogRecord r;
  r.setStamp(wltest::stampOf(date, QTime(8, 0).addSecs(second)));
  r.setEventCode(code);
  return r;
}

class WorkLogTest : public ::testing::Test {
 protected:
  std::unique_ptr<TWorkLog> open() { return std::make_unique<TWorkLog>(); }
  // The bytes must be on disk before the constructor runs, because opening is when torn tails and
  // broken links are repaired.
  std::unique_ptr<TWorkLog> openOver(const Bytes& bytes) {
    wltest::writeFile(wltest::defaultLogFile(), bytes);
    return open();
  }
  Bytes fileBytes() { return wltest::readFile(wltest::defaultLogFile()); }
  std::filesystem::path tempFile() {
    return wltest::defaultLogFile().parent_path() / "WorkLog.tmp";
  }

  testsupport::ScopedDataRoot root_;
};

TEST_F(WorkLogTest, CreatesTheFolderAndAnEmptyLog) {
  auto log = open();
  EXPECT_TRUE(log->isOpen());
  EXPECT_EQ(log->fileName(), wltest::defaultLogFile());
  EXPECT_TRUE(std::filesystem::exists(wltest::defaultLogFile()));
  EXPECT_EQ(log->RecordCount(), 0);
  EXPECT_EQ(log->DayCount(), 0);
  EXPECT_EQ(log->dayHead(), -1);
  QStringList stamps{"stale"}, indexes{"stale"};
  log->ReadDayList(stamps, indexes);
  EXPECT_TRUE(stamps.isEmpty());
  EXPECT_TRUE(indexes.isEmpty());

  ASSERT_TRUE(log->AppendRecord(recordOn(kMarch5)));
  EXPECT_EQ(wltest::linkAt(fileBytes(), 0), -1);
  EXPECT_EQ(log->DayCount(), 1);
  EXPECT_EQ(log->dayHead(), 0);
}

TEST_F(WorkLogTest, ThreeRecordsThenNextDayChainTheDays) {
  auto log = open();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(log->AppendRecord(recordOn(kMarch5, i)));
  ASSERT_TRUE(log->AppendRecord(recordOn(kMarch5.addDays(1))));
  const Bytes bytes = fileBytes();
  ASSERT_EQ(bytes.size(), 4u * 72);
  // The head of the finished day is patched from -1 to 3 when the next day's first record arrives;
  // records 1 and 2 keep pointing at head 0.
  EXPECT_EQ(wltest::linkAt(bytes, 0), 3);
  EXPECT_EQ(wltest::linkAt(bytes, 1), 0);
  EXPECT_EQ(wltest::linkAt(bytes, 2), 0);
  EXPECT_EQ(wltest::linkAt(bytes, 3), -1);
  QStringList stamps, indexes;
  log->ReadDayList(stamps, indexes);
  EXPECT_EQ(indexes, QStringList({"0", "3"}));
  EXPECT_EQ(stamps, QStringList({"2024-03-05 08:00:00:000", "2024-03-06 08:00:00:000"}));
  EXPECT_EQ(log->DayCount(), 2);
}

TEST_F(WorkLogTest, AppendedLogsMatchTheChainByteForByte) {
  // Reopening between records must pick the current day up again from the last record.
  struct Case {
    std::vector<int> days;
    bool reopenEachRecord;
  };
  const Case cases[] = {
      {{1}, false}, {{1, 1, 1}, false}, {{5, 2, 7}, false}, {{5, 2, 7}, true}, {{1, 4}, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(wltest::defaultLogFile());
    std::vector<wltest::DayPlan> plan;
    for (std::size_t d = 0; d < c.days.size(); ++d) {
      // Days lie three apart, so the chain must accept gaps in the dates.
      plan.push_back({kMarch5.addDays(static_cast<int>(d) * 3), c.days[d], {}});
    }
    const Bytes expected = wltest::buildLog(plan);
    auto log = open();
    for (std::size_t i = 0; i < wltest::recordCount(expected); ++i) {
      TWorkLogRecord r = wltest::recordAt(expected, i);
      r.setLink(12345);  // the store sets the link
      ASSERT_TRUE(log->AppendRecord(r));
      // The new store is constructed before the assignment destroys the old one, so for a moment
      // both have the file open.
      if (c.reopenEachRecord) log = open();
    }
    log.reset();
    EXPECT_EQ(fileBytes(), expected)
        << "days " << c.days.size() << " reopen " << c.reopenEachRecord;
  }
}

TEST_F(WorkLogTest, DayWalksStopAtBrokenLinks) {
  // Links that lead backwards or past the end must end the walks, never loop. Opening repairs
  // such a chain, so the links break while the log is open (a disk error under a running
  // program).
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> links;  // (record, link) written over a 3-day log
    int days;
    QStringList indexes;
  };
  // The fixture: heads 0, 2, 4 (two records a day).
  const Case cases[] = {
      {"intact", {}, 3, {"0", "2", "4"}},     {"backward link", {{2, 1}}, 2, {"0"}},
      {"link to itself", {{2, 2}}, 2, {"0"}}, {"link past the end", {{2, 99}}, 2, {"0", "2"}},
      {"first link 0", {{0, 0}}, 0, {"0"}},   {"negative link", {{2, -7}}, 2, {"0", "2"}},
  };
  for (const auto& c : cases) {
    Bytes bytes = wltest::buildLog(wltest::consecutiveDays(kMarch5, 3, 2));
    auto log = openOver(bytes);
    for (const auto& [record, link] : c.links) platform::writeI32(bytes, record * 72 + 68, link);
    wltest::writeFile(wltest::defaultLogFile(), bytes);
    // The count and the list are separate walks and end differently on a broken chain. With record
    // 2 linking back to 1, the count is 2 but the list stops at head 0; with a first link of 0,
    // the count is 0 and the list still holds head 0.
    EXPECT_EQ(log->DayCount(), c.days) << c.what;
    QStringList stamps, indexes;
    log->ReadDayList(stamps, indexes);
    EXPECT_EQ(indexes, c.indexes) << c.what;
    EXPECT_EQ(stamps.size(), indexes.size());
  }
}

TEST_F(WorkLogTest, DayWalksReadOnlyTheHeads) {
  auto log = openOver(wltest::buildLog(wltest::consecutiveDays(kMarch5, 20, 500)));
  // Counted from a mark because opening reads records too. One read per head means 20 of the
  // 10,000 records.
  const auto before = log->recordReads();
  EXPECT_EQ(log->DayCount(), 20);
  EXPECT_EQ(log->recordReads() - before, 20u);
  QStringList stamps, indexes;
  log->ReadDayList(stamps, indexes);
  EXPECT_EQ(indexes.size(), 20);
  EXPECT_EQ(indexes.back(), "9500");
  EXPECT_EQ(log->recordReads() - before, 40u);
}

TEST_F(WorkLogTest, ReadRecordsFillsOnlyWhatTheFileHolds) {
  const Bytes bytes = wltest::buildLog(wltest::consecutiveDays(kMarch5, 1, 10));
  auto log = openOver(bytes);
  struct Case {
    int first;
    int count;
    int buffer;
    int expected;
  };
  const Case cases[] = {
      {0, 10, 10, 10}, {3, 4, 4, 4},  {8, 5, 5, 2},  // short read at the end
      {10, 1, 1, 0},   {-1, 2, 2, 0}, {0, 0, 1, 0},
      {0, 10, 3, 3},  // never more than the buffer holds
  };
  for (const auto& c : cases) {
    // Slots are prepared with the empty record, event code -100, so those ReadRecords leaves alone
    // can be told from those it fills. Five records requested from record 8 give two, records 8
    // and 9.
    std::vector<TWorkLogRecord> buffer(static_cast<std::size_t>(c.buffer), TWorkLogRecord::empty());
    EXPECT_EQ(log->ReadRecords(c.first, c.count, buffer), c.expected) << c.first << "+" << c.count;
    for (int i = 0; i < c.buffer; ++i) {
      if (i < c.expected) {
        EXPECT_EQ(buffer[i], wltest::recordAt(bytes, c.first + i));
      } else {
        EXPECT_EQ(buffer[i].eventCode(), TWorkLogRecord::kEmptyEventCode) << "left as prepared";
      }
    }
  }
}

TEST_F(WorkLogTest, TrimmingDropsTheOldestDayAndRebasesTheLinks) {
  // The newest record either is its day's head (link -1) or links the head (reduced by D).
  for (const int newestDayRecords : {1, 4}) {
    // All days start with 3 records, but the first is then given 7, so D, the number of records
    // dropped, is 7 and cannot be confused with a later day's length.
    auto plan = wltest::consecutiveDays(kMarch5, 31, 3);
    plan.front().records = 7;
    plan.back().records = newestDayRecords;
    const Bytes old = wltest::buildLog(plan);
    auto log = openOver(old);
    ASSERT_EQ(log->DayCount(), 31);
    ASSERT_TRUE(log->TrimOldestDay());

    const Bytes now = fileBytes();
    EXPECT_EQ(now, wltest::trimmedLog(old));
    ASSERT_EQ(wltest::recordCount(now), wltest::recordCount(old) - 7);
    EXPECT_EQ(wltest::recordAt(now, 0).serverAddress(), "d1r0") << "old record D is record 0";
    for (int k = 0; k < 30; ++k) {
      EXPECT_EQ(wltest::linkAt(now, 3 * k), k < 29 ? 3 * (k + 1) : -1) << "head " << k;
    }
    const std::size_t newest = wltest::recordCount(now) - 1;
    // The newest head was 7 + 29 x 3 = 94 in the old file and is 94 - 7 = 87 now. A -1 marks the
    // end of the chain and must not be reduced.
    EXPECT_EQ(wltest::linkAt(now, newest), newestDayRecords == 1 ? -1 : 87);
    EXPECT_TRUE(wltest::chainIsValid(now));
    EXPECT_FALSE(std::filesystem::exists(tempFile()));
    EXPECT_EQ(log->DayCount(), 30);
    EXPECT_EQ(log->dayHead(), 87);

    // The chain goes on from the trimmed file, on the newest day and on a new one.
    ASSERT_TRUE(log->AppendRecord(recordOn(plan.back().date, 100)));
    // The record before, 100 seconds past 08:00, still joined head 87; this one opens a new day
    // and brings the count back to 31.
    ASSERT_TRUE(log->AppendRecord(recordOn(plan.back().date.addDays(1))));
    EXPECT_TRUE(wltest::chainIsValid(fileBytes()));
    EXPECT_EQ(log->DayCount(), 31);
  }
}

TEST_F(WorkLogTest, NothingIsTrimmedWhenTrimmingCannotBeSound) {
  struct Case {
    const char* what;
    Bytes log;
    bool tempIsAFolder;
    bool brokenWhileOpen = false;  // opening would repair it
  };
  // Two days of 3 make records 0 to 5, so a link of 6 is the first one past the end. Trimming by
  // it would drop the whole log.
  Bytes firstLinkPastEnd = wltest::buildLog(wltest::consecutiveDays(kMarch5, 2, 3));
  platform::writeI32(firstLinkPastEnd, 68, 6);
  const Case cases[] = {
      {"a single day", wltest::buildLog(wltest::consecutiveDays(kMarch5, 1, 5)), false},
      {"an empty log", {}, false},
      {"a first link past the end", firstLinkPastEnd, false, true},
      {"no room for the copy", wltest::buildLog(wltest::consecutiveDays(kMarch5, 3, 2)), true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(tempFile());
    auto log = openOver(c.brokenWhileOpen ? wltest::buildLog(wltest::consecutiveDays(kMarch5, 2, 3))
                                          : c.log);
    if (c.brokenWhileOpen) wltest::writeFile(wltest::defaultLogFile(), c.log);
    // A folder with something in it cannot be removed or overwritten like a leftover file, so
    // creating the copy must fail.
    if (c.tempIsAFolder) std::filesystem::create_directories(tempFile() / "occupied");
    EXPECT_FALSE(log->TrimOldestDay()) << c.what;
    EXPECT_EQ(fileBytes(), c.log) << c.what;
    EXPECT_EQ(std::filesystem::exists(tempFile()), c.tempIsAFolder) << c.what;
    EXPECT_TRUE(log->isOpen());
  }
}

TEST_F(WorkLogTest, ATornTailIsCutBackAndTheChainGoesOn) {
  struct Case {
    const char* what;
    int tornBytes;
    QDate next;
  };
  const QDate lastDay = kMarch5.addDays(1);
  const Case cases[] = {
      {"same day as the last record", 30, lastDay},
      {"a new day", 71, lastDay.addDays(1)},
      {"a single stray byte", 1, lastDay},
  };
  for (const auto& c : cases) {
    const Bytes whole = wltest::buildLog(wltest::consecutiveDays(kMarch5, 2, 3));
    Bytes torn = whole;
    // Fewer than 72 extra bytes make no record: 432 + 30 = 462 bytes hold six whole records and a
    // rest of 30, which opening cuts off.
    torn.insert(torn.end(), static_cast<std::size_t>(c.tornBytes), 0xEE);
    auto log = openOver(torn);
    EXPECT_EQ(fileBytes(), whole) << c.what;
    EXPECT_EQ(log->RecordCount(), 6);
    EXPECT_EQ(log->dayHead(), 3);
    ASSERT_TRUE(log->AppendRecord(recordOn(c.next, 50)));
    const Bytes after = fileBytes();
    ASSERT_EQ(after.size(), 7u * 72) << c.what;
    EXPECT_TRUE(wltest::chainIsValid(after, true)) << c.what;
    EXPECT_EQ(log->DayCount(), c.next == lastDay ? 2 : 3);
  }
}

TEST_F(WorkLogTest, ANewestDayLeftOutOfTheChainIsLinkedAgain) {
  // An append that stopped after writing a new day's head but before linking the previous head.
  Bytes bytes = wltest::buildLog(wltest::consecutiveDays(kMarch5, 3, 2));
  // Heads 0 and 2 stay reachable, while head 4 is known only through record 5, the newest, which
  // links back to it.
  platform::writeI32(bytes, 2 * 72 + 68, -1);
  auto log = openOver(bytes);
  EXPECT_EQ(log->DayCount(), 3);
  EXPECT_TRUE(wltest::chainIsValid(fileBytes(), true));
}

TEST_F(WorkLogTest, ABrokenChainIsRebuiltFromTheStampsOnOpen) {
  // Each of these made today's records show under another day and stopped the day count (and
  // with it trimming) for good.
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> links;  // (record, link) written over a 3-day log
  };
  // The fixture: heads 0, 2, 4 (two records a day).
  const Case cases[] = {
      {"backward link", {{2, 1}}},
      {"link to itself", {{2, 2}}},
      {"link past the end", {{2, 99}}},
      {"first link 0", {{0, 0}}},
      {"negative link", {{2, -7}}},
      {"a head linking into its own day", {{0, 1}}},
      {"the newest record's link past the end", {{5, 1000}}},
      {"the newest record linking an old day", {{5, 2}}},
  };
  const Bytes intact = wltest::buildLog(wltest::consecutiveDays(kMarch5, 3, 2));
  // A range check alone would not catch them all: link 1 on head 0 and link 2 on record 5 both
  // name existing records, and it takes the stamps to show that the day is wrong.
  for (const auto& c : cases) {
    Bytes bytes = intact;
    for (const auto& [record, link] : c.links) platform::writeI32(bytes, record * 72 + 68, link);
    testing::internal::CaptureStderr();
    auto log = openOver(bytes);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fileBytes(), intact) << c.what;
    EXPECT_EQ(log->DayCount(), 3) << c.what;
    EXPECT_EQ(log->dayHead(), 4) << c.what;
    EXPECT_NE(said.find("rebuilt"), std::string::npos) << c.what << ": " << said;
    // Appending goes on from the repaired chain.
    ASSERT_TRUE(log->AppendRecord(recordOn(kMarch5.addDays(3))));
    EXPECT_TRUE(wltest::chainIsValid(fileBytes(), true)) << c.what;
  }
  // An intact log is left alone, and says nothing.
  testing::internal::CaptureStderr();
  auto log = openOver(intact);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fileBytes(), intact);
}

TEST_F(WorkLogTest, RebuildingALargeLogReadsItOnce) {
  // 40 days of 2,000 records: the repair is one pass, not a walk per record.
  Bytes bytes = wltest::buildLog(wltest::consecutiveDays(kMarch5, 40, 2000));
  const Bytes intact = bytes;
  platform::writeI32(bytes, 68, 5);  // the first head points into its own day
  testing::internal::CaptureStderr();
  auto log = openOver(bytes);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fileBytes(), intact);
  // 40 x 2,000 = 80,000 records read once, with 100 reads to spare for walking the heads. Checked
  // before DayCount, whose own walk adds to the counter.
  EXPECT_LE(log->recordReads(), 80000u + 100u);
  EXPECT_EQ(log->DayCount(), 40);
}

TEST_F(WorkLogTest, KeepDaysComeFromTheStore) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stored;
    int expected;
  };
  const Case cases[] = {
      {"missing", {}, 30},
      {"stored", {45}, 45},
      {"the longest the viewer offers", {90}, 90},
      {"zero would cut the log to one day", {0}, 30},
      {"below the viewer's range", {9}, 30},
      {"too large a value", {45, 0}, 30},
  };
  auto& store = platform::store();
  for (const auto& c : cases) {
    store.deleteKey(platform::kLocalMachine, "SOFTWARE\\VORLX");
    if (!c.stored.empty()) {
      store.writeBinary(platform::kLocalMachine, "SOFTWARE\\VORLX\\WorkLog", "WorkLog",
                        c.stored.data(), static_cast<int>(c.stored.size()));
    }
    // The value is read when a log opens, hence a new log per case. It has to be a single byte in
    // range; {45, 0} is refused for its length although its first byte alone would do.
    EXPECT_EQ(open()->FKeepDays, c.expected) << c.what;
  }
  auto log = open();
  log->FKeepDays = 61;
  ASSERT_TRUE(log->SaveKeepDays());
  std::uint8_t value[2] = {};
  EXPECT_EQ(
      store.readBinary(platform::kLocalMachine, "software\\vorlx\\worklog", "WorkLog", value, 2),
      1);
  EXPECT_EQ(value[0], 61);
  EXPECT_EQ(open()->FKeepDays, 61);
}

// A trim killed at each of its steps, the way a crash would stop it, must leave either the old
// log or the trimmed one, each with a whole chain, and a store that opens and trims again.
struct FaultCase {
  const char* step;
  bool trimmedAfterwards;  // once the copy has replaced the log
};

class WorkLogTrimFaultTest : public WorkLogTest, public ::testing::WithParamInterface<FaultCase> {};

// A forked child trims the log and, from the hook at the chosen step, reports through a pipe and
// then sleeps. The parent kills it there and examines what is on disk, so the crash lands on an
// exact step without relying on timing.
TEST_P(WorkLogTrimFaultTest, AKilledTrimLeavesTheOldOrTheTrimmedLog) {
  const std::string step = GetParam().step;
  // Large enough for the copy to take two blocks.
  auto plan = wltest::consecutiveDays(kMarch5, 4, 3000);
  plan.front().records = 100;
  const Bytes old = wltest::buildLog(plan);
  const Bytes trimmed = wltest::trimmedLog(old);
  // Three days of 3000 records remain, 9000 x 72 = 648,000 bytes, which has to exceed one block so
  // that a kill at the first block leaves a partial copy.
  ASSERT_GT(trimmed.size(), TWorkLog::kCopyBlockBytes);
  auto log = openOver(old);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    log->setTrimHook([&](std::string_view reached) {
      if (reached != step) return;
      const char ready = 1;
      [[maybe_unused]] const auto n = write(pipeFds[1], &ready, 1);
      for (;;) pause();
    });
    log->TrimOldestDay();
    // _exit skips destructors and the test framework's teardown, which belong to the parent and
    // could act on the files it still examines.
    _exit(3);  // the step was never reached
  }
  // With the parent's write end open, a child that exits early would not end the pipe and the poll
  // would wait its full 20 seconds. Once it is closed, the read returns 0 and reached is false.
  close(pipeFds[1]);
  pollfd pfd{pipeFds[0], POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 20000), 1);
  char ready = 0;
  const bool reached = read(pipeFds[0], &ready, 1) == 1;
  close(pipeFds[0]);
  // SIGKILL cannot be caught, so no destructor or cleanup in the child runs, as in a crash.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(reached) << "the child never reached " << step;
  EXPECT_TRUE(WIFSIGNALED(status));
  log.reset();

  const Bytes after = fileBytes();
  const bool isOld = after == old;
  const bool isTrimmed = after == trimmed;
  EXPECT_TRUE(isOld || isTrimmed) << "step " << step << ": " << after.size() << " bytes";
  EXPECT_EQ(isTrimmed, GetParam().trimmedAfterwards) << step;
  EXPECT_TRUE(wltest::chainIsValid(after));
  auto reopened = open();
  EXPECT_EQ(reopened->DayCount(), isTrimmed ? 3 : 4);
  // A child killed before the replacement can leave its partial copy behind; the next trim has to
  // succeed despite it and leave none.
  ASSERT_TRUE(reopened->TrimOldestDay());
  EXPECT_EQ(reopened->DayCount(), isTrimmed ? 2 : 3);
  EXPECT_TRUE(wltest::chainIsValid(fileBytes()));
  EXPECT_FALSE(std::filesystem::exists(tempFile()));
}

// The expected outcome changes at replaced, the step where the copy takes the log's place. The
// step also becomes part of the test's name, so it may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, WorkLogTrimFaultTest,
                         ::testing::Values(FaultCase{"created", false}, FaultCase{"block", false},
                                           FaultCase{"patched", false}, FaultCase{"synced", false},
                                           FaultCase{"replaced", true},
                                           FaultCase{"reopened", true}),
                         [](const auto& info) { return std::string(info.param.step); });

}  // namespace
