// The peer windows as the form creates them: the voice receiver, the file transfer and chat
// windows listen on their fixed ports from start-up, the simulated peer's greeting is heard
// and pops the chat window up, the chat room command shows it, and shut-down frees them all.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <cstdlib>

#include "host/kestrova_form.h"
#include "remote/net_chat_form.h"
#include "remote/send_and_receive_file_form.h"
#include "sim/dvr_sim.h"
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
    auto* fileItem = form.findChild<QAction*>(QStringLiteral("N22"));
    ASSERT_NE(fileItem, nullptr);
    EXPECT_FALSE(fileItem->isVisible());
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

}  // namespace
