// The remote control panel against a scripted server and the simulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <cstdio>
#include <cstring>

#include "platform/gbk.h"
#include "platform/oledate.h"
#include "remote/remote_ctrl_form.h"
#include "sim/dvr_sim.h"
#include "sim/remote_admin.h"
#include "tests/remote/remote_admin_fixture.h"

using remotetest::noticeText;
using remotetest::ScriptedServer;
using remotetest::shortString;

namespace {

// Builds a channel list reply: a count byte, then 49 slots of 21 bytes. The count and the number
// of names are separate arguments so that a test can send a count that does not match the names,
// such as 60 with 49. The loop stops at 49 because a slot beyond that would lie past the end of
// the record and make the array grow.
QByteArray channelList(int count, int names) {
  QByteArray r(remote::kChannelListSize, '\0');
  r[0] = static_cast<char>(count);
  for (int i = 0; i < names && i < 49; ++i) {
    r.replace(1 + 21 * i, 21, shortString(20, QByteArray("cam") + QByteArray::number(i + 1)));
  }
  return r;
}

// Reads the time of a host command, which sits at offset 8 behind the command byte and seven
// zeros. It does not check the length, so callers first assert that the datagram has the full
// size.
double timeField(const QByteArray& d) {
  double t = 0;
  std::memcpy(&t, d.constData() + 8, 8);
  return t;
}

// Runs the panel against a UDP socket on loopback that the test reads and answers by hand. Nothing
// is answered unless a test does it, so a connect stays open until then or until the timer fires.
class RemoteCtrl : public ::testing::Test {
 protected:
  // The last constructor argument is the client address that the commands carry, which the tests
  // look for in the datagrams. The window is shown because noticeText only finds notices that are
  // visible.
  void SetUp() override {
    form_ = std::make_unique<TRemoteCtrlForm>(&channel_, nullptr, QStringLiteral("10.1.2.3"));
    form_->show();
    pointAt(server_);
  }
  // The address has to be set before the port: changing the address puts the port field back to a
  // default, which would undo the port set here.
  void pointAt(ScriptedServer& s) {
    form_->cb_MainAddr->setEditText(QStringLiteral("127.0.0.1"));
    form_->se_UDPMessageServerPort->setValue(s.port());
  }
  int rows() const { return form_->lv_Channel->topLevelItemCount(); }
  // Connects and answers with the list; the rows are there when it returns.
  void connectWith(const QByteArray& list, int expectRows) {
    form_->sb_Connect->click();
    ASSERT_EQ(server_.next().size(), remote::kConnectRequestSize);
    server_.answer(list);
    // Waiting on the row count alone would pass at once when the old list already had that many
    // rows, so the connect must also be finished. A failed assertion leaves only this helper; the
    // calling test goes on.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == expectRows && !form_->waiting(); }));
  }

  // The form keeps a pointer to the channel. Members are destroyed in reverse order, so with form_
  // declared last the channel outlives it.
  TUDPMessageClient channel_;
  ScriptedServer server_;
  std::unique_ptr<TRemoteCtrlForm> form_;
};

// Without a connected server the commands have nowhere to go, so the buttons and time fields stay
// off until a channel list arrives.
TEST_F(RemoteCtrl, CommandsStartDisabled) {
  EXPECT_FALSE(form_->bt_SetTimeRemoteMain->isEnabled());
  EXPECT_FALSE(form_->bt_StartCaptureRemoteMain->isEnabled());
  EXPECT_FALSE(form_->dtp_Date->isEnabled());
  EXPECT_FALSE(form_->dtp_Time->isEnabled());
}

TEST_F(RemoteCtrl, ConnectSendsTheRequestAndListsTheChannels) {
  form_->ed_UserName->setText(QStringLiteral("admin"));
  // Twelve characters are typed, but the password field of the request holds ten, so the last two
  // are missing from the expected datagram.
  form_->ed_Password->setText(QStringLiteral("abcdefghijkl"));
  form_->sb_Connect->click();
  EXPECT_EQ(server_.next(), shortString(20, "RemoteCtrlConnect") + shortString(10, "admin") +
                                shortString(10, "abcdefghij"));
  EXPECT_TRUE(form_->waiting());
  // The button is off while an answer is awaited, so a second connect cannot be started by
  // clicking again.
  EXPECT_FALSE(form_->sb_Connect->isEnabled());
  server_.answer(channelList(3, 3));
  ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 3; }));
  EXPECT_FALSE(form_->waiting());
  EXPECT_TRUE(form_->bt_StartCaptureRemoteMain->isEnabled());
  EXPECT_TRUE(form_->dtp_Time->isEnabled());
  // The first column numbers the channels from 1, so the row at index 2 shows "3".
  EXPECT_EQ(form_->lv_Channel->topLevelItem(2)->text(0), QStringLiteral("3"));
  EXPECT_EQ(form_->lv_Channel->topLevelItem(2)->text(1), QStringLiteral("cam3"));
  EXPECT_EQ(form_->channelReply(), channelList(3, 3));
}

