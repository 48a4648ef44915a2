/*
 * Receives the UDP datagrams, logs each one and sorts it into a PTZ command, a colour adjustment
 * or something else for the callbacks. A colour is stored in latest_ at once, where other threads
 * can read it under the lock, while a timer for its channel restarts. When that timer runs out,
 * settle() compares the colour with the last one reported and calls back if it differs.
 */
#include "sim/message_port.h"

#include <QNetworkDatagram>
#include <algorithm>

namespace sim {

// A negative count is taken as 0, since it also sizes the vectors.
MessagePort::MessagePort(ReceivedLog& log, int channelCount, int settleMs)
    : log_(log),
      channelCount_(std::max(0, channelCount)),
      settleMs_(settleMs),
      socket_(this),
      settled_(static_cast<std::size_t>(channelCount_)),
      latest_(static_cast<std::size_t>(channelCount_)) {
  // One timer per channel, so a knob moved on one channel does not put off another.
  for (int ch = 0; ch < channelCount_; ++ch) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(settleMs_);
    connect(timer.get(), &QTimer::timeout, this, [this, ch] { settle(ch); });
    settleTimers_.push_back(std::move(timer));
  }
  connect(&socket_, &QUdpSocket::readyRead, this, &MessagePort::readDatagrams);
}

bool MessagePort::listen(const QString& address, int port) {
  return socket_.bind(QHostAddress(address), static_cast<quint16>(port));
}

void MessagePort::reply(const QByteArray& datagram, const QHostAddress& to, quint16 port) {
  socket_.writeDatagram(datagram, to, port);
}

ColorAdjust MessagePort::color(int channel) const {
  std::lock_guard lock(lock_);
  if (channel < 0 || channel >= channelCount_) return {};
  return latest_[static_cast<std::size_t>(channel)];
}

void MessagePort::readDatagrams() {
  // One signal can stand for several datagrams, so the socket is read until it is empty.
  while (socket_.hasPendingDatagrams()) {
    const QNetworkDatagram d = socket_.receiveDatagram();
    if (!d.isValid()) break;
    const QByteArray bytes = d.data();
    log_.add(QStringLiteral("udp"),
             QStringLiteral("%1:%2").arg(d.senderAddress().toString()).arg(d.senderPort()), bytes);
    // Without a PTZ callback the datagram falls through to the colour parser and from there to
    // onOtherDatagram.
    if (const std::optional<PtzRequest> ptz = parsePtzDatagram(bytes); ptz && onPtzRequest) {
      onPtzRequest(*ptz);
      continue;
    }
    const std::optional<ColorRequest> request = parseColorDatagram(bytes);
    if (!request) {
      if (onOtherDatagram)
        onOtherDatagram(bytes, d.senderAddress(), static_cast<quint16>(d.senderPort()));
      continue;
    }
    if (request->channel >= channelCount_) continue;
    {
      std::lock_guard lock(lock_);
      latest_[static_cast<std::size_t>(request->channel)] = request->color.clamped();
    }
    // Every step of a dragged knob restarts the wait; the picture is made once it rests.
    settleTimers_[static_cast<std::size_t>(request->channel)]->start();
  }
}

void MessagePort::settle(int channel) {
  // color() has released the lock when it returns, so the callback may call it again.
  const ColorAdjust now = color(channel);
  ColorAdjust& last = settled_[static_cast<std::size_t>(channel)];
  // A knob turned away and back before the wait is over causes no callback.
  if (now == last) return;
  last = now;
  if (onColorSettled) onColorSettled(channel, now);
}

}  // namespace sim
