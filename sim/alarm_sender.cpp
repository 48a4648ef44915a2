#include "sim/alarm_sender.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>

#include "platform/gbk.h"
#include "platform/oledate.h"
#include "platform/records.h"
#include "platform/socket/posix_socket.h"

namespace sim {

namespace sock = platform::sock;

AlarmSender::AlarmSender(const QString& serverAddress, const QString& target, int targetPort)
    : serverAddressGbk_(platform::utf8ToGbk(serverAddress.toStdString())),
      target_(sock::parseIpv4(target.toStdString())),
      port_(static_cast<std::uint16_t>(targetPort)),
      fd_(sock::openUdp()) {}

QByteArray AlarmSender::report(int channel, char kind, int area, int boxAddress) const {
  // Zero-filled first, so the bytes between the fields go out as zeros.
  QByteArray d(kReportSize, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(d.data());
  platform::Bytes bytes(b, kReportSize);
  platform::writeShortStringGbk(bytes, 0, 101, serverAddressGbk_);
  b[102] = static_cast<std::uint8_t>(channel);
  b[103] = static_cast<std::uint8_t>(kind);
  b[104] = static_cast<std::uint8_t>(area);
  platform::writeF64(bytes, 112, platform::toOleDate(QDateTime::currentDateTime()));
  b[120] = static_cast<std::uint8_t>(boxAddress);
  return d;
}

bool AlarmSender::send(int channel, char kind, int area, int boxAddress) {
  return sendRaw(report(channel, kind, area, boxAddress));
}

bool AlarmSender::sendRaw(const QByteArray& datagram) {
  if (target_ == 0 || port_ == 0) return false;
  std::lock_guard lock(lock_);
  const long n = sock::sendTo(fd_.get(), datagram.constData(),
                              static_cast<std::size_t>(datagram.size()), target_, port_);
  if (n != datagram.size()) return false;
  ++sent_;
  return true;
}

// Case and surrounding blanks are ignored, so " Motion " gives '>'.
char AlarmSender::kindOf(const QString& text) {
  const QString t = text.trimmed().toLower();
  if (t == QLatin1String("loss") || t == QLatin1String("=")) return kVideoLoss;
  if (t == QLatin1String("motion") || t == QLatin1String(">")) return kMotion;
  if (t == QLatin1String("sensor") || t == QLatin1String("?")) return kSensor;
  return 0;
}

}  // namespace sim
