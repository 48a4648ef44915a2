#pragma once

#include <QByteArray>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <chrono>

#include "tests/support/test_support.h"

namespace testsupport {

// The next datagram a scripted UDP peer receives, or nothing after five seconds.
inline QByteArray nextDatagram(QUdpSocket& peer) {
  if (!waitUntil([&] { return peer.hasPendingDatagrams(); }, std::chrono::seconds(5))) {
    return {};
  }
  return peer.receiveDatagram().data();
}

}  // namespace testsupport
