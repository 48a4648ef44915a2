#pragma once

#include <QHostAddress>
#include <QTcpSocket>

namespace testsupport {

// A loopback TCP port where nothing listens, and kept so while this lives: the port is bound
// (without address reuse) but never listened on, so connections to it are refused and no test
// running beside this one can be handed it, as a port taken and given back could be. release()
// gives it back, for a test that listens on it itself later.
class RefusingPort {
 public:
  RefusingPort() {
    if (socket_.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress)) {
      port_ = socket_.localPort();
    }
  }
  quint16 port() const { return port_; }
  void release() { socket_.abort(); }

 private:
  QTcpSocket socket_;
  quint16 port_ = 0;
};

}  // namespace testsupport
