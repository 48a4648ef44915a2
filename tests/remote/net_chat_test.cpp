// The chat room over loopback against the simulator's chat peer: messages out and in, the
// failure line, the joined message, plain text, saving.
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "platform/gbk.h"
#include "remote/net_chat_form.h"
#include "remote/send_and_receive_file_form.h"
#include "sim/chat_peer.h"
#include "tests/remote/peer_fixture.h"
#include "tests/support/refusing_port.h"

namespace {

using peertest::PeerSettings;

// Gives the bytes the wire should carry for `text`, so lengths taken from the result count GBK
// bytes, not characters: the four characters of 门口有人 make 8 bytes.
QByteArray gbk(const QString& text) {
  const std::string bytes = platform::utf8ToGbk(text.toStdString());
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

using peertest::ChatRig;

TEST(NetChat, SentMessageCarriesNicknameOrLocalAddressAndIsShownOnceAnswered) {
  struct Case {
    QString nickname;
    QString sender;
  };
  for (const Case& c : {Case{QString(), QStringLiteral("10.9.8.7")},
                        Case{QStringLiteral("值班员"), QStringLiteral("值班员")}}) {
    SCOPED_TRACE(c.sender.toStdString());
    // A new rig for each case keeps the first message out of the second case's conversation and
    // peer log; the exact length check below depends on that.
    ChatRig rig;
    rig.aim(static_cast<quint16>(rig.simChatPort()));
    rig.form->ed_Name->setText(c.nickname);
    rig.form->mm_SendChatMsg->setPlainText(QStringLiteral("门口有人"));
    rig.form->bt_SendClick();
    // Checked straight after the click, before waiting: the window is locked while an answer is
    // outstanding.
    EXPECT_FALSE(rig.form->isEnabled());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return rig.conversation().startsWith(QStringLiteral("[To：127.0.0.1]    (")); }));
    EXPECT_TRUE(rig.form->isEnabled());
    // A timer still running here could later report a failure for a message that was answered.
    EXPECT_FALSE(rig.form->SendTimer->isActive());
    // The peer received the whole text: time, three blanks, sender, the message, CR LF each.
    const QByteArray got = rig.dvr->log().joined(QStringLiteral("chat"));
    ASSERT_TRUE(got.startsWith('('));
    EXPECT_TRUE(
        got.endsWith(")   " + gbk(c.sender) + "\r\n" + gbk(QStringLiteral("门口有人")) + "\r\n"))
        << got.toStdString();
    EXPECT_EQ(got.size(), QByteArray("(2026-12-24 10:00:00)   ").size() + gbk(c.sender).size() + 2 +
                              gbk(QStringLiteral("门口有人")).size() + 2);
    // On screen the lines are parted by a bare line feed and the last one has no line end, unlike
    // the CR LF pairs sent.
    EXPECT_TRUE(rig.conversation().endsWith(c.sender + QStringLiteral("\n门口有人")));
    // The message field keeps its text.
    EXPECT_EQ(rig.form->mm_SendChatMsg->toPlainText(), QStringLiteral("门口有人"));
  }
}

// A send disables the window within the click itself, so a window still enabled right after it
// shows that none began. The first half lacks only the address, the second only the message.
TEST(NetChat, EmptyAddressOrMessageSendsNothing) {
  ChatRig rig;
  rig.form->cb_Addr->setEditText(QString());
  rig.form->mm_SendChatMsg->setPlainText(QStringLiteral("x"));
  rig.form->bt_SendClick();
  EXPECT_TRUE(rig.form->isEnabled());
  rig.aim(static_cast<quint16>(rig.simChatPort()));
  rig.form->mm_SendChatMsg->clear();
  rig.form->bt_SendClick();
  EXPECT_TRUE(rig.form->isEnabled());
  EXPECT_FALSE(rig.form->SendTimer->isActive());
}

