#include "worklog/work_log.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <system_error>
#include <vector>

#include "platform/drives.h"
#include "platform/oledate.h"
#include "platform/store.h"
#include "worklog/work_log_line.h"

TWorkLog* gWorkLog = nullptr;

namespace {

constexpr std::int64_t kRecord = TWorkLogRecord::kSize;
constexpr double kNoDay = std::numeric_limits<double>::quiet_NaN();

// Stamps count whole days in their integer part, also before 1899-12-30 (where the fraction
// runs forward from a negative day), so the calendar date is the truncated value.
bool sameCalendarDay(double a, double b) {
  return std::isfinite(a) && std::isfinite(b) && std::trunc(a) == std::trunc(b);
}

}  // namespace

TWorkLog::TWorkLog(std::string_view dataFolder) {
  LoadKeepDays();
  std::string folder(dataFolder);
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  folder += "WorkLog\\";
  std::lock_guard lock(lock_);
  FDayStamp = kNoDay;
  const auto mapped = platform::mapDosPath(folder);
  if (!mapped) return;
  folder_ = *mapped;
  fileName_ = folder_ / "WorkLog.Log";
  tempName_ = folder_ / "WorkLog.tmp";
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  file_ = platform::LogFile::open(fileName_, platform::LogFile::Mode::kCreateReadWrite);
  repairLocked();
}

TWorkLog::~TWorkLog() {
  std::lock_guard lock(lock_);
  file_.close();
}

bool TWorkLog::isOpen() {
  std::lock_guard lock(lock_);
  return file_.isOpen();
}

int TWorkLog::dayHead() {
  std::lock_guard lock(lock_);
  return FDayHead;
}

void TWorkLog::setTrimHook(TrimHook hook) {
  std::lock_guard lock(lock_);
  trimHook_ = std::move(hook);
}

void TWorkLog::trimStep(std::string_view step) {
  if (trimHook_) trimHook_(step);
}

std::int64_t TWorkLog::recordCountLocked() const {
  const std::int64_t size = file_.size();
  return size < 0 ? 0 : std::min<std::int64_t>(size / kRecord, INT_MAX);
}

bool TWorkLog::readRecordLocked(std::int64_t index, TWorkLogRecord& out) {
  if (index < 0) return false;
  std::array<std::uint8_t, TWorkLogRecord::kSize> raw;
  if (file_.readAt(index * kRecord, raw.data(), raw.size()) != kRecord) return false;
  recordReads_.fetch_add(1, std::memory_order_relaxed);
  out = TWorkLogRecord::fromBytes(raw);
  return true;
}

bool TWorkLog::readLinkLocked(std::int64_t index, std::int32_t& link) {
  TWorkLogRecord r;
  if (!readRecordLocked(index, r)) return false;
  link = r.link();
  return true;
}

// A torn last record (an append cut short) would put every later record at the wrong offset,
// so the log is cut back to whole records. A day chain that does not hold together (a crash
// between writing a new day's head and linking the previous head to it, a link past the end or
// pointing backwards after a disk error) would show today's records under another day and stop
// the day count, and with it trimming; such a chain is rebuilt from the records' stamps.
void TWorkLog::repairLocked() {
  const std::int64_t size = file_.size();
  if (size > 0 && size % kRecord != 0) file_.truncate(size - size % kRecord);
  locateLocked();
  if (chainHoldsLocked()) return;
  const int days = rebuildChainLocked();
  if (days < 0) return;
  std::fprintf(stderr,
               "kestrova: the day chain of %s was broken; rebuilt it from the records' time "
               "stamps (%d days)\n",
               fileName_.c_str(), days);
  locateLocked();
}

// The heads from record 0 lead forward, inside the file, each to a later calendar day, and end
// at the head of the newest record's day.
bool TWorkLog::chainHoldsLocked() {
  const std::int64_t n = recordCountLocked();
  if (n == 0) return true;
  std::int64_t pos = 0;
  TWorkLogRecord head;
  if (!readRecordLocked(0, head)) return true;  // unreadable: nothing to rebuild from
  while (head.link() != -1) {
    const std::int32_t link = head.link();
    if (link <= pos || link >= n) return false;
    TWorkLogRecord next;
    if (!readRecordLocked(link, next)) return false;
    if (sameCalendarDay(next.stamp(), head.stamp())) return false;
    pos = link;
    head = next;
  }
  return FDayHead == pos;
}

