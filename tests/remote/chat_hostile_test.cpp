// The chat room against peers that pause, trickle, flood or send too much: a message ends where
// it ends, nobody holds a place for long, a few hosts cannot take every place, and what is
// shown stays bounded.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/gbk.h"
#include "remote/chat_text.h"
#include "remote/net_chat_form.h"
#include "sim/chat_peer.h"
#include "tests/remote/peer_fixture.h"

namespace {

using peertest::ChatRig;
using Clock = std::chrono::steady_clock;

const QByteArray kHeader = QByteArrayLiteral("(2027-01-01 10:00:00)   DVR\r\n");

QByteArray gbk(const QString& text) {
  return QByteArray::fromStdString(platform::utf8ToGbk(text.toStdString()));
}

// A peer on the test's thread that connects from `from` and writes what it is told; with
// trickle set it sends one byte every 200 ms for as long as the connection lasts.
class Peer {
 public:
  Peer(const QString& from, quint16 port, bool trickle = false) {
    socket_.bind(QHostAddress(from));
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { answer_ += socket_.readAll(); });
    socket_.connectToHost(QHostAddress::LocalHost, port);
    if (trickle) {
      timer_.setInterval(200);
      QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (socket_.state() == QAbstractSocket::ConnectedState) socket_.write("x");
      });
      timer_.start();
    }
  }
  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  bool closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
  void write(const QByteArray& bytes) { socket_.write(bytes); }
  void close() { socket_.disconnectFromHost(); }
  QByteArray answer() const { return answer_; }

 private:
  QTcpSocket socket_;
  QTimer timer_;
  QByteArray answer_;
};

TEST(ChatHostile, AMessagePausedAfterItsHeaderOrInItsTextLineIsTakenWhole) {
  struct Case {
    const char* name;
    QByteArray first;
    QByteArray rest;
  };
  for (const Case& c : {Case{"after the header", kHeader, gbk(QStringLiteral("门口有人\r\n"))},
                        Case{"in the text line", kHeader + "hel", "lo\r\n"}}) {
    SCOPED_TRACE(c.name);
    ChatRig rig;
    Peer peer(QStringLiteral("127.0.0.2"), rig.form->listenPort());
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.connected(); }));
    peer.write(c.first);
    // Longer than the quiet time: still no answer, nothing shown.
    EXPECT_FALSE(testsupport::waitUntil([&] { return !peer.answer().isEmpty(); },
                                        std::chrono::milliseconds(TNetChatForm::kQuietMs + 300)));
    EXPECT_TRUE(rig.conversation().isEmpty());
    peer.write(c.rest);
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.answer() == "OK"; }));
    const QString whole =
        QString::fromStdString(platform::gbkToUtf8((c.first + c.rest).chopped(2).toStdString()));
    EXPECT_EQ(rig.conversation(),
              QStringLiteral("[From：127.0.0.2]    ") +
                  QString(whole).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  }
}

TEST(ChatHostile, AMessageWithoutItsLastLineEndIsTakenAtTheDeadlineAndShownOnlyIfAnswered) {
  struct Case {
    const char* name;
    bool peerCloses;  // otherwise it holds the connection open
  };
  for (const Case& c : {Case{"held open", false}, Case{"closed by the peer", true}}) {
    SCOPED_TRACE(c.name);
    ChatRig rig;
    Peer peer(QStringLiteral("127.0.0.2"), rig.form->listenPort());
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.connected(); }));
    const auto accepted = Clock::now();
    peer.write(kHeader + "no line end");
    if (c.peerCloses) {
      peer.close();
      ASSERT_TRUE(testsupport::waitUntil([&] { return rig.form->incoming() == 0; }));
      // Its sender cannot be told it was taken, so it is not shown.
      EXPECT_TRUE(rig.conversation().isEmpty());
      EXPECT_TRUE(rig.form->isHidden());
      continue;
    }
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return peer.answer() == "OK"; },
                               std::chrono::milliseconds(TNetChatForm::kDeadlineMs + 2000)));
    EXPECT_GE(Clock::now() - accepted, std::chrono::milliseconds(TNetChatForm::kDeadlineMs - 100));
    EXPECT_EQ(rig.conversation(), QStringLiteral("[From：127.0.0.2]    (2027-01-01 10:00:00)   "
                                                 "DVR\nno line end"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.closed(); }));
  }
}

TEST(ChatHostile, ConnectionsAreLimitedPerAddressAndInAll) {
  ChatRig rig;
  const quint16 port = rig.form->listenPort();
  std::vector<std::unique_ptr<Peer>> held;
  const auto holdFrom = [&](const QString& from) {
    for (int i = 0; i < TNetChatForm::kMaxIncomingPerAddress; ++i) {
      held.push_back(std::make_unique<Peer>(from, port));
    }
    const int expected = static_cast<int>(held.size());
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.form->incoming() == expected; }));
  };
  holdFrom(QStringLiteral("127.0.0.2"));
  // One more from the same address is turned away at once; the others stay.
  Peer fifth(QStringLiteral("127.0.0.2"), port);
  ASSERT_TRUE(testsupport::waitUntil([&] { return fifth.closed(); }, std::chrono::seconds(2)));
  EXPECT_EQ(rig.form->incoming(), TNetChatForm::kMaxIncomingPerAddress);
  for (int a = 3; static_cast<int>(held.size()) < TNetChatForm::kMaxIncoming; ++a) {
    holdFrom(QStringLiteral("127.0.0.%1").arg(a));
  }
  // Every place taken: a new address is turned away too.
  Peer extra(QStringLiteral("127.0.0.99"), port);
  ASSERT_TRUE(testsupport::waitUntil([&] { return extra.closed(); }, std::chrono::seconds(2)));
  EXPECT_EQ(rig.form->incoming(), TNetChatForm::kMaxIncoming);
  for (const auto& peer : held) EXPECT_TRUE(peer->connected());
  // A place given back is free again for anyone.
  held.front()->close();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rig.form->incoming() == TNetChatForm::kMaxIncoming - 1; }));
  rig.sendFrom(QStringLiteral("127.0.0.99"), sim::ChatPeer::messageText("DVR", "hi"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->chatsAnswered() == 1; }));
}

