// The colour adjustment a panel sends: the 28-byte datagram, byte for byte at a scripted peer.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "tests/support/udp_peer.h"
#include "tests/view/grid_fixture.h"

namespace {

using testsupport::nextDatagram;

// The peer binds to port 0, so the system picks a free port, which must go into the port set
// before the directory is filled from it. Only then does the panel's message go to this socket.
TEST(PreviewGrid, ColourAdjustmentIsTheTwentyEightByteDatagram) {
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
  settings::TPortSet ports;
  settings::TArithmetic::SetDefaultPorts(ports);
  ports.setPort(settings::TPortSet::UDPMessageServerPort, peer.localPort());
  gridtest::Grid g(0);
  gridtest::fillDirectory(g.directory, 6, "127.0.0.1", ports);
  g.info->Recalculate();
  TNetClient net(g.directory, *g.info);
  TUDPMessageClient udp;
  g.build(&net, &udp);

  ASSERT_TRUE(g.preview->SendColorAdjust(5, {0x01020304, 127, -1, 255}));
  const QByteArray d = nextDatagram(peer);
  // Integers go out little-endian: panel 5, then the four values, then eight zero bytes, 5 x 4 + 8
  // = 28. The explicit length keeps the bytes after the first zero.
  const QByteArray expected(
      "\x05\x00\x00\x00"
      "\x04\x03\x02\x01"
      "\x7F\x00\x00\x00"
      "\xFF\xFF\xFF\xFF"
      "\xFF\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00",
      28);
  EXPECT_EQ(d.toHex(' ').toStdString(), expected.toHex(' ').toStdString());
  EXPECT_FALSE(g.preview->SendColorAdjust(6, {})) << "panel 6 is not in use";
  EXPECT_FALSE(g.preview->SendColorAdjust(-1, {}));
  // The accepted call's datagram was already read, so anything pending here would come from a
  // refused call.
  EXPECT_FALSE(peer.hasPendingDatagrams());
  g.preview.reset();  // before the network it is bound to
}

}  // namespace
