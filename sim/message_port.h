#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/color_adjust.h"
#include "sim/ptz_view.h"
#include "sim/received_log.h"

namespace sim {

// The DVR's UDP message port (UDPMessageServerPort). Every datagram is recorded in the log as
// service "udp". The 28-byte colour adjustments are kept per channel; once a channel's knob
// has stopped moving (no colour datagram for settleMs) the new colour is handed to
// onColorSettled, which re-makes that channel's picture. Lives on the simulator's thread.
class MessagePort : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultSettleMs = 300;

  // channelCount: colour requests for channels at or above it are recorded and ignored.
  MessagePort(ReceivedLog& log, int channelCount, int settleMs = kDefaultSettleMs);
  bool listen(const QString& address, int port);
  int port() const { return socket_.localPort(); }
  // On the simulator's thread: answers a peer from the message port, as servers do.
  void reply(const QByteArray& datagram, const QHostAddress& to, quint16 port);

  // Any thread: the colour last asked for on channel (neutral when none).
  ColorAdjust color(int channel) const;

  // On the simulator's thread, once per settled change of a channel's colour.
  std::function<void(int channel, const ColorAdjust& color)> onColorSettled;
  // On the simulator's thread, for every 130-byte PTZ command (without it they go to
  // onOtherDatagram).
  std::function<void(const PtzRequest& request)> onPtzRequest;
  // On the simulator's thread, for every other datagram (remote control, work log and disk
  // requests are served there).
  std::function<void(const QByteArray& datagram, const QHostAddress& from, quint16 port)>
      onOtherDatagram;

 private:
  void readDatagrams();
  void settle(int channel);

  ReceivedLog& log_;
  const int channelCount_;
  const int settleMs_;
  QUdpSocket socket_;
  std::vector<std::unique_ptr<QTimer>> settleTimers_;
  std::vector<ColorAdjust> settled_;  // simulator's thread only
  mutable std::mutex lock_;
  // guarded by lock_
  std::vector<ColorAdjust> latest_;
};

}  // namespace sim