// Both cases must end alike and equally late: a connection that is refused at once still waits out
// the full time before the failure is shown.
TEST(NetChat, NoAnswerWithinFiveSecondsShowsTheFailureLineAndEnablesTheWindow) {
  struct Case {
    const char* name;
    bool nobodyListens;  // otherwise the peer listens but never says "OK"
  };
  for (const Case& c : {Case{"nothing listens", true}, Case{"no answer", false}}) {
    SCOPED_TRACE(c.name);
    ChatRig rig(QByteArray{});
    const testsupport::RefusingPort nobody;
    rig.aim(c.nobodyListens ? nobody.port() : static_cast<quint16>(rig.simChatPort()));
    rig.form->mm_SendChatMsg->setPlainText(QStringLiteral("hello"));
    // Taken before the click, so the measured span cannot come out shorter than the form's own
    // wait.
    const auto started = std::chrono::steady_clock::now();
    rig.form->bt_SendClick();
    ASSERT_FALSE(rig.form->isEnabled());
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return rig.form->isEnabled(); }, std::chrono::seconds(8)));
    const auto waited = std::chrono::steady_clock::now() - started;
    // The lower bound leaves 100 ms for a timer that fires slightly early; the upper bound is the
    // 8 seconds of the wait above.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    const QString line = rig.conversation();
    EXPECT_TRUE(line.endsWith(QStringLiteral("   发送消息给<127.0.0.1>失败！")))
        << line.toStdString();
    // No line break means the failure line stands alone, without the text that could not be
    // delivered.
    EXPECT_EQ(line.count(QLatin1Char('\n')), 0);
  }
}

TEST(NetChat, ReceivedMessageIsJoinedAnsweredOnceAndShownAsPlainText) {
  struct Case {
    const char* name;
    int splitMs;
  };
  // A pause inside the message, even one longer than the quiet time, does not end it.
  for (const Case& c : {Case{"one write", 0}, Case{"two writes 100 ms apart", 100},
                        Case{"two writes 400 ms apart", 400}}) {
    SCOPED_TRACE(c.name);
    ChatRig rig;
    ASSERT_TRUE(rig.form->isHidden());
    // Read as HTML, this would lose its tags and turn `&amp;` into `&`; the comparison below
    // therefore fails unless the text is shown literally.
    const QString text = QStringLiteral("<b>注意</b> &amp; <img src=x>");
    rig.dvr->sendChatBytes(rig.form->listenPort(),
                           sim::ChatPeer::messageText(QStringLiteral("DVR"), text), c.splitMs);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->chatsAnswered() == 1; }));
    // The window was hidden at the start, so the incoming message itself must have brought it up.
    EXPECT_TRUE(rig.form->isVisible());
    const QString shown = rig.conversation();
    // One sender prefix for the split cases too: the two parts were shown as a single message.
    EXPECT_EQ(shown.count(QStringLiteral("[From：127.0.0.1]")), 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("DVR\n") + text)) << shown.toStdString();
    // Answered exactly once: "OK" and nothing more.
    EXPECT_EQ(rig.dvr->log().joined(QStringLiteral("chat-answer")), QByteArray("OK"));
  }
}

TEST(NetChat, AMessageOverTheCapIsDroppedWithoutAnAnswer) {
  ChatRig rig;
  QTcpSocket peer;
  peer.connectToHost(QHostAddress::LocalHost, rig.form->listenPort());
  // Being connected first gives the next wait its meaning: the later unconnected state is then the
  // form hanging up, not a connection that never came about.
  ASSERT_TRUE(testsupport::waitUntil([&] { return peer.state() == QTcpSocket::ConnectedState; }));
  // One byte more than a message may carry, and with no line end.
  peer.write(QByteArray(TNetChatForm::kMaxMessageBytes + 1, 'a'));
  ASSERT_TRUE(testsupport::waitUntil([&] { return peer.state() == QTcpSocket::UnconnectedState; }));
  EXPECT_TRUE(peer.readAll().isEmpty());
  EXPECT_TRUE(rig.conversation().isEmpty());
  EXPECT_TRUE(rig.form->isHidden());
}

