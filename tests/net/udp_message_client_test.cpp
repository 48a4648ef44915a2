// The UDP sender, byte for byte at a scripted peer.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <thread>

#include "net/udp_message_client.h"
#include "tests/support/test_support.h"
#include "tests/support/udp_peer.h"

namespace {

using testsupport::nextDatagram;

// A socket bound to a free loopback port receives what the client sends, first from the test's own
// thread, then from a worker thread, then to a host given by name. The refused calls come last,
// after every expected datagram has been read.
TEST(UDPMessageClient, SendsOneDatagramFromAnyThreadAndRefusesBadArguments) {
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
  TUDPMessageClient client;
  ASSERT_NE(client.SenderPort(), 0);
  // The length is given because the third byte is zero and would end a C string.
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
  // The join comes before sent is read, so the plain bool needs no lock.
  worker.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(nextDatagram(peer), QByteArray("xyz"));

  EXPECT_TRUE(client.SendTo("n", 1, peer.localPort(), "localhost")) << "a name is looked up";
  EXPECT_EQ(nextDatagram(peer), QByteArray("n"));

  EXPECT_FALSE(client.SendTo(nullptr, 3, peer.localPort(), "127.0.0.1"));
  EXPECT_FALSE(client.SendTo("x", 0, peer.localPort(), "127.0.0.1"));
  EXPECT_FALSE(client.SendTo("x", 1, 0, "127.0.0.1"));
  // 70000 does not fit in 16 bits; cut down, it would pass as port 4464.
  EXPECT_FALSE(client.SendTo("x", 1, 70000, "127.0.0.1"));
  EXPECT_FALSE(client.SendTo("x", 1, peer.localPort(), " "));
}

}  // namespace
