/*
 * Plays the DVR's side of remote administration: channel names, host and channel commands, the
 * work log and disk sizes. handle tells requests apart by their length, checks the tag where there
 * is one and the account, then changes state or answers through the reply callback. The log is
 * filled with a week of records at construction and grows as channel commands arrive. Reading it
 * takes two steps: a WorkLog request returns the day index and registers the peer, and page
 * requests from that peer then fetch records. Shared state is guarded by lock_, and the getters
 * hand out copies.
 */
#include "sim/remote_admin.h"

#include <QStorageInfo>
#include <algorithm>

#include "platform/gbk.h"
#include "platform/oledate.h"
#include "platform/records.h"

namespace sim {

namespace {

// Sets the layout of two messages: the flags at bytes 1 to 49 of a channel command, and the
// channel list of 1 + 49 * 21 = 1030 bytes.
constexpr int kMaxChannels = 49;
// Sent as one byte, so it appears as 156 in the record.
constexpr int kEndMarker = -100;

platform::ConstBytes view(const QByteArray& a) {
  return platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(a.constData()),
                              static_cast<std::size_t>(a.size()));
}
// Both overloads point into the array without copying, so the result holds only until it is
// resized or destroyed. This one also detaches the array from its other copies, so a write does
// not reach them.
platform::Bytes view(QByteArray& a) {
  return platform::Bytes(reinterpret_cast<std::uint8_t*>(a.data()),
                         static_cast<std::size_t>(a.size()));
}
QString text(const QByteArray& d, std::size_t offset, int n) {
  return QString::fromStdString(platform::readShortString(view(d), offset, n));
}
bool tagIs(const QByteArray& d, int n, const char* tag) {
  return text(d, 0, n) == QLatin1String(tag);
}

// The requests, by their length and tag.
constexpr int kConnectSize = 43;
// The sizes must stay distinct, since handle switches on them.
constexpr int kHostCommandSize = 72;
constexpr int kChannelCommandSize = 93;
constexpr int kWorkLogSize = 31;
constexpr int kPageSize = 8;
constexpr int kDiskSize = 40;

// Records per generated day, oldest first: short days, a day of exactly one page, one just
// over a page, one of several pages.
constexpr int kDayRecords[] = {8, 50, 51, 120, 23, 12, 5};
// The events a DVR writes in a working day, in turn.
constexpr int kDayEvents[] = {0, 1, 12, 15, 68, 20, 22, 25, 16, 69, 19, 22, 21, 22, 13, 36, 37, 3};

}  // namespace

RemoteAdmin::RemoteAdmin(std::vector<Account> accounts, QStringList channelNames, QString address,
                         QDate today)
    : accounts_(std::move(accounts)),
      channelNames_(std::move(channelNames)),
      address_(std::move(address)),
      channels_(static_cast<std::size_t>(std::min<qsizetype>(channelNames_.size(), kMaxChannels))) {
  // Needs address_ set, as the generated records carry it.
  generateLog(today);
  const QStorageInfo root = QStorageInfo::root();
  const auto mb = [](qint64 bytes) {
    // An unavailable size is reported as -1 and ends up as 0; the upper bound keeps the result
    // within an int.
    return static_cast<int>(std::clamp<qint64>(bytes / (1024 * 1024), 0, INT32_MAX));
  };
  // Entries go by drive letter from A, so 2 is C and 3 is D. The total is at least 1 MB even when
  // the disk cannot be read.
  drives_[2] = Drive{std::max(1, mb(root.bytesTotal())), mb(root.bytesAvailable())};
  drives_[3] = Drive{953869, 612345};  // the recording disk
}

