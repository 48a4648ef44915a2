// Creating and destroying the form: every object exists while it lives, nothing runs after.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <array>
#include <filesystem>
#include <fstream>

#include "host/fresh_start.h"
#include "host/host_bootstrap.h"
#include "host/kestrova_form.h"
#include "net/auto_get_remoter_host.h"
#include "platform/drives.h"
#include "platform/store.h"
#include "settings/net_client_set.h"
#include "settings/net_set_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "tests/support/refusing_port.h"
#include "tests/support/test_support.h"
#include "worklog/append_work_log.h"
#include "worklog/work_log.h"
#include "worklog/work_log_record.h"

namespace {

using namespace std::chrono_literals;

// Checks the life of the form from construction to destruction: which globals exist meanwhile,
// what a start wipes from the store, what reaches the work log, and how an announced or
// unreachable web host shows. Each test sets up its own ScopedDataRoot before the form, so the
// store and log outlive the form that uses them. Forms often sit in an inner block, because the
// checks after it concern what destruction leaves behind. The thread count comes from
// /proc/self/task, which has one entry per thread of the process, and so needs Linux.
int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(Startup, WithoutUrlEveryObjectExistsAndNoBootstrapStarts) {
  testsupport::ScopedDataRoot root;
  // Something left from an earlier run that no window saved is wiped at start-up.
  const std::uint8_t junk[1] = {1};
  platform::store().writeBinary(platform::kLocalMachine, "SOFTWARE\\VORLX\\OTHER", "OTHER", junk,
                                1);
  // Qt starts pools of its own on first use (host lookups, the platform); one form made and
  // destroyed first lets the count below see only the control's threads.
  { TKestrovaIE_ZK warmUp(QString{}); }
  const int threadsBefore = threadCount();
  {
    TKestrovaIE_ZK form(QString{});
    EXPECT_EQ(gKestrovaForm, &form);
    EXPECT_NE(gArithmetic, nullptr);
    EXPECT_NE(gSystemOtherSet, nullptr);
    // Asserted rather than expected, because both pointers are dereferenced further down.
    ASSERT_NE(gNetClientSet, nullptr);
    ASSERT_NE(gSystemInfo, nullptr);
    EXPECT_FALSE(form.hostFound());
    EXPECT_EQ(form.bootstrap()->ClientSocket().state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(gAutoGetRemoterHost, nullptr) << "no address refresh without a web host";
    EXPECT_EQ(gNetClientSet->ChannelCount, 0);
    EXPECT_TRUE(gSystemInfo->PanelRects.empty());
    // A size of -1 means the value is gone: the junk written above was wiped while the form was
    // being constructed.
    EXPECT_EQ(
        platform::store().dataSize(platform::kLocalMachine, "SOFTWARE\\VORLX\\OTHER", "OTHER"), -1);
    // The preview page shows; the colour page is hidden.
    EXPECT_FALSE(form.im_OpenAll->isHidden());
    EXPECT_TRUE(form.im_Bright->isHidden());
    EXPECT_EQ(form.im_PreviewParaBar->y(), 337);
    EXPECT_EQ(form.im_SystemSet->picture().size(), QSize(45, 44));
    EXPECT_FALSE(form.lb_Time->text().isEmpty());
  }
  EXPECT_EQ(gKestrovaForm, nullptr);
  EXPECT_EQ(gNetClientSet, nullptr);
  EXPECT_EQ(gArithmetic, nullptr);
  // Not an equality: a pool thread of Qt's may end in the meantime and lower the count. Only a
  // higher count means that a thread outlived the form.
  EXPECT_LE(threadCount(), threadsBefore);
}

TEST(Startup, AnnouncedServerIsShownThroughTheDirectoryMessage) {
  testsupport::ScopedDataRoot root;
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(7);
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  TKestrovaIE_ZK form(dvr.webUrl());
  // True right after construction, before any answer can be awaited. It tells only that the URL
  // named a host; the form for the unreachable host below reports true as well.
  EXPECT_TRUE(form.hostFound());
  ASSERT_TRUE(testsupport::waitUntil([&] { return gSystemInfo->ChannelCount == 7; }));
  // Seven channels give nine rectangles, so the two cells without a channel have theirs too.
  EXPECT_EQ(gSystemInfo->PanelRects.size(), 9u) << "every cell of the 3 x 3 layout";
}

TEST(Startup, StartUpLineReachesTheWorkLogAndShutDownLeavesItWhole) {
  testsupport::ScopedDataRoot root;
  const auto log = *platform::mapDosPath("C:\\Kestrova\\WorkLog\\WorkLog.Log");
  // Returns 0 while the log does not exist yet, so waiting on it can begin before the first line
  // is written.
  auto size = [&] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(log, ec);
    return ec ? 0 : static_cast<long long>(n);
  };
  {
    TKestrovaIE_ZK form(QString{});
    // One log record takes 72 bytes, so this waits for the first complete one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return size() >= 72; }));
    // The first line is the start-up's own: event code 0.
    std::ifstream in(log, std::ios::binary);
    std::array<std::uint8_t, TWorkLogRecord::kSize> first{};
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(first.data()), first.size()));
    EXPECT_EQ(TWorkLogRecord::fromBytes(platform::ConstBytes(first)).eventCode(), 0);
    // Lines still queued when the form goes are dropped, never half written.
    for (int i = 0; i < 150; ++i) appendWorkLog(10);
  }
  // Looked at only after the form is destroyed. All 150 lines would add 10,800 bytes, but any
  // number of them may have been dropped; a remainder of 72 would mean a record cut in the middle.
  EXPECT_EQ(size() % 72, 0);
  EXPECT_GE(size(), 72);
}

