// WorkLog.Log is read back from disk at every start; any content must open, walk, read, append
// and trim without reading out of bounds, looping, or leaving a file of partial records.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/data_root.h"
#include "platform/drives.h"
#include "worklog/work_log.h"
#include "worklog/work_log_line.h"

namespace {

// Sets up a temporary data root on the first call and returns the same path afterwards, so all
// inputs in one process reuse one file.
std::filesystem::path logFile() {
  static const std::filesystem::path file = [] {
    // A writable array, because mkdtemp fills in the X characters in place.
    char pattern[] = "/tmp/kestrova-worklog-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) std::abort();
    platform::setDataRoot(dir);
    // Static because atexit takes a plain function, so the lambda cannot capture the path.
    static const std::filesystem::path root = dir;
    std::atexit([] {
      platform::resetDataRoot();
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    return *platform::mapDosPath("C:\\Kestrova\\WorkLog\\WorkLog.Log");
  }();
  return file;
}

// Aborts in every build type, which the fuzzer reports as a crash.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = logFile();
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TWorkLog log;
  // Opening has to cut off a partial record: 100 input bytes may not stay 100.
  check(std::filesystem::file_size(file) % TWorkLogRecord::kSize == 0);
  const int records = log.RecordCount();
  const int days = log.DayCount();
  // Each day has at least one record.
  check(days >= 0 && days <= records);
  QStringList stamps, indexes;
  log.ReadDayList(stamps, indexes);
  check(stamps.size() == indexes.size() && indexes.size() <= records);
  for (const QString& index : indexes) {
    std::vector<TWorkLogRecord> page(200, TWorkLogRecord::empty());
    check(log.ReadRecords(index.toInt(), 200, page) <= 200);
  }
  // Two lines share a date and the third starts another, covering both an ordinary record and a
  // new head.
  for (const char* line : {"2024-03-05 08:00:00;0;-1;-1;-1;;;;", "2024-03-05 09:00:00;1;0;0;0;;;;",
                           "2024-03-06 08:00:00;2;0;0;0;;;;"}) {
    log.AppendRecord(*parseWorkLogLine(line));
  }
  const auto before = std::filesystem::file_size(file);
  log.TrimOldestDay();
  check(std::filesystem::file_size(file) % TWorkLogRecord::kSize == 0);
  check(std::filesystem::file_size(file) <= before);
  // The result is ignored; walking the chain left by the trim just has to end.
  log.DayCount();
  return 0;
}