void RemoteAdmin::generateLog(QDate today) {
  const int days = static_cast<int>(std::size(kDayRecords));
  int turn = 0;
  for (int d = 0; d < days; ++d) {
    // The last of the seven days is today: d = 0 gives six days ago and d = 6 gives today.
    const QDate date = today.addDays(d - days + 1);
    QDateTime when(date, QTime(8, 0, 0));
    for (int i = 0; i < kDayRecords[d]; ++i) {
      // The turn carries on from day to day, so the days do not all begin with the same event.
      const int event = kDayEvents[turn++ % std::size(kDayEvents)];
      LogRecord r;
      r.when = when;
      r.event = event;
      // -1 stands for no channel; the other events go round channels 0 to 3.
      r.serverChannel = event == 0 || event == 1 || event == 3 ? -1 : i % 4;
      r.alarmPoint = event == 21 ? 0 : -1;
      r.serverAddress = address_;
      if (event == 68 || event == 69 || event == 25) {
        r.clientAddress = QStringLiteral("192.168.1.%1").arg(20 + i % 5);
        r.clientChannel = i % 16;
        r.userName = QStringLiteral("admin");
      }
      log_.push_back(r);
      // The longest day has 120 records, so its last one falls 119 * 197 seconds after 8:00, at
      // 14:30:43. A day must not run past midnight, or dayIndex would split it.
      when = when.addSecs(197);
    }
  }
  // A record of an event this client has no name for: listed by nobody, counted all the same.
  log_[static_cast<std::size_t>(8 + 50 + 51 + 7)].event = 80;
}

bool RemoteAdmin::accountValid(const QByteArray& d, int userOffset, int passwordOffset,
                               int n) const {
  return findAccount(accounts_, text(d, static_cast<std::size_t>(userOffset), n),
                     text(d, static_cast<std::size_t>(passwordOffset), n)) != nullptr;
}

