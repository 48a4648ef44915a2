// The "GI" conversation against web hosts that flood, pause, close early or late, or are not
// there yet: scripted loopback peers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "host/host_bootstrap.h"
#include "platform/store.h"
#include "settings/net_client_set.h"
#include "tests/host/scripted_web_host.h"
#include "tests/support/refusing_port.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

class HostileHostTest : public ::testing::Test {
 protected:
  void start(const QString& url) {
    bootstrap_ = std::make_unique<THostBootstrap>(directory_);
    bootstrap_->onDirectoryStored = [this] { ++stored_; };
    bootstrap_->onHostClosed = [this] { ++closed_; };
    bootstrap_->onUnreachable = [this](const QString& where) { unreachable_ << where; };
    ASSERT_TRUE(bootstrap_->StartHostBootstrap(url));
  }
  // Lets the event loop run for a while (so late events can show they change nothing).
  static void idle(std::chrono::milliseconds time) {
    testsupport::waitUntil([] { return false; }, time);
  }

  testsupport::ScopedDataRoot root_;
  settings::TNetClientSet directory_;
  std::unique_ptr<THostBootstrap> bootstrap_;
  int stored_ = 0;
  int closed_ = 0;
  QStringList unreachable_;
};

// Writes `chunk` again and again, as fast as the client takes it, until the client goes away.
void flood(ScriptedWebHost* host, QTcpSocket* peer, QByteArray chunk) {
  auto more = [host, peer, chunk] {
    while (peer->state() == QAbstractSocket::ConnectedState && peer->bytesToWrite() < (1 << 20)) {
      host->countSent(peer->write(chunk));
    }
  };
  QObject::connect(peer, &QTcpSocket::bytesWritten, peer, more);
  more();
}

TEST_F(HostileHostTest, AFloodIsCutOffAtTheCapAndWhatItHoldsIsTheAnswer) {
  struct Case {
    const char* what;
    QByteArray head;   // sent once
    QByteArray chunk;  // then for ever
    int channels;      // the directory afterwards
  };
  const Case cases[] = {
      // Channel names without end: only the first 255 are kept.
      {"endless channel names", announcementText("Flood", 0), "abcdefgh;", 255},
      // One endless name: the cap holds no ";" after it, so the server has no channels.
      {"one endless name", announcementText("Flood", 2), "x", 2},
      // Any 55 characters are an announcement; nonsense gives a server without channels.
      {"endless nonsense", {}, QByteArray(4096, '\x7f'), 0},
  };
  for (const auto& c : cases) {
    ScriptedWebHost host([&](QTcpSocket* peer) {
      if (!c.head.isEmpty()) host.countSent(peer->write(c.head));
      flood(&host, peer, c.chunk);
    });
    ASSERT_TRUE(host.listen());
    stored_ = 0;
    platform::store().deleteKey(platform::kLocalMachine, "SOFTWARE\\VORLX");
    directory_.Reload();
    start(host.url());
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.peerClosed(); }, 5s)) << c.what;
    EXPECT_EQ(bootstrap_->receivedBytes(), THostBootstrap::kMaxAnswerBytes) << c.what;
    // The host could put little more than the cap and the socket buffers on the wire.
    EXPECT_LT(host.bytesSent(), 16 << 20) << c.what;
    EXPECT_EQ(stored_, 1) << c.what;
    EXPECT_TRUE(bootstrap_->announcementTaken()) << c.what;
    ASSERT_EQ(directory_.Groups.size(), 1u) << c.what;
    ASSERT_EQ(directory_.Channels.size(), static_cast<std::size_t>(c.channels)) << c.what;
    if (c.channels > 0) {
      EXPECT_EQ(directory_.Channels.back().channelNo(), c.channels - 1) << c.what;
    }
    bootstrap_.reset();
  }
}

TEST_F(HostileHostTest, AHostThatPausesMidAnswerEndsWithItsWholeDirectory) {
  const QByteArray whole = announcementText("Slow", 9);
  const qsizetype cut = whole.size() - 12;  // inside the channel names
  ScriptedWebHost host([&](QTcpSocket* peer) {
    peer->write(whole.left(cut));
    // Longer than the quiet time, so the first part is read on its own first; then the rest,
    // then text after the last ";" that changes nothing.
    QTimer::singleShot(800, peer, [peer, whole, cut] { peer->write(whole.mid(cut)); });
    QTimer::singleShot(1600, peer, [peer] { peer->write("trailing"); });
  });
  ASSERT_TRUE(host.listen());
  start(host.url());
  ASSERT_TRUE(testsupport::waitUntil([&] { return stored_ >= 1; }, 3s));
  const std::size_t firstCount = directory_.Channels.size();
  EXPECT_LT(firstCount, 9u) << "the first part was read on its own";
  ASSERT_TRUE(testsupport::waitUntil([&] { return directory_.Channels.size() == 9u; }, 3s));
  idle(1500ms);
  EXPECT_EQ(stored_, 2) << "the first part, then the whole; the trailing text changed nothing";
  ASSERT_EQ(directory_.Groups.size(), 1u) << "merged over itself, not added again";
  EXPECT_EQ(directory_.Channels[8].name(), "ch9");
  EXPECT_EQ(host.connections(), 1);
}

