#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "sim/accounts.h"

namespace sim {

// What a DVR answers on its message port to remote administration: the control panel's connect
// request (its channel list), host and channel commands (kept; channel commands change the
// channel's state, which the channel list and the work log then show), the work-log request (a
// day index of the DVR's own log), page requests (one 72-byte record per datagram, then the end
// marker) and the disk request (its drives). A request whose user name or password is wrong
// gets no answer. Page requests carry no account, so only a peer that asked for the day index
// with a valid one is answered. Lives on the simulator's thread; the getters may be called from
// any thread.
class RemoteAdmin {
 public:
  using Reply = std::function<void(const QByteArray& datagram)>;

  struct HostCommandSeen {
    int command = 0;
    double time = 0;
    QString userName;
    QString clientIP;
  };
  struct ChannelCommandSeen {
    int command = 0;
    std::vector<int> channels;  // from 0
    QString userName;
    QString clientIP;
  };
  struct ChannelState {
    bool recording = false;
    bool detecting = false;
    bool previewing = true;
  };
  // One record of the DVR's work log, before it is put into bytes.
  struct LogRecord {
    QDateTime when;
    int event = 0;
    int clientChannel = -1;
    int serverChannel = -1;
    int alarmPoint = -1;
    QString serverAddress;
    QString clientAddress;
    QString userName;
  };
  // Megabytes; total 0 means no such drive.
  struct Drive {
    int totalMB = 0;
    int freeMB = 0;
  };
  static constexpr int kMaxPageRecords = 200;
  static constexpr int kFirstRecordIndex = 1000;

  // address: the DVR's own address, written into its log records.
  RemoteAdmin(std::vector<Account> accounts, QStringList channelNames, QString address,
              QDate today = QDate::currentDate());

  // Handles one datagram from peer; true when it was a remote administration request (answered
  // or not). reply sends a datagram back to the peer from the message port.
  bool handle(const QByteArray& datagram, const QHostAddress& from, quint16 fromPort,
              const Reply& reply);

  std::vector<HostCommandSeen> hostCommands() const;
  std::vector<ChannelCommandSeen> channelCommands() const;
  ChannelState channelState(int channel) const;
  // The log as it is now: its days (date, first record index) and every record.
  std::vector<LogRecord> logRecords() const;
  std::vector<std::pair<QDate, int>> logDays() const;
  // The drives A..Z the disk reply reports.
  void setDrives(const std::array<Drive, 26>& drives);
  std::array<Drive, 26> drives() const;

 private:
  bool accountValid(const QByteArray& d, int userOffset, int passwordOffset, int n) const;
  QByteArray channelList() const;
  QByteArray dayIndex() const;
  QByteArray recordBytes(const LogRecord& r) const;
  void appendLog(int event, int serverChannel, const QString& clientAddress,
                 const QString& userName);
  void generateLog(QDate today);

  const std::vector<Account> accounts_;
  const QStringList channelNames_;
  const QString address_;
  mutable std::mutex lock_;
  // guarded by lock_
  std::vector<HostCommandSeen> hostCommands_;
  std::vector<ChannelCommandSeen> channelCommands_;
  std::vector<ChannelState> channels_;
  std::vector<LogRecord> log_;  // record i has index kFirstRecordIndex + i
  std::array<Drive, 26> drives_{};
  std::set<std::pair<quint32, quint16>> logReaders_;
};

}  // namespace sim
