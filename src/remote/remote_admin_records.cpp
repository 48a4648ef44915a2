#include "remote/remote_admin_records.h"

#include <algorithm>
#include <cmath>

#include "platform/gbk.h"
#include "platform/records.h"

namespace remote {

namespace {

// The view does not own the bytes: it holds only while the array lives and is not resized. data()
// detaches a shared array, so writes reach this copy alone.
platform::Bytes bytesOf(QByteArray& a) {
  return platform::Bytes(reinterpret_cast<std::uint8_t*>(a.data()),
                         static_cast<std::size_t>(a.size()));
}
platform::ConstBytes bytesOf(const QByteArray& a) {
  return platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(a.constData()),
                              static_cast<std::size_t>(a.size()));
}

// The field holds at most n characters and n GBK bytes, whichever is less.
void putText(QByteArray& record, std::size_t offset, int n, const QString& text) {
  // A field takes n + 1 bytes, a length byte and the text, so a 10-byte name moves the next offset
  // by 11. A Chinese character needs two GBK bytes, so that field holds five of them.
  platform::writeShortString(bytesOf(record), offset, n, text.left(n).toStdString());
}

QByteArray zeroed(int size) {
  return QByteArray(size, '\0');
}

}  // namespace

QByteArray connectRequest(const QString& userName, const QString& password) {
  QByteArray r = zeroed(kConnectRequestSize);
  putText(r, 0, 20, QStringLiteral("RemoteCtrlConnect"));
  putText(r, 21, 10, userName);
  putText(r, 32, 10, password);
  return r;
}

QByteArray hostCommand(HostCommand command, double time, const QString& userName,
                       const QString& password, const QString& clientIP) {
  QByteArray r = zeroed(kHostCommandSize);
  platform::writeU8(bytesOf(r), 0, static_cast<std::uint8_t>(command));
  // Bytes 1..7 stay zero and put the double on an 8-byte boundary.
  platform::writeF64(bytesOf(r), 8, time);
  putText(r, 16, 10, userName);
  putText(r, 27, 10, password);
  putText(r, 38, 30, clientIP);
  return r;
}

QByteArray channelCommand(ChannelCommand command, const std::array<bool, kMaxChannels>& channels,
                          const QString& userName, const QString& password,
                          const QString& clientIP) {
  QByteArray r = zeroed(kChannelCommandSize);
  platform::writeU8(bytesOf(r), 0, static_cast<std::uint8_t>(command));
  for (int i = 0; i < kMaxChannels; ++i) {
    // Channel 1 is byte 1 and channel 49 is byte 49, just before the user name at 50.
    platform::writeU8(bytesOf(r), 1 + static_cast<std::size_t>(i),
                      channels[static_cast<std::size_t>(i)] ? 1 : 0);
  }
  putText(r, 50, 10, userName);
  putText(r, 61, 10, password);
  putText(r, 72, 20, clientIP);
  return r;
}

QByteArray workLogRequest(const QString& userName, const QString& password) {
  QByteArray r = zeroed(kWorkLogRequestSize);
  putText(r, 0, 8, QStringLiteral("WorkLog"));
  putText(r, 9, 10, userName);
  putText(r, 20, 10, password);
  return r;
}

QByteArray workLogPageRequest(std::int32_t first, std::int32_t count) {
  QByteArray r = zeroed(kWorkLogPageRequestSize);
  platform::writeI32(bytesOf(r), 0, first);
  platform::writeI32(bytesOf(r), 4, count);
  return r;
}

QByteArray diskInfoRequest(const QString& userName, const QString& password) {
  QByteArray r = zeroed(kDiskInfoRequestSize);
  putText(r, 0, 13, QStringLiteral("ViewDiskInfo"));
  putText(r, 14, 12, userName);
  putText(r, 27, 12, password);
  return r;
}

std::optional<ChannelList> parseChannelList(const QByteArray& reply) {
  if (reply.size() != kChannelListSize) return std::nullopt;
  const platform::ConstBytes b = bytesOf(reply);
  // The count byte and 49 names of 21 bytes make 1 + 49 * 21 = 1030, the whole reply; a count of
  // 60 used as sent would read past it.
  const int count = std::min<int>(platform::readU8(b, 0), kMaxChannels);
  ChannelList list;
  for (int i = 0; i < count; ++i) {
    list.names << QString::fromStdString(
        platform::readShortString(b, 1 + 21 * static_cast<std::size_t>(i), 20));
  }
  return list;
}

