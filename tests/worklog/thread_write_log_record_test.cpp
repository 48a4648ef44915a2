/*
 * Runs the background writer against a real log file and checks what reaches the disk. Lines enter
 * through AddLine or appendWorkLog, wait in the writer's queue, and are parsed and appended to the
 * TWorkLog one by one; when the queue is empty the writer makes an idle pass, which may trim a
 * day. The tests synchronise on pendingLines, RecordCount or the running total of idlePasses, then
 * read the file back with the wltest helpers. The log must exist before the writer and outlive it.
 */
#include "worklog/thread_write_log_record.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/oledate.h"
#include "tests/support/test_support.h"
#include "tests/worklog/log_fixture.h"
#include "worklog/append_work_log.h"
#include "worklog/work_log.h"
#include "worklog/work_log_line.h"

namespace {

using namespace std::chrono_literals;
using wltest::Bytes;

const QDate kMarch5(2024, 3, 5);

std::string lineOn(QDate date, int second, std::string_view server, int code = 12) {
  return workLogLine(QDateTime(date, QTime(9, 0).addSecs(second)), code, 0, 0, -1, server, "", "");
}

class WriterTest : public ::testing::Test {
 protected:
  // The file is written before TWorkLog is constructed, so the log opens with exactly these bytes.
  // By default it starts empty.
  void openLog(const Bytes& bytes = {}) {
    wltest::writeFile(wltest::defaultLogFile(), bytes);
    log_ = std::make_unique<TWorkLog>();
  }
  Bytes fileBytes() { return wltest::readFile(wltest::defaultLogFile()); }
  // n is the total since the writer started, not a number of further passes.
  bool waitForIdlePasses(std::uint64_t n) {
    return testsupport::waitUntil([&] { return writer_->idlePasses() >= n; });
  }

  // Destroyed in reverse order: the writer first, then the log it points to, then the data root
  // holding the file.
  testsupport::ScopedDataRoot root_;
  std::unique_ptr<TWorkLog> log_;
  std::unique_ptr<TThreadWriteLogRecord> writer_;
};

TEST_F(WriterTest, The201stPendingLineIsLostAndTheOthersAreWrittenInOrder) {
  openLog();
  writer_ = std::make_unique<TThreadWriteLogRecord>(log_.get(), 1ms);
  // Everything is queued before Start, so nothing drains the queue meanwhile: i = 0 to 199 fill it
  // and i = 200 is refused.
  for (int i = 0; i < 201; ++i) writer_->AddLine(lineOn(kMarch5, i, "line" + std::to_string(i)));
  EXPECT_EQ(writer_->pendingLines(), 200);
  writer_->Start();
  ASSERT_TRUE(waitForIdlePasses(1));
  const Bytes bytes = fileBytes();
  ASSERT_EQ(wltest::recordCount(bytes), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(wltest::recordAt(bytes, i).serverAddress(), "line" + std::to_string(i));
  }
  EXPECT_TRUE(wltest::chainIsValid(bytes, true));
}

TEST_F(WriterTest, UnparsableLinesAreDroppedAndTheWriterGoesOn) {
  openLog();
  writer_ = std::make_unique<TThreadWriteLogRecord>(log_.get(), 1ms);
  writer_->Start();
  // The bad lines are plain text, a code that is no number, and too few fields. They stand between
  // two good ones, so finding "c" shows the writer carried on.
  const std::string lines[] = {
      lineOn(kMarch5, 0, "a"),
      "not a line",
      "2024-03-05 09:00:01;x;0;0;0;b;;;",
      "2024-03-05 09:00:02;12;0;0",
      lineOn(kMarch5, 3, "c"),
  };
  for (const auto& l : lines) writer_->AddLine(l);
  ASSERT_TRUE(testsupport::waitUntil([&] { return writer_->pendingLines() == 0; }));
  const Bytes bytes = fileBytes();
  ASSERT_EQ(wltest::recordCount(bytes), 2u);
  EXPECT_EQ(wltest::recordAt(bytes, 0).serverAddress(), "a");
  EXPECT_EQ(wltest::recordAt(bytes, 1).serverAddress(), "c");
}

TEST_F(WriterTest, EachIdlePassTrimsAtMostOneDayAndNoneWhileTheViewerIsOpen) {
  const auto plan = wltest::consecutiveDays(kMarch5, 33, 2);
  openLog(wltest::buildLog(plan));
  writer_ = std::make_unique<TThreadWriteLogRecord>(log_.get(), 1ms);
  // Set before Start, or the first idle pass could already trim.
  log_->FViewerOpen = true;
  writer_->Start();
  ASSERT_TRUE(waitForIdlePasses(1));
  EXPECT_EQ(log_->DayCount(), 33) << "no trim while the viewer is open";

  log_->FViewerOpen = false;
  const QDate newest = plan.back().date;
  // Each added line leads to one more idle pass. It carries the newest date, so it adds no day,
  // and the count goes 32, 31, 30 and then stays at 30.
  for (int pass = 2; pass <= 5; ++pass) {
    writer_->AddLine(lineOn(newest, pass, "x"));
    ASSERT_TRUE(waitForIdlePasses(static_cast<std::uint64_t>(pass)));
    EXPECT_EQ(log_->DayCount(), std::max(30, 34 - pass)) << "after idle pass " << pass;
  }
  EXPECT_TRUE(wltest::chainIsValid(fileBytes()));
  // Three of the 33 days are gone, so the log now begins with the first record of the fourth.
  EXPECT_EQ(wltest::recordAt(fileBytes(), 0).stamp(), wltest::stampOf(plan[3].date, QTime(8, 0)));
}

TEST_F(WriterTest, StoppingDropsQueuedLinesAndLeavesAWholeLog) {
  openLog(wltest::buildLog(wltest::consecutiveDays(kMarch5, 2, 3)));
  // The 20 ms pause makes 50 lines take about a second, long enough to stop the writer midway.
  writer_ = std::make_unique<TThreadWriteLogRecord>(log_.get(), 20ms);
  for (int i = 0; i < 50; ++i) writer_->AddLine(lineOn(kMarch5.addDays(2 + i / 10), i, "q"));
  writer_->Start();
  // The log starts with 6 records, so 8 means two queued lines have been written and many still
  // wait.
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_->RecordCount() >= 8; }));
  writer_->Stop();
  EXPECT_EQ(writer_->pendingLines(), 0);
  const int written = log_->RecordCount();
  EXPECT_LT(written, 6 + 50);
  EXPECT_TRUE(wltest::chainIsValid(fileBytes(), true));
  // A line added after Stop must leave no trace, and a second Stop must do no harm.
  writer_->AddLine(lineOn(kMarch5.addDays(9), 0, "late"));
  writer_->Stop();
  EXPECT_EQ(log_->RecordCount(), written);
}