TEST(Startup, TheWipeKeepsWhatWindowsSavedAndFreshKeepsOnlyTheWorkLogsKeepDays) {
  testsupport::ScopedDataRoot root;
  auto& store = platform::store();
  struct Value {
    const char* key;
    const char* name;
    bool kept;  // over an ordinary start; --fresh keeps only the keep-days
  };
  const Value values[] = {
      {"SOFTWARE\\VORLX\\WorkLog", "WorkLog", true},
      {"SOFTWARE\\VORLX\\CLIENT", "GroupInfo", true},
      {"SOFTWARE\\VORLX\\CLIENT", "ChannelInfo", true},
      {"SOFTWARE\\VORLX\\ALARM", "ALARM", true},
      {"SOFTWARE\\VORLX\\CAPTURE", "CAPTURE", true},
      {"SOFTWARE\\VORLX\\Preview", "Preview", true},
      {"SOFTWARE\\VORLX\\YUTAI", "YUTAI", true},
      {"SOFTWARE\\VORLX\\Kept\\ALARM", "00ab", true},
      {"SOFTWARE\\VORLX\\OTHER", "OTHER", false},
      {"SOFTWARE\\VORLX\\LOGONSERVER", "LOGONSERVER", false},
      {"SOFTWARE\\VORLX\\SocketPort", "SocketPort", false},
      {"SOFTWARE\\VORLX\\Preview2", "X", false},  // a sibling whose name begins alike
      {"SOFTWARE\\VORLX", "Top", false},
  };
  const std::uint8_t ninety = 90;
  // Written once, ahead of both passes. The ordinary start has to run first: the fresh one leaves
  // only the keep-days, and the values expected to survive an ordinary start would then be gone.
  for (const Value& v : values)
    store.writeBinary(platform::kLocalMachine, v.key, v.name, &ninety, 1);
  for (const bool fresh : {false, true}) {
    // Has to be set before the form is made, since the wipe happens in its construction.
    SetFreshStart(fresh);
    {
      TKestrovaIE_ZK form(QString{});
      EXPECT_TRUE(form.storeWiped());
      ASSERT_NE(gWorkLog, nullptr);
      // The single byte 90 stored under WorkLog comes back as the keep-days in both passes.
      EXPECT_EQ(gWorkLog->FKeepDays, 90) << "fresh " << fresh;
    }
    // The flag is global and would otherwise carry over into forms made by later tests.
    SetFreshStart(false);
    for (const Value& v : values) {
      // CAPTURE is expected after the ordinary start but not after the fresh one, WorkLog after
      // both, OTHER after neither. The string_view makes the comparison one of text; two const
      // char pointers would be compared by address.
      const bool kept = v.kept && (!fresh || std::string_view(v.name) == "WorkLog");
      std::uint8_t b = 0;
      const int n = store.readBinary(platform::kLocalMachine, v.key, v.name, &b, 1);
      // A start rewrites the per-panel arrays whole; a value kept is still there.
      EXPECT_EQ(n != 0, kept) << v.key << " " << v.name << (fresh ? " --fresh" : "");
    }
  }
}