LogSpan WorkLogDayIndex::daySpan(std::size_t i) const {
  if (i >= days.size()) return {};
  // 64 bits: the server's indexes are any 32-bit values, and their differences are not.
  const std::int64_t first = days[i].firstRecord;
  const std::int64_t total = recordTotal;
  if (first < 0 || first >= total) return {};
  const std::int64_t end =
      std::min<std::int64_t>(i + 1 < days.size() ? days[i + 1].firstRecord : total, total);
  const std::int64_t n = end - first;
  if (n <= 0) return {};
  LogSpan span;
  span.first = static_cast<std::int32_t>(first);
  span.count = static_cast<std::int32_t>(std::min<std::int64_t>(n, kMaxDayRecords));
  span.cut = n > kMaxDayRecords;
  return span;
}

int dayPageCount(const LogSpan& day) {
  const std::int64_t count = std::clamp<std::int64_t>(day.count, 0, kMaxDayRecords);
  return static_cast<int>((count + kLogPageRecords - 1) / kLogPageRecords);
}

LogSpan dayPage(const LogSpan& day, int page) {
  if (page < 0 || page >= dayPageCount(day)) return {};
  const std::int64_t offset = std::int64_t{kLogPageRecords} * page;
  LogSpan p;
  p.first = static_cast<std::int32_t>(day.first + offset);
  p.count = static_cast<std::int32_t>(std::min<std::int64_t>(kLogPageRecords, day.count - offset));
  return p;
}

std::optional<WorkLogDayIndex> parseWorkLogDayIndex(const QByteArray& reply) {
  if (reply.size() != kWorkLogDayIndexSize) return std::nullopt;
  const platform::ConstBytes b = bytesOf(reply);
  // Clamped before the resize, since a negative count cast to size_t would ask for a huge vector.
  const int count = std::clamp<std::int32_t>(platform::readI32(b, 0), 0, kMaxLogDays);
  WorkLogDayIndex index;
  index.days.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto& d = index.days[static_cast<std::size_t>(i)];
    // The dates fill 8..815 and the first records 816..1219, room for 101 days however few are
    // used; the total follows at 1220.
    d.date = platform::readF64(b, 8 + 8 * static_cast<std::size_t>(i));
    d.firstRecord = platform::readI32(b, 816 + 4 * static_cast<std::size_t>(i));
  }
  index.recordTotal = platform::readI32(b, 1220);
  return index;
}

std::optional<DiskInfo> parseDiskInfo(const QByteArray& reply) {
  if (reply.size() != kDiskInfoReplySize) return std::nullopt;
  const platform::ConstBytes b = bytesOf(reply);
  DiskInfo info;
  for (int i = 0; i < kDriveCount; ++i) {
    info.totalMB[static_cast<std::size_t>(i)] =
        platform::readI32(b, 4 * static_cast<std::size_t>(i));
    info.freeMB[static_cast<std::size_t>(i)] =
        platform::readI32(b, 104 + 4 * static_cast<std::size_t>(i));
  }
  return info;
}

std::vector<DiskRow> diskRows(const DiskInfo& info) {
  std::vector<DiskRow> rows;
  // A and B are floppy letters: never recording drives.
  for (int i = 2; i < kDriveCount; ++i) {
    const std::int32_t total = info.totalMB[static_cast<std::size_t>(i)];
    // This also keeps a zero capacity out of the division below.
    if (total <= 0) continue;
    const std::int32_t free = info.freeMB[static_cast<std::size_t>(i)];
    // 12500 free of 50000 gives 25 percent, and 12500 / 100 gives 125 hours. Working in double
    // keeps free * 100 from overflowing 32 bits.
    const long long percent = std::llround(static_cast<double>(free) * 100.0 / total);
    rows.push_back(DiskRow{
        QString(QChar(u'A' + i)) + QStringLiteral(":\\"),
        QString::number(total),
        QStringLiteral("%1  比例：%2%").arg(free).arg(percent),
        QString::number(free / 100),
    });
  }
  return rows;
}

}  // namespace remote