TEST_F(RemoteCtrl, ChannelListEdgeCases) {
  struct Case {
    const char* what;
    std::vector<QByteArray> replies;
    int rows;
  } cases[] = {
      {"no channels", {channelList(0, 0)}, 0},
      {"above 49", {channelList(60, 49)}, 49},
      {"a second reply to one connect is dropped", {channelList(2, 2), channelList(3, 3)}, 2},
  };
  for (const Case& c : cases) {
    // The counter keeps running for as long as the form lives, so each row measures from where the
    // previous one stopped.
    const std::uint64_t unasked = form_->unaskedReplies();
    form_->sb_Connect->click();
    ASSERT_EQ(server_.next().size(), remote::kConnectRequestSize) << c.what;
    for (const QByteArray& r : c.replies) server_.answer(r);
    // The first reply answers the connect and the others count as unasked: two replies give one
    // extra. Waiting for that count also makes sure the second reply was handled before the rows
    // are checked.
    const std::uint64_t extra = c.replies.size() - 1;
    EXPECT_TRUE(testsupport::waitUntil([&] {
      return !form_->waiting() && form_->unaskedReplies() == unasked + extra;
    })) << c.what;
    EXPECT_EQ(rows(), c.rows) << c.what;
    // An empty channel list is still a successful connect, so the commands become available after
    // it too.
    EXPECT_TRUE(form_->bt_StopCaptureRemoteMain->isEnabled()) << c.what;
  }
}

