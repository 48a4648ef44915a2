// worklog_bench [folder]: times the work-log store on the disk that holds `folder` (default: a
// fresh folder under $TMPDIR or /tmp) and prints a Markdown section for docs/performance.md.
//
//   1. AppendRecord of 100,000 parsed records (10 days of 10,000), without the writer's pacing.
//   2. DayCount and ReadDayList on a log of 365 days x 3,000 records (78.8 MB), with the number
//      of records each reads.
//   3. TrimOldestDay on that log against a plain copy of the same bytes in the same folder
//      (512,000-byte blocks, then fsync, as the trim does).
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/data_root.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/records.h"
#include "worklog/work_log.h"
#include "worklog/work_log_line.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in run order. It needs at
// least one sample; the 21 walks give index 10 and the 5 trims index 2, both true middles.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The DOS path is mapped under the data root, so setDataRoot must have run before the first call.
std::filesystem::path logFile() {
  return *platform::mapDosPath("C:\\Kestrova\\WorkLog\\WorkLog.Log");
}

// A log of `days` x `perDay` records with its chain, written in one go.
void writeLog(int days, int perDay) {
  const auto file = logFile();
  std::filesystem::create_directories(file.parent_path());
  auto out = platform::LogFile::open(file, platform::LogFile::Mode::kCreateTruncate);
  // One buffer holds a whole day and is reused for each: every record slot is overwritten on each
  // pass, so nothing of the day before remains.
  std::vector<std::uint8_t> day(static_cast<std::size_t>(perDay) * TWorkLogRecord::kSize);
  const QDate first(2023, 1, 1);
  for (int d = 0; d < days; ++d) {
    // Record index of the day's first record; with 3,000 a day, day 2 starts at record 6,000.
    const int head = d * perDay;
    for (int i = 0; i < perDay; ++i) {
      // Steps of 28 s keep a 3,000-record day inside its date: the last one falls 2,999 x 28 =
      // 83,972 s after midnight, at 23:19:32. A much larger perDay would wrap past midnight, since
      // QTime holds no date.
      TWorkLogRecord r =
          *parseWorkLogLine(workLogLine(QDateTime(first.addDays(d), QTime(0, 0).addSecs(i * 28)),
                                        12 + i % 6, i % 49, i % 16, -1, "192.168.1.20", "", ""));
      // The chain: a day's first record links to the next day's first, or to -1 on the last day,
      // and every other record links back to its own day's head. With 3,000 a day, record 0 holds
      // 3000, records 1 to 2999 hold 0, and record 3000 holds 6000.
      r.setLink(i == 0 ? (d + 1 < days ? head + perDay : -1) : head);
      std::copy(r.bytes().begin(), r.bytes().end(), day.begin() + i * TWorkLogRecord::kSize);
    }
    // The link values are record indexes, while the file is addressed in bytes, hence the
    // multiplication. It is widened to 64 bits first so that a long log cannot overflow int.
    out.writeAt(static_cast<std::int64_t>(head) * TWorkLogRecord::kSize, day.data(), day.size());
  }
  out.sync();
}

// What any program must do to put these bytes in a second file durably.
double plainCopyMs(const std::filesystem::path& from, const std::filesystem::path& to, bool sync) {
  const auto start = Clock::now();
  auto in = platform::LogFile::open(from, platform::LogFile::Mode::kReadWrite);
  auto out = platform::LogFile::open(to, platform::LogFile::Mode::kCreateTruncate);
  // The block size comes from the store itself, so the copy and the trim move data in equal
  // pieces.
  std::vector<std::uint8_t> block(TWorkLog::kCopyBlockBytes);
  // The offset advances by what was really read, so a short last block is written at its true
  // length. A result of zero or less ends the loop.
  for (std::int64_t at = 0;;) {
    const std::int64_t got = in.readAt(at, block.data(), block.size());
    if (got <= 0) break;
    out.writeAt(at, block.data(), static_cast<std::size_t>(got));
    at += got;
  }
  if (sync) out.sync();
  // Closing belongs to the measured time; removing the copy comes after the clock is read and does
  // not.
  out.close();
  const double ms = msSince(start);
  std::filesystem::remove(to);
  return ms;
}

}  // namespace

