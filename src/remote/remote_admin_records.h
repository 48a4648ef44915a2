#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The datagrams of remote administration: what the remote control, remote work log and remote
// disk view windows send to a server's message port and what comes back. Little-endian, fill
// bytes zero, texts as GBK short strings cut to their field (and never split inside a
// character).
namespace remote {

// Requests.
inline constexpr int kConnectRequestSize = 43;
inline constexpr int kHostCommandSize = 72;
inline constexpr int kChannelCommandSize = 93;
inline constexpr int kWorkLogRequestSize = 31;
inline constexpr int kWorkLogPageRequestSize = 8;
inline constexpr int kDiskInfoRequestSize = 40;
// Replies (their lengths are the reply routes').
inline constexpr int kChannelListSize = 1030;
inline constexpr int kWorkLogDayIndexSize = 1224;
inline constexpr int kDiskInfoReplySize = 208;

inline constexpr int kMaxChannels = 49;
inline constexpr int kMaxLogDays = 101;
inline constexpr int kDriveCount = 26;

// Host commands, in the order of their buttons.
enum class HostCommand : std::uint8_t {
  ShutDown = 0,
  Reboot = 1,
  CloseSystem = 2,
  SetTime = 3,
  StartAutoWork = 4,
  StopAutoWork = 5,
  RebootSystem = 6,
};
enum class ChannelCommand : std::uint8_t {
  StartCapture = 0,
  StopCapture = 1,
  StartDetect = 2,
  StopDetect = 3,
  StartPreview = 4,
  StopPreview = 5,
};

// "RemoteCtrlConnect", user name and password cut to 10 characters.
QByteArray connectRequest(const QString& userName, const QString& password);
// time: days since 1899-12-30, local. clientIP cut to 30 characters.
QByteArray hostCommand(HostCommand command, double time, const QString& userName,
                       const QString& password, const QString& clientIP);
// channels[i]: apply to channel i + 1. clientIP cut to 20 characters.
QByteArray channelCommand(ChannelCommand command, const std::array<bool, kMaxChannels>& channels,
                          const QString& userName, const QString& password,
                          const QString& clientIP);
// "WorkLog", user name and password cut to 10 characters.
QByteArray workLogRequest(const QString& userName, const QString& password);
QByteArray workLogPageRequest(std::int32_t first, std::int32_t count);
// "ViewDiskInfo", user name and password cut to 12 characters.
QByteArray diskInfoRequest(const QString& userName, const QString& password);

// A server's channel list: at most 49 names (a larger count is taken as 49).
struct ChannelList {
  QStringList names;
};
std::optional<ChannelList> parseChannelList(const QByteArray& reply);

// What one day of a server's work log can hold: far more than any DVR logs in a day, and few
// enough pages (kMaxDayPages) for the window to build at once. A day that claims more is cut to
// this, and the window says so.
inline constexpr std::int32_t kMaxDayRecords = 100000;
inline constexpr std::int32_t kLogPageRecords = 50;
inline constexpr std::int32_t kMaxDayPages = kMaxDayRecords / kLogPageRecords;

// Records first .. first + count - 1 of a server's log.
struct LogSpan {
  std::int32_t first = 0;
  std::int32_t count = 0;
  // The server claimed more records for the day than kMaxDayRecords.
  bool cut = false;
};

// The days of a server's work log, oldest first, with the index of each day's first record
// and the index one past the last record. The day count is taken as 0..101.
struct WorkLogDayIndex {
  struct Day {
    double date = 0;
    std::int32_t firstRecord = 0;
  };
  std::vector<Day> days;
  std::int32_t recordTotal = 0;
  // The records of day i: from its first record up to the next day's first, or the total for
  // the last day, never past the total; at most kMaxDayRecords. Empty for a day whose first
  // index lies outside 0..total or whose count is negative, whatever the server sent.
  LogSpan daySpan(std::size_t i) const;
};
std::optional<WorkLogDayIndex> parseWorkLogDayIndex(const QByteArray& reply);

// A day's pages of kLogPageRecords records: how many (0..kMaxDayPages), and the records page p
// asks for (empty for a page the day does not have).
int dayPageCount(const LogSpan& day);
LogSpan dayPage(const LogSpan& day, int page);

std::optional<WorkLogDayIndex> parseWorkLogDayIndex(const QByteArray& reply);

// Capacity and free space in megabytes per drive letter A..Z; 0 or less: no such drive.
struct DiskInfo {
  std::array<std::int32_t, kDriveCount> totalMB{};
  std::array<std::int32_t, kDriveCount> freeMB{};
};
std::optional<DiskInfo> parseDiskInfo(const QByteArray& reply);

// The rows the disk view lists: drives C..Z that exist, as "C:\", capacity, free space with its
// share ("50000  比例：25%") and the hours left at 100 MB per hour per channel.
struct DiskRow {
  QString drive;
  QString total;
  QString free;
  QString hours;
};
std::vector<DiskRow> diskRows(const DiskInfo& info);

}  // namespace remote
