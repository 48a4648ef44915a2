// The "GI" conversation over loopback against the simulated DVR.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <array>

#include "host/host_bootstrap.h"
#include "platform/gbk.h"
#include "platform/records.h"
#include "platform/store.h"
#include "settings/net_client_set.h"
#include "sim/dvr_sim.h"
#include "tests/support/test_support.h"

namespace {

// Returns the raw bytes of a value under the CLIENT key. An absent value reports size -1, which
// the clamp turns into an empty vector, so callers should check the size before indexing.
std::vector<std::uint8_t> storedValue(const char* name) {
  auto& s = platform::store();
  const int size = s.dataSize(platform::kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(size, 0)));
  s.readBinary(platform::kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", name, bytes.data(), size);
  return bytes;
}

// The parameter is the pause in milliseconds between the two parts of the announcement; 0 sends it
// in one write.
class BootstrapSimTest : public ::testing::TestWithParam<int> {
 protected:
  testsupport::ScopedDataRoot root_;
};

// The records are read at fixed byte offsets, so a change of the stored layout fails here even if
// the code that writes and reads it still agrees with itself.
TEST_P(BootstrapSimTest, AnnouncementLandsInTheStoreByteForByte) {
  sim::SimConfig config;
  config.channelNames = {QStringLiteral("前门"), QStringLiteral("Channel-2"),
                         QStringLiteral("仓库")};
  config.announcementSplitMs = GetParam();
  config.closeAfterAnnouncement = GetParam() == 0;  // the split case relies on the quiet time
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start()) << dvr.error().toStdString();

  settings::TNetClientSet directory;
  THostBootstrap bootstrap(directory);
  int stored = 0;
  bootstrap.onDirectoryStored = [&] { ++stored; };
  ASSERT_TRUE(bootstrap.StartHostBootstrap(QStringLiteral("\"%1\",\"\"").arg(dvr.webUrl())));
  ASSERT_TRUE(testsupport::waitUntil([&] { return stored > 0; }));
  // The whole web conversation from the client is these two bytes, sent once.
  EXPECT_EQ(dvr.log().joined(QStringLiteral("web")), QByteArray("GI"));

  const auto groups = storedValue("GroupInfo");
  ASSERT_EQ(groups.size(), 200u);
  const platform::ConstBytes g(groups);
  EXPECT_EQ(platform::readShortString(g, 0, 20), "模拟DVR");
  EXPECT_EQ(platform::readShortString(g, 21, 50), "127.0.0.1");
  EXPECT_EQ(g[72], 0) << "user name empty";
  EXPECT_EQ(g[83], 0) << "password empty";
  // The twelve ports lie in two runs inside the block at 96: eight at 0 to 28 and four at 52 to
  // 64. Port 8, for example, is read at 96 + 52 = 148.
  for (int i = 0; i < 12; ++i) {
    static constexpr int kOffsets[] = {0, 4, 8, 12, 16, 20, 24, 28, 52, 56, 60, 64};
    EXPECT_EQ(platform::readI32(g, 96 + kOffsets[i]), dvr.ports()[static_cast<std::size_t>(i)])
        << "port " << i;
  }
  // The 20 bytes between the two runs of ports, 128 to 147, must stay zero.
  for (int off = 96 + 32; off < 96 + 52; ++off) EXPECT_EQ(g[static_cast<std::size_t>(off)], 0);
  EXPECT_EQ(platform::readI32(g, 188), 0);
  // The same 65535 stands at offset 28 of each channel record below and ties the channels to this
  // group.
  EXPECT_EQ(platform::readI32(g, 192), 65535);

  const auto channels = storedValue("ChannelInfo");
  // One 32-byte record per channel, in the order announced: channel 2 starts at byte 64.
  ASSERT_EQ(channels.size(), 3u * 32);
  for (int j = 0; j < 3; ++j) {
    const auto c = platform::ConstBytes(channels).subspan(static_cast<std::size_t>(j) * 32, 32);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(platform::readShortString(c, 1, 20), config.channelNames[j].toStdString());
    EXPECT_EQ(c[22], j);
    EXPECT_EQ(c[23], 0);
    EXPECT_EQ(platform::readI32(c, 24), 0);
    EXPECT_EQ(platform::readI32(c, 28), 65535);
  }
  EXPECT_EQ(directory.ChannelCount, 3);
  ASSERT_EQ(directory.Servers.size(), 1u);
  EXPECT_EQ(directory.Servers[0].ChannelCount, 3);
  EXPECT_EQ(stored, 1) << "the announcement is taken once";
}

INSTANTIATE_TEST_SUITE_P(OneWriteAndTwoWrites, BootstrapSimTest, ::testing::Values(0, 100));

TEST(BootstrapSim, NoAnswerAndShortAnswerChangeNothing) {
  testsupport::ScopedDataRoot root;
  settings::TNetClientSet directory;
  {
    // Nobody listens: the refusal is silent.
    THostBootstrap bootstrap(directory);
    int stored = 0;
    bootstrap.onDirectoryStored = [&] { ++stored; };
    ASSERT_TRUE(bootstrap.StartHostBootstrap(QStringLiteral("\"http://127.0.0.1:1/\",\"\"")));
    // The result of the wait is not checked; what matters is that nothing has been stored by then.
    testsupport::waitUntil(
        [&] { return bootstrap.ClientSocket().state() == QAbstractSocket::UnconnectedState; },
        std::chrono::seconds(3));
    EXPECT_EQ(stored, 0);
  }
  // A size of -1 means the value was never created, which differs from one written empty.
  EXPECT_EQ(
      platform::store().dataSize(platform::kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo"),
      -1);
}

TEST(BootstrapSim, AShortAnswerChangesNothing) {
  testsupport::ScopedDataRoot root;
  settings::TNetClientSet directory;
  // A web host that answers "GI" with far less than an announcement, then closes.
  QTcpServer host;
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
  QByteArray asked;
  bool answered = false;
  QObject::connect(&host, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = host.nextPendingConnection();
    QObject::connect(s, &QTcpSocket::readyRead, [&, s] {
      // TCP may deliver "GI" in pieces, so the bytes are gathered before the search. Since they
      // are kept, later data would match again, and the flag holds the host to one answer.
      asked += s->readAll();
      if (answered || !asked.contains("GI")) return;
      answered = true;
      // The length must be given: the text has zero bytes inside, and without it QByteArray would
      // stop after two of the nine bytes.
      s->write(QByteArray("\x10\x27\x00\x00short", 9));
      // Qt sends what is still waiting to be written before it closes, so the short answer does go
      // out.
      s->disconnectFromHost();
    });
  });
  THostBootstrap bootstrap(directory);
  int stored = 0;
  bootstrap.onDirectoryStored = [&] { ++stored; };
  ASSERT_TRUE(bootstrap.StartHostBootstrap(
      QStringLiteral("\"http://127.0.0.1:%1/\",\"\"").arg(host.serverPort())));
  ASSERT_TRUE(testsupport::waitUntil([&] { return answered; }));
  // The condition is never true, so the event loop runs for the full 600 ms and a late store would
  // show in the checks below.
  testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(600));
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(directory.ChannelCount, 0);
  EXPECT_EQ(
      platform::store().dataSize(platform::kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo"),
      -1);
}

}  // namespace