// True means the request belonged here, even if a wrong account left it without an answer. False
// means an unknown length or tag.
bool RemoteAdmin::handle(const QByteArray& d, const QHostAddress& from, quint16 fromPort,
                         const Reply& reply) {
  // Address and port together, so another socket on the same host counts as a different peer.
  const std::pair<quint32, quint16> peer{from.toIPv4Address(), fromPort};
  switch (d.size()) {
    case kConnectSize:
      if (!tagIs(d, 20, "RemoteCtrlConnect")) return false;
      if (accountValid(d, 21, 32, 10)) reply(channelList());
      return true;
    case kHostCommandSize: {
      if (!accountValid(d, 16, 27, 10)) return true;
      std::lock_guard lock(lock_);
      // The command is only noted for hostCommands; nothing is carried out.
      hostCommands_.push_back(HostCommandSeen{platform::readU8(view(d), 0),
                                              platform::readF64(view(d), 8), text(d, 16, 10),
                                              text(d, 38, 30)});
      return true;
    }
    case kChannelCommandSize: {
      if (!accountValid(d, 50, 61, 10)) return true;
      const int command = platform::readU8(view(d), 0);
      ChannelCommandSeen seen{command, {}, text(d, 50, 10), text(d, 72, 20)};
      // Held through the loop because appendLog changes log_ and relies on its caller for the
      // lock.
      std::lock_guard lock(lock_);
      for (int ch = 0; ch < kMaxChannels; ++ch) {
        if (platform::readU8(view(d), 1 + static_cast<std::size_t>(ch)) == 0) continue;
        // Noted before the range check, so channelCommands also shows flagged channels that do not
        // exist here.
        seen.channels.push_back(ch);
        if (ch >= static_cast<int>(channels_.size())) continue;
        ChannelState& s = channels_[static_cast<std::size_t>(ch)];
        // The log event for each command, by index: 0 (start recording) logs event 15, and 3 (stop
        // detecting) has -1 and logs nothing.
        static constexpr int kEvents[] = {15, 16, 18, -1, 12, 13};
        switch (command) {
          case 0:
            s.recording = true;
            break;
          case 1:
            s.recording = false;
            break;
          case 2:
            s.detecting = true;
            break;
          case 3:
            s.detecting = false;
            break;
          case 4:
            s.previewing = true;
            break;
          case 5:
            s.previewing = false;
            break;
          default:
            // Skips the lookup below, since kEvents has entries for commands 0 to 5 only.
            continue;
        }
        if (kEvents[command] >= 0) appendLog(kEvents[command], ch, seen.clientIP, seen.userName);
      }
      channelCommands_.push_back(std::move(seen));
      return true;
    }
    case kWorkLogSize:
      if (!tagIs(d, 8, "WorkLog")) return false;
      if (!accountValid(d, 9, 20, 10)) return true;
      {
        std::lock_guard lock(lock_);
        // Page requests carry no user or password, so this entry is what entitles the peer to
        // them.
        logReaders_.insert(peer);
      }
      // Outside the block above, because dayIndex takes lock_ itself.
      reply(dayIndex());
      return true;
    case kPageSize: {
      // Copied under the lock and sent after it is released, so the callbacks do not hold up other
      // users of the log.
      std::vector<QByteArray> records;
      {
        std::lock_guard lock(lock_);
        if (logReaders_.count(peer) == 0) return true;
        // In 64 bits, so first + count cannot overflow when the client asks for an index near the
        // 32-bit limit.
        const std::int64_t first = platform::readI32(view(d), 0);
        const std::int64_t count =
            std::clamp<std::int64_t>(platform::readI32(view(d), 4), 0, kMaxPageRecords);
        for (std::int64_t i = first; i < first + count; ++i) {
          const std::int64_t at = i - kFirstRecordIndex;
          // Indices before or after the log are skipped, so a page at its end just has fewer
          // records.
          if (at < 0 || at >= static_cast<std::int64_t>(log_.size())) continue;
          records.push_back(recordBytes(log_[static_cast<std::size_t>(at)]));
        }
      }
      for (const QByteArray& r : records) reply(r);
      LogRecord end;
      end.event = kEndMarker;
      // Each record is a reply of its own, so this one marks the end of the page, even of an empty
      // one.
      reply(recordBytes(end));
      return true;
    }
    case kDiskSize: {
      if (!tagIs(d, 13, "ViewDiskInfo")) return false;
      if (!accountValid(d, 14, 27, 12)) return true;
      // 26 totals of 4 bytes, then 26 free sizes starting at 104.
      QByteArray out(208, '\0');
      std::lock_guard lock(lock_);
      for (int i = 0; i < 26; ++i) {
        platform::writeI32(view(out), 4 * static_cast<std::size_t>(i),
                           drives_[static_cast<std::size_t>(i)].totalMB);
        platform::writeI32(view(out), 104 + 4 * static_cast<std::size_t>(i),
                           drives_[static_cast<std::size_t>(i)].freeMB);
      }
      reply(out);
      return true;
    }
    default:
      return false;
  }
}

QByteArray RemoteAdmin::channelList() const {
  QByteArray out(1030, '\0');
  std::lock_guard lock(lock_);
  platform::writeU8(view(out), 0, static_cast<std::uint8_t>(channels_.size()));
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    QString name = channelNames_[static_cast<qsizetype>(i)];
    // The message has no field for a channel's state, so it is shown as a suffix to the name.
    if (channels_[i].recording) name += QStringLiteral("（录像）");
    if (channels_[i].detecting) name += QStringLiteral("（侦测）");
    // Each slot has 21 bytes, a length and up to 20 bytes of name; unused slots stay zero.
    platform::writeShortString(view(out), 1 + 21 * i, 20, name.toStdString());
  }
  return out;
}

