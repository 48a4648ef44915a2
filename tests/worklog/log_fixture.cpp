/*
 * Builds work logs as raw bytes and checks or trims such bytes by rules of its own, giving tests
 * an expected result that does not come from the store. A log is a run of 72-byte records whose
 * last 4 bytes, at offset 68, are the link. buildLog sets the links, headsByDate finds day
 * boundaries from the stamps alone, and chainIsValid and trimmedLog compare or rewrite links
 * against those boundaries. readFile and writeFile move the bytes to and from disk.
 */
#include "tests/worklog/log_fixture.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/drives.h"
#include "platform/oledate.h"

namespace wltest {

// Leaves code empty, so buildLog gives these records event code 12.
std::vector<DayPlan> consecutiveDays(QDate first, int days, int records) {
  std::vector<DayPlan> out;
  for (int d = 0; d < days; ++d) out.push_back({first.addDays(d), records, {}});
  return out;
}

double stampOf(QDate date, QTime time) {
  // UTC has no daylight saving jumps, so any date and time maps to exactly one stamp.
  return platform::toOleDate(QDateTime(date, time, Qt::UTC));
}

// Each day needs at least one record, or its head index would name a record of another day.
Bytes buildLog(const std::vector<DayPlan>& days) {
  Bytes out;
  std::vector<std::size_t> heads;
  for (std::size_t d = 0; d < days.size(); ++d) {
    const std::size_t head = out.size() / TWorkLogRecord::kSize;
    // A head's link is known only when the next day begins, so it is patched then. With days of 2,
    // 3 and 1 records, starting day two writes 2 at byte 68, and starting day three writes 5 at 2
    // * 72 + 68 = 212.
    if (!heads.empty()) platform::writeI32(out, heads.back() * 72 + 68, static_cast<int>(head));
    heads.push_back(head);
    for (int i = 0; i < days[d].records; ++i) {
      TWorkLogRecord r;
      r.setStamp(stampOf(days[d].date, QTime(8, 0).addSecs(i)));
      r.setEventCode(days[d].code ? days[d].code(i) : 12);
      r.setClientChannel(i % 49);
      r.setServerChannel(i % 16);
      r.setAlarmPoint(-1);
      r.setServerAddressGbk("d" + std::to_string(d) + "r" + std::to_string(i));
      // A head starts as -1 and keeps that only if no later day overwrites it.
      r.setLink(i == 0 ? -1 : static_cast<std::int32_t>(head));
      out.insert(out.end(), r.bytes().begin(), r.bytes().end());
    }
  }
  return out;
}

std::size_t recordCount(const Bytes& log) {
  return log.size() / TWorkLogRecord::kSize;
}

// The index is not checked here; it must be below recordCount.
TWorkLogRecord recordAt(const Bytes& log, std::size_t index) {
  return TWorkLogRecord::fromBytes(
      platform::ConstBytes(log).subspan(index * TWorkLogRecord::kSize, TWorkLogRecord::kSize));
}

std::int32_t linkAt(const Bytes& log, std::size_t index) {
  return recordAt(log, index).link();
}

std::vector<std::int32_t> headsByDate(const Bytes& log) {
  std::vector<std::int32_t> heads;
  double previous = NAN;
  for (std::size_t i = 0; i < recordCount(log); ++i) {
    // The whole part of an OLE date is the day and the fraction the time: 45356.33 on 2024-03-05
    // becomes 45356.
    const double day = std::trunc(recordAt(log, i).stamp());
    if (i == 0 || day != previous) heads.push_back(static_cast<std::int32_t>(i));
    previous = day;
  }
  return heads;
}

// An empty log passes. Heads are taken from the stamps, so a wrong link cannot hide itself by
// moving a boundary.
testing::AssertionResult chainIsValid(const Bytes& log, bool allRecords) {
  if (log.size() % TWorkLogRecord::kSize != 0) {
    return testing::AssertionFailure() << "length " << log.size() << " is not whole records";
  }
  const std::size_t n = recordCount(log);
  if (n == 0) return testing::AssertionSuccess();
  const auto heads = headsByDate(log);
  for (std::size_t k = 0; k < heads.size(); ++k) {
    const std::int32_t expected = k + 1 < heads.size() ? heads[k + 1] : -1;
    if (linkAt(log, heads[k]) != expected) {
      return testing::AssertionFailure() << "head " << heads[k] << " links "
                                         << linkAt(log, heads[k]) << ", expected " << expected;
    }
  }
  std::size_t head = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const bool isHead = std::find(heads.begin(), heads.end(), static_cast<int>(i)) != heads.end();
    if (isHead) {
      head = i;
      continue;
    }
    if ((allRecords || i + 1 == n) && linkAt(log, i) != static_cast<std::int32_t>(head)) {
      return testing::AssertionFailure()
             << "record " << i << " links " << linkAt(log, i) << ", its head is " << head;
    }
  }
  return testing::AssertionSuccess();
}

// A log with fewer than two days comes back unchanged.
Bytes trimmedLog(const Bytes& log) {
  const auto heads = headsByDate(log);
  if (heads.size() < 2) return log;
  const std::int32_t d = heads[1];
  Bytes out(log.begin() + d * TWorkLogRecord::kSize, log.end());
  for (std::size_t k = 1; k < heads.size(); ++k) {
    // With heads 0, 2 and 4, d is 2: the link 4 at byte 68 becomes 2, and the -1 at byte 212
    // stays.
    const std::size_t at = static_cast<std::size_t>(heads[k] - d) * 72 + 68;
    const std::int32_t link = platform::readI32(out, at);
    if (link >= 0) platform::writeI32(out, at, link - d);
  }
  const std::size_t last = recordCount(out) - 1;
  const std::int32_t lastLink = linkAt(out, last);
  const bool lastIsHead =
      std::find(heads.begin(), heads.end(), static_cast<std::int32_t>(last) + d) != heads.end();
  // The loop above has already dealt with a last record that is a head. Other ordinary records
  // keep their old links.
  if (!lastIsHead && lastLink > 0) platform::writeI32(out, last * 72 + 68, lastLink - d);
  return out;
}

Bytes readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& file, const Bytes& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path defaultLogFile() {
  return *platform::mapDosPath("C:\\Kestrova\\WorkLog\\WorkLog.Log");
}

}  // namespace wltest