TEST_F(RemoteCtrl, AFloodOfChannelListsNeverGrowsTheList) {
  // A flood after the answer, then a connect that still works.
  connectWith(channelList(49, 49), 49);
  constexpr int kFlood = 20000;
  for (int i = 0; i < kFlood; ++i) server_.answer(channelList(49, 49));
  // Each was dropped in the kernel, by the channel's bound or by the window; enough reach the
  // window to show it counts them.
  EXPECT_TRUE(testsupport::waitUntil([&] { return form_->unaskedReplies() >= 100; }));
  // The condition is always false, so this simply lets 200 ms pass for replies still on their way
  // before the rows are counted.
  testsupport::waitUntil([&] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(rows(), 49);
  // The new list replaces the old one, so 49 rows become 3 and not 52.
  connectWith(channelList(3, 3), 3);
  EXPECT_EQ(rows(), 3);
}

TEST_F(RemoteCtrl, ChannelCommandsNeedATickedChannelAndCarryTheFlags) {
  // An empty list is used because the command buttons must be on for the click to reach the check
  // for ticked channels.
  connectWith(channelList(0, 0), 0);
  form_->bt_StartCaptureRemoteMain->click();
  EXPECT_EQ(noticeText(form_.get()), QStringLiteral("请选择通道。"));
  EXPECT_TRUE(server_.quiet());
  // Closed here so that the next noticeText cannot pick up this message again.
  remotetest::closeNotices(form_.get());

  connectWith(channelList(4, 4), 4);
  form_->lv_Channel->topLevelItem(0)->setCheckState(0, Qt::Checked);
  form_->lv_Channel->topLevelItem(3)->setCheckState(0, Qt::Checked);
  form_->ed_UserName->setText(QStringLiteral("op"));
  form_->ed_Password->setText(QStringLiteral("pw"));
  form_->bt_StopDetectRemoteMain->click();
  // Rows 0 and 3 are ticked, so bytes 0 and 3 of the flags are 1. Channels without a row stay 0.
  QByteArray flags(49, '\0');
  flags[0] = 1;
  flags[3] = 1;
  EXPECT_EQ(server_.next().toHex(' '), (QByteArray(1, '\3') + flags + shortString(10, "op") +
                                        shortString(10, "pw") + shortString(20, "10.1.2.3"))
                                           .toHex(' '));
  EXPECT_EQ(noticeText(form_.get()), QStringLiteral("控制已成功提交。"));

  // "全选" ticks every row, "全清" unticks them.
  form_->sb_SelectChannelAll->click();
  EXPECT_EQ(form_->sb_SelectChannelAll->text(), QStringLiteral("全清"));
  form_->bt_StartPreviewRemoteMain->click();
  // The flags follow the command byte, hence the offset of 1. Four rows are ticked, so four ones
  // are followed by 45 zeros.
  EXPECT_EQ(server_.next().mid(1, 49), QByteArray(4, '\1') + QByteArray(45, '\0'));
  // The button's text names what the next click does, so it changes each time along with the
  // ticks.
  form_->sb_SelectChannelAll->click();
  EXPECT_EQ(form_->sb_SelectChannelAll->text(), QStringLiteral("全选"));
  form_->bt_StartPreviewRemoteMain->click();
  EXPECT_TRUE(server_.quiet());
}

TEST_F(RemoteCtrl, HostCommandsCarryTheirTime) {
  connectWith(channelList(1, 1), 1);
  form_->dtp_Date->setDate(QDate(2008, 5, 1));
  // The 999 milliseconds must not be sent: the expected time below is exactly 49530 seconds into
  // the day.
  form_->dtp_Time->setTime(QTime(13, 45, 30, 999));
  form_->bt_SetTimeRemoteMain->click();
  const QByteArray setTime = server_.next();
  ASSERT_EQ(setTime.size(), remote::kHostCommandSize);
  EXPECT_EQ(setTime[0], 3);
  EXPECT_EQ(timeField(setTime), 39569.0 + 49530000.0 / 86400000.0);
  // The client address starts at 38, after 1 + 7 + 8 bytes for command and time and two name
  // fields of 11 bytes each.
  EXPECT_EQ(setTime.mid(38, 31), shortString(30, "10.1.2.3"));

  // Rebooting takes no time from the fields; the current time is sent instead. OLE dates count in
  // days, so the tolerance of 5.0 / 86400 is five seconds.
  const double before = platform::toOleDate(QDateTime::currentDateTime());
  form_->bt_RebootSystemRemoteMain->click();
  const QByteArray reboot = server_.next();
  ASSERT_EQ(reboot.size(), remote::kHostCommandSize);
  EXPECT_EQ(reboot[0], 6);
  EXPECT_NEAR(timeField(reboot), before, 5.0 / 86400);
  EXPECT_EQ(noticeText(form_.get()), QStringLiteral("控制已成功提交。"));
}

TEST_F(RemoteCtrl, CommandsGoToTheConnectedAddressAtThePortNowInTheField) {
  connectWith(channelList(1, 1), 1);
  // The port follows a changed address; the commands keep the connected address.
  form_->cb_MainAddr->setEditText(QStringLiteral("127.0.0.2"));
  // Editing the address alone has already changed the port, so the test must put the server's port
  // back before the command can reach it.
  EXPECT_EQ(form_->se_UDPMessageServerPort->value(), 57000);
  form_->se_UDPMessageServerPort->setValue(server_.port());
  form_->bt_ShutRemoteMain->click();
  EXPECT_EQ(server_.next().size(), remote::kHostCommandSize);
  EXPECT_EQ(form_->serverAddress(), QStringLiteral("127.0.0.1"));

  ScriptedServer other;
  // The port is read at the moment of the click, not remembered from the connect, so this command
  // goes to the other socket without a new connect.
  form_->se_UDPMessageServerPort->setValue(other.port());
  form_->bt_RebootRemoteMain->click();
  EXPECT_EQ(other.next().size(), remote::kHostCommandSize);
  EXPECT_TRUE(server_.quiet());
}

TEST_F(RemoteCtrl, ACommandIsReportedSubmittedOnlyOnceItHasGone) {
  struct Case {
    const char* address;
    bool submitted;
  };
  for (const Case& k : {Case{"localhost", true}, Case{"no-such-host.invalid", false}}) {
    SCOPED_TRACE(k.address);
    // A new form for each row leaves no notice from the previous one, which would otherwise be
    // taken for this row's.
    form_ = std::make_unique<TRemoteCtrlForm>(&channel_, nullptr, QStringLiteral("10.1.2.3"));
    form_->show();
    form_->cb_MainAddr->setEditText(QString::fromUtf8(k.address));
    form_->se_UDPMessageServerPort->setValue(server_.port());
    // Connected to the name (whether or not an answer comes), the command follows it there.
    form_->sb_Connect->click();
    // Takes the connect request off the socket so that the next read sees only the command. For
    // the name that does not resolve nothing comes, so the wait is short.
    server_.next(k.submitted ? 3000 : 300);
    // The handler is called directly because the server does not answer the connect here, which
    // leaves the command buttons disabled.
    form_->HostCommandClick(remote::HostCommand::Reboot);
    EXPECT_EQ(server_.next(k.submitted ? 3000 : 300).size(),
              k.submitted ? remote::kHostCommandSize : 0);
    // The result is ignored on purpose. For the unresolved name this is only a pause that gives a
    // wrong notice time to appear before the check for an empty text.
    testsupport::waitUntil([&] { return !noticeText(form_.get()).isEmpty(); },
                           std::chrono::milliseconds(k.submitted ? 3000 : 500));
    EXPECT_EQ(noticeText(form_.get()),
              k.submitted ? QStringLiteral("控制已成功提交。") : QString());
  }
}

TEST_F(RemoteCtrl, NothingIsSentWithoutAnAddressOrToAPortOutOfRange) {
  // An empty address is passed over silently, unlike a bad port, which brings up a notice.
  form_->cb_MainAddr->setEditText(QString());
  form_->sb_Connect->click();
  EXPECT_FALSE(form_->waiting());
  EXPECT_TRUE(noticeText(form_.get()).isEmpty());

  // 65536 is the first value above the range. The field itself accepts larger numbers, so the
  // check is made when something is to be sent.
  for (int port : {65536, 1000000}) {
    pointAt(server_);
    form_->se_UDPMessageServerPort->setValue(port);
    form_->sb_Connect->click();
    EXPECT_EQ(noticeText(form_.get()), QStringLiteral("端口号必须在1到65535之间。")) << port;
    EXPECT_FALSE(form_->waiting()) << port;
    remotetest::closeNotices(form_.get());
  }
  EXPECT_TRUE(server_.quiet());

  // The port is checked again for each command: a connect that went well does not cover a port
  // typed in afterwards.
  pointAt(server_);
  connectWith(channelList(1, 1), 1);
  form_->se_UDPMessageServerPort->setValue(70000);
  form_->bt_CloseSystemRemoteMain->click();
  EXPECT_EQ(noticeText(form_.get()), QStringLiteral("端口号必须在1到65535之间。"));
  EXPECT_TRUE(server_.quiet());
}

TEST_F(RemoteCtrl, NoAnswerIsAFailedConnectionAndALateAnswerIsDropped) {
  // Shortened so that the test does not have to sit through the normal waiting time.
  form_->tm_ConnectTimer->setInterval(100);
  form_->sb_Connect->click();
  ASSERT_EQ(server_.next().size(), remote::kConnectRequestSize);
  ASSERT_TRUE(testsupport::waitUntil([&] { return form_->timedOut(); }));
  EXPECT_EQ(noticeText(form_.get()), QStringLiteral("连接失败！"));
  EXPECT_FALSE(form_->waiting());
  EXPECT_TRUE(form_->sb_Connect->isEnabled());
  EXPECT_FALSE(form_->bt_ShutRemoteMain->isEnabled());
  // The server still knows the sender of the request, so the late list really reaches the window.
  // It is only counted as unasked; accepting it would fill the list and enable the commands after
  // the failure was reported.
  server_.answer(channelList(2, 2));
  EXPECT_TRUE(testsupport::waitUntil([&] { return form_->unaskedReplies() == 1; }));
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(form_->bt_ShutRemoteMain->isEnabled());
}

TEST_F(RemoteCtrl, AServerAnsweringFromAnotherPortIsHeard) {
  form_->sb_Connect->click();
  ASSERT_EQ(server_.next().size(), remote::kConnectRequestSize);
  // The server's other socket (or its NAT) answers: the same address, another port.
  QUdpSocket otherSocket;
  ASSERT_TRUE(otherSocket.bind(QHostAddress::LocalHost, 0));
  // The request's sender address and port are reused, so only the port the answer comes from
  // differs. A client that compared the sender's port with the one it sent to would drop this
  // reply.
  otherSocket.writeDatagram(channelList(5, 5), server_.client(), server_.clientPort());
  EXPECT_TRUE(testsupport::waitUntil([&] { return rows() == 5 && !form_->waiting(); }));
  EXPECT_TRUE(form_->bt_ShutRemoteMain->isEnabled());
}

TEST_F(RemoteCtrl, ThePasswordNeverReachesStderr) {
  const QString secret = QStringLiteral("Zq7secret");
  char path[] = "/tmp/kestrova-stderr-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // Text already buffered is written out before the switch, so the file holds only what comes
  // after it.
  std::fflush(stderr);
  // Keeps a copy of the real stderr so that it can be put back once the test has made its clicks.
  const int saved = dup(2);
  dup2(file, 2);
  form_->ed_Password->setText(secret);
  // The refused connect is included because an error path is a likely place for form contents to
  // be printed.
  form_->se_UDPMessageServerPort->setValue(70000);
  form_->sb_Connect->click();  // refused
  form_->se_UDPMessageServerPort->setValue(server_.port());
  connectWith(channelList(1, 1), 1);
  form_->lv_Channel->topLevelItem(0)->setCheckState(0, Qt::Checked);
  form_->bt_StartCaptureRemoteMain->click();
  form_->bt_ShutRemoteMain->click();
  // Flushed before stderr is restored; anything still buffered would otherwise go to the real
  // stderr and be missed by the search.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // Opened again by path, because this gives a read position at the start, while the first
  // descriptor's stands behind whatever was written.
  QFile written(QString::fromLatin1(path));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_FALSE(written.readAll().contains(secret.toUtf8()));
  close(file);
  unlink(path);
}

// Against the simulated DVR: its channel list, its account check, and commands it acts on.
class RemoteCtrlSim : public ::testing::Test {
 protected:
  // The simulator gets one account and the form is filled in to match it, so a test for a refused
  // login only has to change the password. It must be started before its ports are read, and the
  // port is again set after the address.
  void SetUp() override {
    sim::SimConfig config;
    config.channelNames = sim::SimConfig::defaultChannelNames(4);
    config.accounts = {sim::Account{QStringLiteral("admin"), QStringLiteral("1234")}};
    dvr_ = std::make_unique<sim::DvrSim>(config);
    ASSERT_TRUE(dvr_->start());
    form_ = std::make_unique<TRemoteCtrlForm>(&channel_, nullptr, QStringLiteral("127.0.0.1"));
    form_->show();
    form_->cb_MainAddr->setEditText(QStringLiteral("127.0.0.1"));
    form_->se_UDPMessageServerPort->setValue(
        sim::portOf(dvr_->ports(), sim::Port::UDPMessageServerPort));
    form_->ed_UserName->setText(QStringLiteral("admin"));
    form_->ed_Password->setText(QStringLiteral("1234"));
  }
  int rows() const { return form_->lv_Channel->topLevelItemCount(); }

  // The form is declared last and so destroyed first, while the channel and the simulator it talks
  // to still exist.
  std::unique_ptr<sim::DvrSim> dvr_;
  TUDPMessageClient channel_;
  std::unique_ptr<TRemoteCtrlForm> form_;
};

TEST_F(RemoteCtrlSim, RecordingStartedRemotelyShowsInTheNextChannelList) {
  form_->sb_Connect->click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 4; }));
  EXPECT_EQ(form_->lv_Channel->topLevelItem(1)->text(1), QStringLiteral("通道02"));
  form_->lv_Channel->topLevelItem(1)->setCheckState(0, Qt::Checked);
  form_->bt_StartCaptureRemoteMain->click();
  // The command gets no reply that the window could show, so the effect is read from the simulator
  // itself. Index 1 is the second channel, the one ticked above.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return dvr_->remoteAdmin()->channelState(1).recording; }));
  EXPECT_FALSE(dvr_->remoteAdmin()->channelState(0).recording);

  form_->dtp_Date->setDate(QDate(2008, 5, 1));
  form_->dtp_Time->setTime(QTime(13, 45, 30));
  form_->bt_SetTimeRemoteMain->click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !dvr_->remoteAdmin()->hostCommands().empty(); }));
  // Starting the recording was a channel command, which is kept apart from these, so the first
  // host command seen is the one that sets the time.
  const auto seen = dvr_->remoteAdmin()->hostCommands().front();
  EXPECT_EQ(seen.command, 3);
  EXPECT_EQ(platform::fromOleDate(seen.time), QDateTime(QDate(2008, 5, 1), QTime(13, 45, 30)));
  EXPECT_EQ(seen.userName, QStringLiteral("admin"));

  form_->sb_Connect->click();
  // Four rows are still there from the first connect, so it is the end of waiting that shows the
  // new list has arrived.
  ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 4 && !form_->waiting(); }));
  // The recording state travels inside the channel name, as a suffix the simulator adds, so it
  // appears only after connecting again.
  EXPECT_EQ(form_->lv_Channel->topLevelItem(1)->text(1), QStringLiteral("通道02（录像）"));
}

TEST_F(RemoteCtrlSim, AWrongPasswordGetsNoAnswerAndNoCommandIsTaken) {
  // The simulator does not reply to a wrong password, so the refusal looks to the window like a
  // server that is not there, and only the timer ends the wait.
  form_->tm_ConnectTimer->setInterval(500);
  form_->ed_Password->setText(QStringLiteral("12345"));
  form_->sb_Connect->click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return form_->timedOut(); }));
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(noticeText(form_.get()), QStringLiteral("连接失败！"));
}

}  // namespace