TEST(Startup, AnUnreachableWebHostIsNamedInTheGridAndOnceOnStderr) {
  testsupport::ScopedDataRoot root;
  // Held for the whole test, so the port keeps refusing while the form tries to connect.
  const testsupport::RefusingPort nobody;
  const quint16 port = nobody.port();
  ASSERT_NE(port, 0);
  const QString where = QStringLiteral("127.0.0.1:%1").arg(port);
  // Capturing begins before the form exists and ends after it is destroyed, so whatever it prints
  // in its whole life is in the text searched below.
  testing::internal::CaptureStderr();
  {
    TKestrovaIE_ZK form(QStringLiteral("http://%1/").arg(where));
    EXPECT_TRUE(form.hostFound());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !form.gridNotice().isEmpty(); }, 3s));
    EXPECT_EQ(form.gridNotice(), QStringLiteral("无法连接 ") + where);
    const QLabel* notice = form.findChild<QLabel*>(QStringLiteral("GridNotice"));
    ASSERT_NE(notice, nullptr);
    // The notice has to lie wholly within the grid area, x from 13 to 769 and y from 12 to 570.
    EXPECT_TRUE(QRect(13, 12, 757, 559).contains(notice->geometry()));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("无法连接 " + where.toStdString()), std::string::npos) << said;
}

TEST(Startup, PressedLookAndPages) {
  testsupport::ScopedDataRoot root;
  TKestrovaIE_ZK form(QString{});
  const QImage up = form.im_SystemSet->picture().toImage();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(84, 594), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // Real press and release events are sent instead of emitting clicked, because the down picture
  // belongs to the press, before any click exists.
  QCoreApplication::sendEvent(form.im_SystemSet, &press);
  EXPECT_NE(form.im_SystemSet->picture().toImage(), up) << "down picture while pressed";
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(84, 594), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  // The click opens the connection settings dialog; the up picture is back while it is open.
  bool dialogOpened = false;
  // Must be queued before the release: that event opens the dialog and does not return until it
  // closes, so only a timer running inside the dialog can look at the picture and press Cancel.
  QTimer::singleShot(0, &form, [&] {
    if (auto* dialog = form.findChild<TNetSetForm*>()) {
      dialogOpened = true;
      EXPECT_EQ(form.im_SystemSet->picture().toImage(), up);
      dialog->bt_Cancel->click();
    }
  });
  QCoreApplication::sendEvent(form.im_SystemSet, &release);
  EXPECT_TRUE(dialogOpened);
  EXPECT_EQ(form.im_SystemSet->picture().toImage(), up);

  // im_OpenAll stands for the preview page and im_Hue for the colour page. The colour page's bar
  // moves up to 96 when its page opens and back down to 337 when the preview page returns.
  form.im_PreviewParaBarClick();
  EXPECT_EQ(form.im_PreviewParaBar->y(), 96);
  EXPECT_TRUE(form.im_OpenAll->isHidden());
  EXPECT_FALSE(form.im_Hue->isHidden());
  form.im_PreviewBarClick();
  EXPECT_EQ(form.im_PreviewParaBar->y(), 337);
  EXPECT_TRUE(form.im_Hue->isHidden());
}

}  // namespace