TEST(ChatHostile, TricklingPeersLockNobodyOutAndLoseTheirPlaceAtTheDeadline) {
  ChatRig rig;
  const quint16 port = rig.form->listenPort();
  // Thirty-two peers on two addresses, a byte every 200 ms each: eight get a place.
  std::vector<std::unique_ptr<Peer>> slow;
  for (int i = 0; i < TNetChatForm::kMaxIncoming; ++i) {
    slow.push_back(std::make_unique<Peer>(QStringLiteral("127.0.0.%1").arg(2 + i % 2), port, true));
  }
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rig.form->incoming() == 2 * TNetChatForm::kMaxIncomingPerAddress; }));
  const auto started = Clock::now();
  // An ordinary message from another host is taken while they trickle.
  rig.sendFrom(QStringLiteral("127.0.0.4"), sim::ChatPeer::messageText("DVR", "门口有人"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->chatsAnswered() == 1; },
                                     std::chrono::seconds(3)));
  EXPECT_TRUE(rig.conversation().contains(QStringLiteral("[From：127.0.0.4]")));
  // However they trickle, each place is given back by its deadline.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        int open = 0;
        for (const auto& peer : slow) open += peer->connected() ? 1 : 0;
        return open == 0 || rig.form->incoming() == 0;
      },
      std::chrono::milliseconds(2 * TNetChatForm::kDeadlineMs)));
  // Still below a second deadline, which a trickle that renewed its place would reach.
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(TNetChatForm::kDeadlineMs + 4000));
}

TEST(ChatHostile, AnOverlongMessageIsShownCutAndTheConversationKeepsItsLastLines) {
  ChatRig rig;
  // 64 KiB on one line, the most a message may carry: taken, answered, shown cut.
  rig.sendFrom(QStringLiteral("127.0.0.2"),
               sim::ChatPeer::messageText(
                   "DVR", QString(TNetChatForm::kMaxMessageBytes - 40, QLatin1Char('w'))));
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->chatsAnswered() == 1; }));
  const QString shown = rig.conversation();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("字节未显示）"))) << shown.right(40).toStdString();
  EXPECT_LT(shown.size(), remote::kShownMessageBytes + 200);
  for (const QString& line : shown.split(QLatin1Char('\n'))) {
    EXPECT_LE(line.size(), remote::kShownLineChars);
  }
  // Messages of 300 lines each from eight hosts: the conversation keeps the last 2,000 lines.
  QString lines;
  for (int i = 0; i < 299; ++i) lines += QStringLiteral("line %1\r\n").arg(i);
  for (int host = 2; host < 10; ++host) {
    rig.sendFrom(QStringLiteral("127.0.0.%1").arg(host),
                 sim::ChatPeer::messageText("DVR", lines + QStringLiteral("end of %1").arg(host)));
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->chatsAnswered() == 9; }));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rig.form->mm_ShowChatMsg->blockCount() == TNetChatForm::kConversationLines; }));
  EXPECT_FALSE(rig.conversation().contains(QStringLiteral("字节未显示")));
}

TEST(ChatHostile, DuringAFloodFromFourHostsAnOrdinaryMessageIsAnsweredInTime) {
  ChatRig rig;
  const QByteArray flood = sim::ChatPeer::messageText(
      "flood", QString(TNetChatForm::kMaxMessageBytes - 40, QLatin1Char('f')));
  rig.dvr->runOnSimThread([&] {
    for (int host = 2; host <= 5; ++host) {
      rig.dvr->chatPeer()->flood(QHostAddress(QStringLiteral("127.0.0.%1").arg(host)),
                                 QHostAddress::LocalHost, rig.form->listenPort(), flood, 8);
    }
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->chatPeer()->floodAnswered() >= 40; },
                                     std::chrono::seconds(30)));
  for (int round = 1; round <= 3; ++round) {
    rig.sendFrom(QStringLiteral("127.0.0.9"), sim::ChatPeer::messageText("DVR", "门口有人"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->chatsAnswered() == round; },
                                       std::chrono::seconds(3)));
  }
  rig.dvr->runOnSimThread([&] { rig.dvr->chatPeer()->stopFloods(); });
  EXPECT_LE(rig.form->mm_ShowChatMsg->blockCount(), TNetChatForm::kConversationLines);
  EXPECT_TRUE(rig.conversation().contains(QStringLiteral("[From：127.0.0.9]")));
}

}  // namespace