TEST_F(HostileHostTest, TheHostsCloseClosesPreviewsOnlyBeforeAnAnnouncement) {
  struct Case {
    const char* what;
    QByteArray answer;
    int closeAfterMs;
    int hostClosed;
  };
  const Case cases[] = {
      {"close right after the announcement", announcementText("Close", 3), 0, 0},
      {"an idle connection dropped later", announcementText("Close", 3), 700, 0},
      {"a short answer, then the close", "too short", 0, 1},
      {"no answer, just the close", {}, 0, 1},
  };
  for (const auto& c : cases) {
    ScriptedWebHost host([&](QTcpSocket* peer) {
      if (!c.answer.isEmpty()) peer->write(c.answer);
      QTimer::singleShot(c.closeAfterMs, peer, [peer] { peer->disconnectFromHost(); });
    });
    ASSERT_TRUE(host.listen());
    closed_ = 0;
    stored_ = 0;
    start(host.url());
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.peerClosed(); }, 3s)) << c.what;
    idle(400ms);
    EXPECT_EQ(closed_, c.hostClosed) << c.what;
    EXPECT_EQ(stored_, c.hostClosed == 0 ? 1 : 0) << c.what;
    bootstrap_.reset();
  }
}

TEST_F(HostileHostTest, AHostNotThereYetIsAskedEveryFiveSecondsUntilItAnswersOnce) {
  // A port nobody listens on yet.
  testsupport::RefusingPort nobody;
  const quint16 port = nobody.port();
  ASSERT_NE(port, 0);
  testing::internal::CaptureStderr();
  start(QStringLiteral("\"http://127.0.0.1:%1/\",\"\"").arg(port));
  // The first ask is refused at once, well before the next one five seconds on.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !unreachable_.isEmpty(); }, 4s));
  EXPECT_EQ(unreachable_, QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});

  // The host comes up after a second and answers, then drops the connection.
  ScriptedWebHost host([](QTcpSocket* peer) {
    peer->write(announcementText("Late", 4));
    QTimer::singleShot(100, peer, [peer] { peer->disconnectFromHost(); });
  });
  idle(1000ms);
  nobody.release();
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, port));
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(testsupport::waitUntil([&] { return stored_ == 1; }, 6s));
  const qint64 waited = clock.elapsed();
  EXPECT_GT(waited, 3000) << "the second attempt comes 5 s after the first";
  EXPECT_LT(waited, 4800);
  EXPECT_EQ(bootstrap_->attempts(), 2);
  EXPECT_EQ(directory_.Channels.size(), 4u);

  // Answered once: the close reopens nothing.
  idle(5500ms);
  EXPECT_EQ(host.connections(), 1);
  EXPECT_EQ(bootstrap_->attempts(), 2);
  EXPECT_EQ(closed_, 0);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string notice = "无法连接 127.0.0.1:" + std::to_string(port);
  const auto first = said.find(notice);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(notice, first + 1), std::string::npos) << "said once: " << said;
}

TEST_F(HostileHostTest, AHostThatAcceptsButNeverAnswersIsAskedAgain) {
  // Accepted and then silent: after the answer time the connection is dropped and the host
  // asked again, which then answers.
  int calls = 0;
  ScriptedWebHost host([&](QTcpSocket* peer) {
    if (++calls >= 2) peer->write(announcementText("Mute", 2));
  });
  ASSERT_TRUE(host.listen());
  start(host.url());
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return stored_ == 1; },
                             std::chrono::milliseconds(THostBootstrap::kAnswerTimeoutMs + 3000)));
  EXPECT_EQ(host.connections(), 2);
  EXPECT_TRUE(unreachable_.isEmpty()) << "it was reachable, only mute";
}

TEST_F(HostileHostTest, ABracketedIpv6HostIsReached) {
  ScriptedWebHost host([](QTcpSocket* peer) { peer->write(announcementText("Six", 2)); });
  if (!host.listen(QHostAddress::LocalHostIPv6)) GTEST_SKIP() << "no IPv6 loopback here";
  start(host.url());
  ASSERT_TRUE(testsupport::waitUntil([&] { return stored_ == 1; }, 3s));
  EXPECT_EQ(directory_.Channels.size(), 2u);
}

}  // namespace