// One pass over the file: a record whose calendar date differs from its day's head starts a
// new day (as appending decides), every other record links to its day's head. Returns the
// number of days, or -1 when the log could not be read or written.
int TWorkLog::rebuildChainLocked() {
  const std::int64_t n = recordCountLocked();
  constexpr std::int64_t kBlockRecords = static_cast<std::int64_t>(kCopyBlockBytes) / kRecord;
  std::vector<std::uint8_t> block;
  std::int64_t head = -1;
  double headStamp = kNoDay;
  int days = 0;
  const auto writeLink = [&](std::int64_t index, std::int32_t link) {
    std::array<std::uint8_t, 4> le{};
    platform::writeI32(le, 0, link);
    return file_.writeAt(index * kRecord + TWorkLogRecord::kLinkOffset, le.data(), le.size());
  };
  for (std::int64_t first = 0; first < n; first += kBlockRecords) {
    const std::int64_t count = std::min(kBlockRecords, n - first);
    block.resize(static_cast<std::size_t>(count * kRecord));
    if (file_.readAt(first * kRecord, block.data(), block.size()) !=
        static_cast<std::int64_t>(block.size())) {
      return -1;
    }
    recordReads_.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
    const platform::Bytes bytes(block);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::size_t at = static_cast<std::size_t>(i * kRecord);
      const double stamp = platform::readF64(bytes, at + TWorkLogRecord::kStampOffset);
      const std::int64_t index = first + i;
      if (head < 0 || !sameCalendarDay(stamp, headStamp)) {
        // The previous head now names this one: in this block, or already written back.
        if (head >= first) {
          platform::writeI32(
              bytes,
              static_cast<std::size_t>((head - first) * kRecord) + TWorkLogRecord::kLinkOffset,
              static_cast<std::int32_t>(index));
        } else if (head >= 0 && !writeLink(head, static_cast<std::int32_t>(index))) {
          return -1;
        }
        head = index;
        headStamp = stamp;
        ++days;
        platform::writeI32(bytes, at + TWorkLogRecord::kLinkOffset, -1);
      } else {
        platform::writeI32(bytes, at + TWorkLogRecord::kLinkOffset,
                           static_cast<std::int32_t>(head));
      }
    }
    if (!file_.writeAt(first * kRecord, block.data(), block.size())) return -1;
  }
  // Not synced: the links are derived from the stamps, so a rebuild cut short by a crash is
  // simply done again at the next open.
  return days;
}

void TWorkLog::LocateCurrentDay() {
  std::lock_guard lock(lock_);
  locateLocked();
}

void TWorkLog::locateLocked() {
  FDayHead = -1;
  FDayStamp = kNoDay;
  const std::int64_t size = file_.size();
  if (size <= 0) return;
  if (size % kRecord != 0) {
    // Whole records could not be restored; whatever comes next starts a day of its own.
    FDayStamp = platform::toOleDate(QDateTime::currentDateTime()) - 100;
    return;
  }
  const std::int64_t last = size / kRecord - 1;
  TWorkLogRecord r;
  if (!readRecordLocked(last, r)) return;
  FDayStamp = r.stamp();
  FDayHead = r.link() == -1 ? static_cast<int>(last) : r.link();
}

bool TWorkLog::AppendRecord(TWorkLogRecord record) {
  std::lock_guard lock(lock_);
  const std::int64_t size = file_.size();
  if (size < 0) return false;
  // Written after the last whole record, so a torn tail left by a failed write is overwritten
  // rather than shifting this record off the 72-byte grid.
  const std::int64_t before = size / kRecord;
  const bool newDay = !sameCalendarDay(record.stamp(), FDayStamp);
  record.setLink(newDay ? -1 : FDayHead);
  if (!file_.writeAt(before * kRecord, record.bytes().data(), kRecord)) {
    file_.truncate(before * kRecord);
    return false;
  }
  if (!newDay) return true;
  FDayStamp = record.stamp();
  const std::int64_t newest = before;
  if (newest > 0 && FDayHead >= 0 && FDayHead < newest) {
    std::array<std::uint8_t, 4> le{};
    platform::writeI32(le, 0, static_cast<std::int32_t>(newest));
    file_.writeAt(FDayHead * kRecord + TWorkLogRecord::kLinkOffset, le.data(), le.size());
  }
  FDayHead = static_cast<int>(newest);
  return true;
}

int TWorkLog::DayCount() {
  std::lock_guard lock(lock_);
  if (recordCountLocked() == 0) return 0;
  int count = 0;
  std::int64_t pos = 0;
  std::int32_t link = 0;
  while (readLinkLocked(pos, link) && link != 0) {
    ++count;
    if (link <= pos) break;  // -1 ends the chain; any other backward link would loop
    pos = link;
  }
  return count;
}

void TWorkLog::ReadDayList(QStringList& stamps, QStringList& indexes) {
  stamps.clear();
  indexes.clear();
  std::lock_guard lock(lock_);
  const std::int64_t n = recordCountLocked();
  std::int64_t pos = 0;
  while (pos >= 0 && pos < n) {
    TWorkLogRecord r;
    if (!readRecordLocked(pos, r)) break;
    const std::int32_t link = r.link();
    if (link > 0 && link <= pos) break;
    stamps << formatWorkLogStamp(r.stamp());
    indexes << QString::number(pos);
    if (link == 0 || link == -1) break;
    pos = link;
  }
}

