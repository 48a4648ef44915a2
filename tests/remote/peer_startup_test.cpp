// The peer windows as the form creates them: the voice receiver, the file transfer and chat
// windows listen on their fixed ports from start-up, the simulated peer's greeting is heard
// and pops the chat window up, the chat room command shows it, and shut-down frees them all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "host/kestrova_form.h"
#include "remote/net_chat_form.h"
#include "remote/send_and_receive_file_form.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "sim/file_peer.h"
#include "tests/support/test_support.h"
#include "voice/net_talk_form.h"
#include "voice/thread_wave_out.h"
#include "voice/wave_out.h"

namespace {

TEST(PeerStartup, TheGreetingIsHeardAndPopsTheChatWindowUp) {
  testsupport::ScopedDataRoot root;
  QTemporaryDir dir;
  const QString sink = dir.filePath(QStringLiteral("voice.raw"));
  ::setenv("KESTROVA_AUDIO", qPrintable(QStringLiteral("file:'%1',raw").arg(sink)), 1);
  sim::SimConfig config;
  config.greetAfterMs = 1500;     // the form is up by then, even in a slow build
  config.greetTalkSeconds = 0.6;  // ten datagrams
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  {
    TKestrovaIE_ZK form(dvr.webUrl());
    ASSERT_NE(gNetTalkForm, nullptr);
    ASSERT_NE(gNetChatForm, nullptr);
    ASSERT_NE(gSendAndReceiveFileForm, nullptr);
    EXPECT_NE(gWaveOut, nullptr);
    EXPECT_NE(gThreadWaveOut, nullptr);
    EXPECT_EQ(gNetTalkForm->port(), 59000);
    EXPECT_EQ(gNetChatForm->listenPort(), 60000);
    EXPECT_EQ(gSendAndReceiveFileForm->listenPort(), 60001);
    EXPECT_TRUE(gSendAndReceiveFileForm->isHidden());
    EXPECT_TRUE(gNetTalkForm->isHidden());

    ASSERT_TRUE(testsupport::waitUntil([&] { return gNetChatForm->isVisible(); }));
    EXPECT_TRUE(gNetChatForm->mm_ShowChatMsg->toPlainText().startsWith(
        QStringLiteral("[From：127.0.0.1]    (")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return dvr.datagramsTalked() == 10; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return gNetTalkForm->datagramsRead() == 10; }));

    // The chat room command shows the window again once it was closed.
    gNetChatForm->bt_ExitClick();
    EXPECT_TRUE(gNetChatForm->isHidden());
    auto* chatItem = form.findChild<QAction*>(QStringLiteral("N13"));
    ASSERT_NE(chatItem, nullptr);
    EXPECT_TRUE(chatItem->isEnabled());
    EXPECT_TRUE(chatItem->isVisible());
    chatItem->trigger();
    EXPECT_TRUE(gNetChatForm->isVisible());

    // The file command opens the window empty, to send: here to the simulator's file peer.
    auto* fileItem = form.findChild<QAction*>(QStringLiteral("N22"));
    ASSERT_NE(fileItem, nullptr);
    EXPECT_TRUE(fileItem->isVisible());
    EXPECT_TRUE(fileItem->isEnabled());
    TSendAndReceiveFileForm* files = gSendAndReceiveFileForm;
    fileItem->trigger();
    ASSERT_TRUE(files->isVisible());
    EXPECT_EQ(files->bt_Send->text(), QStringLiteral("发送"));
    QApplication::setActiveWindow(files);
    ASSERT_TRUE(QTest::qWaitForWindowActive(files));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus == files->cb_Addr || focus == files->cb_Addr->lineEdit())
        << (focus != nullptr ? focus->metaObject()->className() : "no focus") << " "
        << (focus != nullptr ? focus->objectName().toStdString() : "");
    files->cb_Addr->setEditText(QStringLiteral("127.0.0.1"));
    files->se_TCPSendFilePort->setValue(sim::portOf(dvr.ports(), sim::Port::TCPSendFilePort));
    QFile sent(dir.filePath(QStringLiteral("note.txt")));
    ASSERT_TRUE(sent.open(QIODevice::WriteOnly));
    sent.write("for the DVR");
    sent.close();
    files->ed_FileName->setText(sent.fileName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dvr.filePeer()->receivedWhole(); }));
    EXPECT_EQ(dvr.filePeer()->receivedFile(), QByteArray("for the DVR"));
    EXPECT_EQ(dvr.log().joined(QStringLiteral("file-offer")), QByteArray("11;note.txt"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return files->lb_ProgressTitle->text() == QStringLiteral("发送文件结束。"); }));
  }
  EXPECT_EQ(gNetTalkForm, nullptr);
  EXPECT_EQ(gNetChatForm, nullptr);
  EXPECT_EQ(gSendAndReceiveFileForm, nullptr);
  EXPECT_EQ(gWaveOut, nullptr);
  EXPECT_EQ(gThreadWaveOut, nullptr);
  ::unsetenv("KESTROVA_AUDIO");
  // Ten datagrams of 60 ms, played whole: 960 bytes each.
  EXPECT_EQ(QFile(sink).size(), 10 * 960);
}

// A simulator on a real DVR's ports beside the client on the same computer leaves the client
// its own chat and file ports, and announces where its peers listen instead.
TEST(PeerStartup, ASimulatorOnTheDefaultPortsLeavesTheClientItsPeerPorts) {
  testsupport::ScopedDataRoot root;
  struct Case {
    bool peerDefaultPorts;
  };
  for (const Case& c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.peerDefaultPorts);
    sim::SimConfig config;
    config.useDefaultPorts = true;
    config.peerDefaultPorts = c.peerDefaultPorts;
    sim::DvrSim dvr(config);
    ASSERT_TRUE(dvr.start()) << dvr.error().toStdString();
    EXPECT_EQ(sim::portOf(dvr.ports(), sim::Port::TCPVideoServerPortBase), 50000);
    const int chat = sim::portOf(dvr.ports(), sim::Port::TCPChatRoomPort);
    const int files = sim::portOf(dvr.ports(), sim::Port::TCPSendFilePort);
    const QByteArray announced = dvr.announcement();
    EXPECT_TRUE(announced.contains(QByteArray::number(chat))) << announced.toStdString();
    EXPECT_TRUE(announced.contains(QByteArray::number(files)));
    settings::TArithmetic arithmetic;
    settings::TNetClientSet servers;
    settings::TSystemInfo systemInfo(servers);
    testing::internal::CaptureStderr();
    TNetChatForm chatForm(arithmetic, servers, systemInfo);
    TSendAndReceiveFileForm fileForm(arithmetic, servers);
    testing::internal::GetCapturedStderr();
    if (c.peerDefaultPorts) {
      // Asked for: the simulator has them, and the client's receive is off.
      EXPECT_EQ(chat, 60000);
      EXPECT_EQ(files, 60001);
      EXPECT_FALSE(chatForm.listening());
      EXPECT_FALSE(fileForm.listening());
    } else {
      EXPECT_NE(chat, 60000);
      EXPECT_NE(files, 60001);
      EXPECT_TRUE(chatForm.listening());
      EXPECT_EQ(chatForm.listenPort(), 60000);
      EXPECT_TRUE(fileForm.listening());
      EXPECT_EQ(fileForm.listenPort(), 60001);
    }
  }
}

}  // namespace
