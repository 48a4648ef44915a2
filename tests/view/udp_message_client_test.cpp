// The UDP sender and the 28-byte colour datagram, byte for byte at a scripted peer.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>
#include <thread>

#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "tests/view/grid_fixture.h"

namespace {

// Checks the UDP sender alone and then through the grid's colour adjustment, with a plain socket
// on loopback as the peer that sees the raw bytes. The peer binds to port 0 and so gets a free
// port, which the test passes to the sender or puts into the port set. A datagram that fails to
// arrive within five seconds is returned as empty, so the comparison fails instead of the test
// hanging.
QByteArray nextDatagram(QUdpSocket& peer) {
  if (!testsupport::waitUntil([&] { return peer.hasPendingDatagrams(); },
                              std::chrono::seconds(5))) {
    return {};
  }
  return peer.receiveDatagram().data();
}

TEST(UDPMessageClient, SendsOneDatagramFromAnyThreadAndRefusesBadArguments) {
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
  TUDPMessageClient client;
  ASSERT_NE(client.SenderPort(), 0);
  // The explicit length keeps the zero byte inside the payload; read as a C string it would end
  // after two bytes.
  const QByteArray payload("\x01\x02\x00\x03", 4);
  EXPECT_TRUE(client.SendTo(payload, peer.localPort(), QStringLiteral("127.0.0.1")));
  const QNetworkDatagram first = [&] {
    testsupport::waitUntil([&] { return peer.hasPendingDatagrams(); });
    return peer.receiveDatagram();
  }();
  EXPECT_EQ(first.data(), payload);
  EXPECT_EQ(first.senderPort(), client.SenderPort()) << "replies come back to the sender";

  bool sent = false;
  std::thread worker([&] { sent = client.SendTo("xyz", 3, peer.localPort(), "127.0.0.1"); });
  // Joining before `sent` is read makes the plain bool enough.
  worker.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(nextDatagram(peer), QByteArray("xyz"));

  EXPECT_TRUE(client.SendTo("n", 1, peer.localPort(), "localhost")) << "a name is looked up";
  EXPECT_EQ(nextDatagram(peer), QByteArray("n"));

  // Refused in turn: null data, zero length, port 0, a port above 65535 and a blank host.
  EXPECT_FALSE(client.SendTo(nullptr, 3, peer.localPort(), "127.0.0.1"));
  EXPECT_FALSE(client.SendTo("x", 0, peer.localPort(), "127.0.0.1"));
  EXPECT_FALSE(client.SendTo("x", 1, 0, "127.0.0.1"));
  EXPECT_FALSE(client.SendTo("x", 1, 70000, "127.0.0.1"));
  EXPECT_FALSE(client.SendTo("x", 1, peer.localPort(), " "));
}

TEST(PreviewGrid, ColourAdjustmentIsTheTwentyEightByteDatagram) {
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
  settings::TPortSet ports;
  settings::TArithmetic::SetDefaultPorts(ports);
  // Set after the defaults, which would otherwise overwrite it.
  ports.setPort(settings::TPortSet::UDPMessageServerPort, peer.localPort());
  gridtest::Grid g(0);
  gridtest::fillDirectory(g.directory, 6, "127.0.0.1", ports);
  g.info->Recalculate();
  TNetClient net(g.directory, *g.info);
  TUDPMessageClient udp;
  g.build(&net, &udp);

  ASSERT_TRUE(g.preview->SendColorAdjust(5, {0x01020304, 127, -1, 255}));
  const QByteArray d = nextDatagram(peer);
  // Channel 5, four little-endian 32-bit values and eight zero bytes: 4 + 16 + 8 = 28. 0x01020304
  // goes out as 04 03 02 01, and -1 as four FF bytes, so values are sent without clamping.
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
  // The refused calls must not have sent anything either.
  EXPECT_FALSE(peer.hasPendingDatagrams());
  g.preview.reset();  // before the network it is bound to
}

}  // namespace