int TWorkLog::RecordCount() {
  std::lock_guard lock(lock_);
  return static_cast<int>(recordCountLocked());
}

int TWorkLog::ReadRecords(int first, int count, std::span<TWorkLogRecord> buffer) {
  if (first < 0 || count <= 0) return 0;
  const std::int64_t wanted =
      std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size()));
  std::lock_guard lock(lock_);
  const std::int64_t n = recordCountLocked();
  if (first >= n) return 0;
  const std::int64_t available = std::min(wanted, n - first);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(available * kRecord));
  const std::int64_t got = file_.readAt(first * kRecord, raw.data(), raw.size());
  if (got <= 0) return 0;
  const std::int64_t whole = got / kRecord;
  for (std::int64_t i = 0; i < whole; ++i) {
    buffer[static_cast<std::size_t>(i)] = TWorkLogRecord::fromBytes(
        platform::ConstBytes(raw).subspan(static_cast<std::size_t>(i * kRecord), kRecord));
  }
  recordReads_.fetch_add(static_cast<std::uint64_t>(whole), std::memory_order_relaxed);
  return static_cast<int>(whole);
}

bool TWorkLog::TrimOldestDay() {
  std::lock_guard lock(lock_);
  if (!file_.isOpen()) return false;
  std::error_code ec;
  std::filesystem::remove(tempName_, ec);
  platform::LogFile temp =
      platform::LogFile::open(tempName_, platform::LogFile::Mode::kCreateTruncate);
  if (!temp.isOpen()) return false;
  trimStep("created");
  const auto abandon = [&] {
    temp.close();
    std::error_code ignored;
    std::filesystem::remove(tempName_, ignored);
    return false;
  };

  // D, record 0's link, is both the second day's head and the number of records dropped.
  const std::int64_t n = recordCountLocked();
  std::int32_t d = 0;
  if (!readLinkLocked(0, d)) return abandon();
  // A single day, or a first link past the end (whose copy would be empty): keep everything.
  if (d <= 0 || d >= n) return abandon();

  // New links, by old record index: every head's link and the newest record's, less D.
  std::map<std::int64_t, std::int32_t> links;
  std::int64_t pos = 0;
  std::int32_t link = 0;
  while (readLinkLocked(pos, link) && link >= 0) {
    links[pos] = link - d;
    if (link <= pos) break;  // a link that does not lead forward would loop for ever
    pos = link;
  }
  const std::int64_t last = n - 1;
  std::int32_t lastLink = 0;
  if (const auto it = links.find(last); it != links.end()) {
    lastLink = it->second;
  } else if (!readLinkLocked(last, lastLink)) {
    return abandon();
  }
  if (lastLink > 0) links[last] = lastLink - d;

  const std::int64_t from = d * kRecord;
  const std::int64_t end = n * kRecord;
  std::vector<std::uint8_t> block(kCopyBlockBytes);
  for (std::int64_t at = from; at < end;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(end - at, kCopyBlockBytes));
    if (file_.readAt(at, block.data(), want) != static_cast<std::int64_t>(want) ||
        !temp.writeAt(at - from, block.data(), want)) {
      return abandon();
    }
    at += static_cast<std::int64_t>(want);
    trimStep("block");
  }
  for (const auto& [index, newLink] : links) {
    if (index < d) continue;
    std::array<std::uint8_t, 4> le{};
    platform::writeI32(le, 0, newLink);
    if (!temp.writeAt((index - d) * kRecord + TWorkLogRecord::kLinkOffset, le.data(), le.size())) {
      return abandon();
    }
  }
  trimStep("patched");
  if (!temp.sync()) return abandon();
  temp.close();
  trimStep("synced");
  if (!platform::replaceFile(tempName_, fileName_)) return abandon();
  trimStep("replaced");
  file_.close();
  file_ = platform::LogFile::open(fileName_, platform::LogFile::Mode::kReadWrite);
  trimStep("reopened");
  locateLocked();
  return true;
}

void TWorkLog::LoadKeepDays() {
  std::uint8_t days = 0;
  const int got =
      platform::store().readBinary(platform::kLocalMachine, kStoreKey, kStoreValue, &days, 1);
  // Below 10 (which the viewer never writes) the writer would trim the log down to a day or
  // two at once, so such a value is treated as unreadable.
  if (got == 1 && days >= kMinKeepDays) FKeepDays = days;
}

bool TWorkLog::SaveKeepDays() {
  const auto days = static_cast<std::uint8_t>(std::clamp(FKeepDays.load(), 0, 255));
  return platform::store().writeBinary(platform::kLocalMachine, kStoreKey, kStoreValue, &days, 1) ==
         0;
}