TEST_F(WriterTest, AppendWorkLogReachesOnlyARunningWriter) {
  openLog();
  appendWorkLog(0);  // no writer yet: nothing happens
  writer_ = std::make_unique<TThreadWriteLogRecord>(log_.get(), 1ms);
  appendWorkLog(0);  // created, not started
  // Checked before Start, while a queued line would still be waiting to be seen.
  EXPECT_EQ(writer_->pendingLines(), 0);
  writer_->Start();
  // Rounded down to a whole second because a log line carries no fraction; the stamp may lie up to
  // a second before the current time. The 1e-3 below allows for floating-point rounding.
  const double before = std::floor(platform::toOleDate(QDateTime::currentDateTime()) * 86400);
  appendWorkLog(0);
  appendWorkLog(14, 3, 7, -1, "192.168.100.200:50000x", "", "");
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_->RecordCount() == 2; }));
  const double after = platform::toOleDate(QDateTime::currentDateTime()) * 86400;
  const Bytes bytes = fileBytes();
  const TWorkLogRecord start = wltest::recordAt(bytes, 0);
  EXPECT_EQ(start.eventCode(), 0);
  // The numbers left out of the call are stored as -1, byte 0xFF, and the texts as empty, with a
  // zero first byte.
  EXPECT_EQ(start.bytes()[9], 0xFF);
  EXPECT_EQ(start.bytes()[10], 0xFF);
  EXPECT_EQ(start.bytes()[11], 0xFF);
  EXPECT_EQ(start.bytes()[12], 0);
  EXPECT_EQ(start.bytes()[33], 0);
  EXPECT_EQ(start.bytes()[54], 0);
  EXPECT_GE(start.stamp() * 86400, before - 1e-3);
  EXPECT_LE(start.stamp() * 86400, after + 1e-3);
  const TWorkLogRecord failed = wltest::recordAt(bytes, 1);
  EXPECT_EQ(failed.eventCode(), 14);
  EXPECT_EQ(failed.clientChannel(), 3);
  EXPECT_EQ(failed.serverChannel(), 7);
  // The text field keeps 20 characters, so the last two of the 22 passed in are cut off.
  EXPECT_EQ(failed.serverAddress(), "192.168.100.200:5000");

  writer_->Stop();
  appendWorkLog(0);  // stopped: nothing happens
  EXPECT_EQ(writer_->pendingLines(), 0);
}

TEST_F(WriterTest, LinesFromManyThreadsAllArriveInEachThreadsOrder) {
  openLog();
  writer_ = std::make_unique<TThreadWriteLogRecord>(log_.get(), 0ms);
  writer_->Start();
  constexpr int kThreads = 4;
  constexpr int kLines = 50;  // 200 in all: the queue can hold every one
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // The thread number and the line number travel in the two channel fields, which lets the
        // check below sort out who wrote what.
        appendWorkLog(12, t, i, -1, "t" + std::to_string(t) + "-" + std::to_string(i));
      }
    });
  }
  for (auto& p : producers) p.join();
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_->RecordCount() == kThreads * kLines; }));
  const Bytes bytes = fileBytes();
  // Next line number expected from each thread. Threads may interleave freely, but within one
  // thread no line may be missing, doubled or out of order.
  int next[kThreads] = {};
  for (std::size_t i = 0; i < wltest::recordCount(bytes); ++i) {
    const TWorkLogRecord r = wltest::recordAt(bytes, i);
    const int t = r.clientChannel();
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(r.serverChannel(), next[t]++);
  }
}

TEST_F(WriterTest, TheWriterPausesAfterEachRecord) {
  openLog();
  // No pause is passed, so this measures the default.
  writer_ = std::make_unique<TThreadWriteLogRecord>(log_.get());
  for (int i = 0; i < 5; ++i) writer_->AddLine(lineOn(kMarch5, i, "p"));
  // Taken before Start, so the measured time can only be longer than the writer's own.
  const auto start = std::chrono::steady_clock::now();
  writer_->Start();
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_->RecordCount() == 5; }));
  // Four pauses of 50 ms come before the fifth record; only the lower bound is certain.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

}  // namespace