// Returns 1 at once when a count differs from what was written, so no figures are printed for a
// store that gave wrong answers. The sections run in order: the trims work on the log that the
// walks have just read.
int main(int argc, char** argv) {
  std::filesystem::path folder;
  bool check = false;
  // Any argument other than --check is taken as the folder, and the last one given wins.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else {
      folder = argv[i];
    }
  }
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X characters in place, so the pattern needs a writable string of its
    // own.
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/worklog-bench-XXXXXX";
    folder = mkdtemp(pattern.data());
  }
  std::filesystem::create_directories(folder);
  platform::setDataRoot(folder);

  // 1. Appending.
  std::filesystem::remove(logFile());
  double appendMs = 0;
  {
    TWorkLog log;
    // The records are parsed before the clock starts, so the time covers AppendRecord alone.
    std::vector<TWorkLogRecord> records;
    const QDate first(2024, 1, 1);
    for (int i = 0; i < 100000; ++i) {
      // i / 10000 picks the day and i % 10000 the time within it, 8 s apart. Record 25,000 is on
      // day 2 at 5,000 x 8 = 40,000 s, or 11:06:40, and the last of a day is at 22:13:12, so dates
      // never run backwards.
      records.push_back(*parseWorkLogLine(
          workLogLine(QDateTime(first.addDays(i / 10000), QTime(0, 0).addSecs((i % 10000) * 8)), 12,
                      i % 49, i % 16, -1, "192.168.1.20", "", "")));
    }
    const auto start = Clock::now();
    for (const auto& r : records) log.AppendRecord(r);
    appendMs = msSince(start);
    if (log.RecordCount() != 100000 || log.DayCount() != 10) return 1;
  }
  const auto parseStart = Clock::now();
  int parsed = 0;
  for (int i = 0; i < 100000; ++i) {
    // Summing has_value uses each result and lets the check below prove that all 100,000 lines
    // parsed.
    parsed += parseWorkLogLine("2024-03-05 08:00:00;12;3;0;-1;192.168.1.20;;;").has_value();
  }
  const double parseMs = msSince(parseStart);
  if (parsed != 100000) return 1;

  // 2. Walking the day heads.
  writeLog(365, 3000);
  const double logMb = static_cast<double>(std::filesystem::file_size(logFile())) / 1e6;
  std::vector<double> countMs, listMs;
  std::uint64_t countReads = 0, listReads = 0;
  int days = 0;
  {
    TWorkLog log;
    for (int run = 0; run < 21; ++run) {
      // The store's read counter keeps running, so each call's cost is the difference around it.
      // The last run's figure is the one printed.
      auto before = log.recordReads();
      auto start = Clock::now();
      days = log.DayCount();
      countMs.push_back(msSince(start));
      countReads = log.recordReads() - before;
      QStringList stamps, indexes;
      // Both the counter and the clock are taken afresh, so DayCount's work is not charged to
      // ReadDayList.
      before = log.recordReads();
      start = Clock::now();
      log.ReadDayList(stamps, indexes);
      listMs.push_back(msSince(start));
      listReads = log.recordReads() - before;
      if (indexes.size() != 365) return 1;
    }
  }
  if (days != 365) return 1;

  // 3. Trimming against a plain copy, alternating so both see the same disk state.
  std::vector<double> trimMbPerS, copyMbPerS, copyNoSyncMbPerS;
  {
    TWorkLog log;
    for (int run = 0; run < 5; ++run) {
      // Read again in each run, because every trim shortens the log by one day.
      const auto before = std::filesystem::file_size(logFile());
      // The trim's rate counts only the bytes that remain, the log less one day of 3,000 records.
      // The copies are rated on the full size, so each rate is for the bytes that were written.
      const double kept = static_cast<double>(before - 3000 * TWorkLogRecord::kSize) / 1e6;
      const double copyMs = plainCopyMs(logFile(), folder / "copy.bin", true);
      const double copyNoSyncMs = plainCopyMs(logFile(), folder / "copy.bin", false);
      const auto start = Clock::now();
      if (!log.TrimOldestDay()) return 1;
      const double trimMs = msSince(start);
      trimMbPerS.push_back(kept / (trimMs / 1000));
      copyMbPerS.push_back(static_cast<double>(before) / 1e6 / (copyMs / 1000));
      copyNoSyncMbPerS.push_back(static_cast<double>(before) / 1e6 / (copyNoSyncMs / 1000));
    }
    // Five trims of one day each leave 365 - 5 = 360.
    if (log.DayCount() != 360) return 1;
  }
  std::filesystem::remove_all(folder / "drives");

  const double trim = median(trimMbPerS), copy = median(copyMbPerS);
  std::printf("## Work log store (`bench/worklog`)\n\n");
  std::printf(
      "Command: `build/bench/worklog/worklog_bench [folder]` (RelWithDebInfo; the log and "
      "the copies live in `folder`, default a new folder in `$TMPDIR` or `/tmp`).\n\n");
  std::printf("| Measure | Result |\n|---|---|\n");
  std::printf("| `AppendRecord`, 100,000 records over 10 days | %.0f ms, %.1f us a record |\n",
              appendMs, appendMs * 1000 / 100000);
  std::printf("| parsing a record line | %.2f us a line |\n", parseMs * 1000 / 100000);
  std::printf("| `DayCount`, 365 days x 3,000 records (%.1f MB) | %.3f ms, %llu records read |\n",
              logMb, median(countMs), static_cast<unsigned long long>(countReads));
  std::printf("| `ReadDayList`, same log | %.3f ms, %llu records read |\n", median(listMs),
              static_cast<unsigned long long>(listReads));
  std::printf("| `TrimOldestDay`, same log (copy, patch, fsync, rename) | %.0f MB/s |\n", trim);
  std::printf("| plain copy of the log in 512,000-byte blocks + fsync | %.0f MB/s |\n", copy);
  std::printf("| plain copy without fsync (page cache only) | %.0f MB/s |\n",
              median(copyNoSyncMbPerS));
  // Rates are the inverse of times, so copy over trim gives trim time over copy time per byte: a
  // copy at 900 MB/s and a trim at 600 MB/s give 1.50.
  std::printf("| trim time / copy time (target at most 1.5) | %.2f |\n\n", copy / trim);
  std::printf(
      "Medians of 21 walks and 5 trims; the log is in the page cache (written just "
      "before), so the walks measure the store's own cost, not the disk's.\n");
  const bool pass = copy / trim <= 1.5;
  std::printf("\n| target | ratio | limit | result |\n|---|---|---|---|\n");
  std::printf("| trim time / synced copy time | %.2f | at most 1.5 | %s |\n", copy / trim,
              pass ? "PASS" : "FAIL");
  // A missed target changes the exit code only under --check; without it the result is just
  // printed.
  return check && !pass ? 1 : 0;
}