// The suffix is added even when the chosen name already has it: chat.txt is saved as chat.txt.txt,
// and the name field shows the name really written.
TEST(NetChat, SavingAppendsTxtToTheChosenName) {
  ChatRig rig;
  rig.form->mm_ShowChatMsg->appendPlainText(QStringLiteral("[From：1.2.3.4]    你好"));
  QTemporaryDir dir;
  const QString chosen = dir.filePath(QStringLiteral("chat.txt"));
  ASSERT_TRUE(rig.form->SaveConversation(chosen));
  EXPECT_EQ(rig.form->ed_FileName->text(), chosen + QStringLiteral(".txt"));
  QFile saved(dir.filePath(QStringLiteral("chat.txt.txt")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(saved.readAll()), QStringLiteral("[From：1.2.3.4]    你好\n"));
  // Nothing may appear under the name without the added suffix.
  EXPECT_FALSE(QFile::exists(chosen));
  // Opening a file does not create its directory, so a missing one makes the save fail, and the
  // result must say so.
  EXPECT_FALSE(rig.form->SaveConversation(dir.filePath(QStringLiteral("missing/chat"))));
}

// A taken port leaves both peer windows usable but deaf, and the operator is told which port.
TEST(NetChat, APortTakenByAnotherProgramIsToldOnStderrAndLeavesTheWindowNotListening) {
  QTcpServer other;
  // With no port given the system picks a free one; `other` then holds it while both windows below
  // are built.
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4));
  const int taken = other.serverPort();
  PeerSettings settings;
  settings.arithmetic.LocalPorts.setPort(settings::TPortSet::TCPChatRoomPort, taken);
  settings.arithmetic.LocalPorts.setPort(settings::TPortSet::TCPSendFilePort, taken);
  const std::string said =
      QStringLiteral("TCP port %1 cannot be listened on").arg(taken).toStdString();

  // The capture has to surround the constructor, because that is where listening is tried and the
  // complaint written.
  testing::internal::CaptureStderr();
  TNetChatForm chat(settings.arithmetic, settings.servers, settings.systemInfo);
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(chat.listening());
  // The text in the parenthesis is left unchecked; only the port and the fact that a reason
  // follows are fixed.
  EXPECT_NE(told.find(said + " ("), std::string::npos) << told;
  EXPECT_NE(told.find("incoming chat is off"), std::string::npos) << told;

  testing::internal::CaptureStderr();
  TSendAndReceiveFileForm files(settings.arithmetic, settings.servers);
  told = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(files.listening());
  EXPECT_NE(told.find("receiving files is off"), std::string::npos) << told;

  // 70000 is above 65535, the highest port. Cut to 16 bits it would become 4464, so the message
  // must name the configured number and no listening may start on another port.
  settings.arithmetic.LocalPorts.setPort(settings::TPortSet::TCPChatRoomPort, 70000);
  testing::internal::CaptureStderr();
  TNetChatForm outOfRange(settings.arithmetic, settings.servers, settings.systemInfo);
  told = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(outOfRange.listening());
  EXPECT_NE(told.find("TCP port 70000 cannot be listened on (out of range)"), std::string::npos)
      << told;
}

TEST(NetChat, AddressesComeFromTheServerTableAndThePortFollowsTheAddress) {
  ChatRig rig;
  settings::TServerEntry entry;
  entry.Address = "192.168.1.20";
  entry.Ports.setPort(settings::TPortSet::TCPChatRoomPort, 61234);
  // The table changes after the form was built, so showing the form has to read it anew. The
  // second entry has its address blanked below and must be left out, which makes the count 1.
  rig.settings.servers.Servers = {entry, entry};
  rig.settings.servers.Servers[1].Address = "";
  rig.form->show();
  EXPECT_EQ(rig.form->cb_Addr->count(), 1);
  EXPECT_EQ(rig.form->cb_Addr->currentText(), QStringLiteral("192.168.1.20"));
  EXPECT_EQ(rig.form->se_TCPChatRoomPort->value(), 61234);
  rig.form->cb_Addr->setEditText(QStringLiteral("192.168.1.99"));
  // An address outside the table gets 60000 instead of keeping the 61234 of the entry selected
  // before.
  EXPECT_EQ(rig.form->se_TCPChatRoomPort->value(), 60000);
  // A typed address survives the next showing.
  rig.form->hide();
  // Showing fills the list again, which must not put the table's address over the typed one.
  rig.form->show();
  EXPECT_EQ(rig.form->cb_Addr->currentText(), QStringLiteral("192.168.1.99"));
}

}  // namespace

namespace {

TEST(NetChat, ReturnSendsFromAOneLineFieldAndEscapeCloses) {
  ChatRig rig;
  rig.form->show();
  // Comes after showing, since showing can itself fill the address field from the server table.
  rig.aim(static_cast<quint16>(rig.simChatPort()));
  rig.form->mm_SendChatMsg->setPlainText(QStringLiteral("hi"));
  QTest::keyClick(rig.form->ed_Name, Qt::Key_Return);
  // The window is disabled until the answer arrives and a disabled field takes no keys, so the
  // next key press has to wait for this.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rig.conversation().startsWith(QStringLiteral("[To：127.0.0.1]")); }));
  // In the message field Return is a new line, not a send.
  QTest::keyClick(rig.form->mm_SendChatMsg, Qt::Key_Return);
  EXPECT_TRUE(rig.form->isEnabled());
  // Exactly one line break also shows that the first Return, pressed in the name field, added
  // nothing here.
  EXPECT_EQ(rig.form->mm_SendChatMsg->toPlainText().count(QLatin1Char('\n')), 1);
  EXPECT_FALSE(rig.form->SendTimer->isActive());
  QTest::keyClick(rig.form->ed_Name, Qt::Key_Escape);
  // Closing only hides the form; the object lives on and can still be asked for its state.
  EXPECT_TRUE(rig.form->isHidden());
}

}  // namespace
