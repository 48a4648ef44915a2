#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/unique_fd.h"

namespace sim {

// The DVR's alarm reports: 128-byte datagrams to the client's alarm port, the server's address
// at offset 0, the channel at 102, the kind at 103 ('=' video loss, '>' motion, '?' sensor), the
// area or alarm input at 104, the time at 112 and the alarm box at 120. Any thread.
class AlarmSender {
 public:
  static constexpr int kReportSize = 128;
  static constexpr char kVideoLoss = '=';
  static constexpr char kMotion = '>';
  static constexpr char kSensor = '?';

  AlarmSender(const QString& serverAddress, const QString& target, int targetPort);
  AlarmSender(const AlarmSender&) = delete;
  AlarmSender& operator=(const AlarmSender&) = delete;

  // The report the server sends now (its address, this channel from 0, kind, area from 0).
  QByteArray report(int channel, char kind, int area, int boxAddress = 0) const;
  // Sends it; false when it could not be sent.
  bool send(int channel, char kind, int area, int boxAddress = 0);
  // Sends any bytes to the alarm port, as a faulty server might.
  bool sendRaw(const QByteArray& datagram);
  std::uint64_t sent() const { return sent_.load(); }

  // "motion", "loss", "sensor" or the kind character itself; 0 for anything else.
  static char kindOf(const QString& text);

 private:
  const std::string serverAddressGbk_;
  const std::uint32_t target_;
  const std::uint16_t port_;
  std::mutex lock_;  // one datagram at a time on the socket
  const platform::UniqueFd fd_;
  std::atomic<std::uint64_t> sent_{0};
};

}  // namespace sim