QByteArray RemoteAdmin::dayIndex() const {
  // The day count at 0, 101 dates of 8 bytes from 8, 101 first indices of 4 bytes from 816, and
  // the end index at 1220.
  QByteArray out(1224, '\0');
  std::lock_guard lock(lock_);
  int days = 0;
  QDate last;
  for (std::size_t i = 0; i < log_.size() && days < 101; ++i) {
    // Works because records of one day lie together in the log. last starts as a null date, which
    // differs from the first record's, so that record opens a day.
    if (log_[i].when.date() == last) continue;
    last = log_[i].when.date();
    platform::writeF64(view(out), 8 + 8 * static_cast<std::size_t>(days),
                       platform::toOleDate(log_[i].when));
    platform::writeI32(view(out), 816 + 4 * static_cast<std::size_t>(days),
                       kFirstRecordIndex + static_cast<int>(i));
    ++days;
  }
  platform::writeI32(view(out), 0, days);
  // One past the last record, so a reader can get the last day's length by subtraction as for the
  // others. The generated days start 0, 8, 58, 109, 229, 252 and 264 records in, and the end is at
  // 269.
  platform::writeI32(view(out), 1220, kFirstRecordIndex + static_cast<int>(log_.size()));
  return out;
}

QByteArray RemoteAdmin::recordBytes(const LogRecord& r) const {
  QByteArray out(72, '\0');
  // The end marker has no time, and its date stays zero.
  if (r.when.isValid()) platform::writeF64(view(out), 0, platform::toOleDate(r.when));
  platform::writeU8(view(out), 8, static_cast<std::uint8_t>(r.event & 0xFF));
  platform::writeU8(view(out), 9, static_cast<std::uint8_t>(r.clientChannel & 0xFF));
  // Masked to one byte, so -1 for no channel is sent as 255.
  platform::writeU8(view(out), 10, static_cast<std::uint8_t>(r.serverChannel & 0xFF));
  platform::writeU8(view(out), 11, static_cast<std::uint8_t>(r.alarmPoint & 0xFF));
  platform::writeShortString(view(out), 12, 20, r.serverAddress.toStdString());
  platform::writeShortString(view(out), 33, 20, r.clientAddress.toStdString());
  platform::writeShortString(view(out), 54, 10, r.userName.toStdString());
  return out;
}

// Under lock_.
void RemoteAdmin::appendLog(int event, int serverChannel, const QString& clientAddress,
                            const QString& userName) {
  LogRecord r;
  r.when = QDateTime::currentDateTime();
  // Cuts the milliseconds, so these records have whole seconds like the generated ones.
  r.when.setTime(QTime(r.when.time().hour(), r.when.time().minute(), r.when.time().second()));
  r.event = event;
  r.serverChannel = serverChannel;
  r.serverAddress = address_;
  r.clientAddress = clientAddress;
  r.userName = userName;
  log_.push_back(r);
}

std::vector<RemoteAdmin::HostCommandSeen> RemoteAdmin::hostCommands() const {
  std::lock_guard lock(lock_);
  return hostCommands_;
}

std::vector<RemoteAdmin::ChannelCommandSeen> RemoteAdmin::channelCommands() const {
  std::lock_guard lock(lock_);
  return channelCommands_;
}

RemoteAdmin::ChannelState RemoteAdmin::channelState(int channel) const {
  std::lock_guard lock(lock_);
  // A channel that is not served gives a default state.
  if (channel < 0 || channel >= static_cast<int>(channels_.size())) return {};
  return channels_[static_cast<std::size_t>(channel)];
}

std::vector<RemoteAdmin::LogRecord> RemoteAdmin::logRecords() const {
  std::lock_guard lock(lock_);
  return log_;
}

std::vector<std::pair<QDate, int>> RemoteAdmin::logDays() const {
  std::vector<std::pair<QDate, int>> out;
  std::lock_guard lock(lock_);
  for (std::size_t i = 0; i < log_.size(); ++i) {
    // Groups days as dayIndex does but without its limit of 101, and pairs each date with the
    // index of its first record.
    if (!out.empty() && out.back().first == log_[i].when.date()) continue;
    out.emplace_back(log_[i].when.date(), kFirstRecordIndex + static_cast<int>(i));
  }
  return out;
}

void RemoteAdmin::setDrives(const std::array<Drive, 26>& drives) {
  std::lock_guard lock(lock_);
  drives_ = drives;
}

std::array<RemoteAdmin::Drive, 26> RemoteAdmin::drives() const {
  std::lock_guard lock(lock_);
  return drives_;
}

}  // namespace sim
