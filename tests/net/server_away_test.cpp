// A server that goes away refuses connections as a dead one does, yet keeps its ports, so that
// it comes back on them however busy the machine is with other listeners.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include "platform/socket/posix_socket.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace nettest;

constexpr std::uint32_t kLoopback = 0x7F000001;

bool connects(int port) {
  const int fd = platform::sock::openTcp();
  const bool ok = platform::sock::connectIpv4(fd, kLoopback, static_cast<std::uint16_t>(port), 2000,
                                              -1) == platform::sock::Wait::Ready;
  platform::sock::closeFd(fd);
  return ok;
}

// One client check answered and closed by the server, which leaves the server's end of it
// waiting out its close on the port.
bool checkAnswered(int port) {
  namespace sock = platform::sock;
  const int fd = sock::openTcp();
  bool closed = false;
  if (sock::connectIpv4(fd, kLoopback, static_cast<std::uint16_t>(port), 2000, -1) ==
      sock::Wait::Ready) {
    const char line[] = "NETCLIENTCHECK      3\r\n";
    if (sock::sendAll(fd, line, sizeof line - 1, 2000, -1)) {
      char buffer[64];
      while (sock::waitReadable(fd, -1, 2000) == sock::Wait::Ready) {
        const long n = sock::recvSome(fd, buffer, sizeof buffer);
        if (n == 0) closed = true;
        if (n <= 0 && n != sock::kWouldBlock) break;
      }
    }
  }
  sock::closeFd(fd);
  return closed;
}

// Whether a neighbour could listen on the port: Qt's listener and a bare one, both asking for
// address reuse as listeners do.
bool aNeighbourCanListenOn(int port) {
  QTcpServer qt;
  if (qt.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) return true;
  const int fd = platform::sock::listenTcp(kLoopback, static_cast<std::uint16_t>(port), 4);
  platform::sock::closeFd(fd);
  return fd >= 0;
}

TEST(ServerAway, RefusesConnectionsKeepsItsPortsAndComesBackOnThem) {
  sim::DvrSim dvr(patternSimConfig(2));
  ASSERT_TRUE(dvr.start()) << dvr.error().toStdString();
  const int videoBase = sim::portOf(dvr.ports(), sim::Port::TCPVideoServerPortBase);
  const int check = sim::portOf(dvr.ports(), sim::Port::TCPClientPowerCheckPort);
  const struct {
    const char* name;
    int port;
  } kept[] = {{"video 0", videoBase}, {"video 1", videoBase + 1}, {"client check", check}};

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(checkAnswered(check));
    dvr.goAway();
    for (const auto& k : kept) {
      SCOPED_TRACE(k.name);
      EXPECT_FALSE(connects(k.port)) << "refused while away";
      EXPECT_FALSE(aNeighbourCanListenOn(k.port)) << "the port stays the server's";
    }
    ASSERT_TRUE(dvr.comeBack());
    for (const auto& k : kept) EXPECT_TRUE(connects(k.port)) << k.name;
  }
}

}  // namespace
