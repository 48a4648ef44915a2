// The remote alarm list: one row per posted message in arrival order, the 500-row rule, the
// remote tone and its timer, and "连接所选".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "alarm/thread_play_sound.h"
#include "platform/drives.h"
#include "platform/oledate.h"
#include "tests/alarm/alarm_fixture.h"

namespace {

using alarmtest::Engine;
using alarmtest::report;
using Q = TThreadOpenAllForAlarmUp;

// A table returns null for a cell without an item. It reads as an empty string here, so a missing
// cell fails the comparison instead of crashing the test.
QStringList row(const QTableWidget* list, int r) {
  QStringList cells;
  for (int c = 0; c < list->columnCount(); ++c) {
    const QTableWidgetItem* item = list->item(r, c);
    cells << (item != nullptr ? item->text() : QString());
  }
  return cells;
}

TEST(RemoteAlarmView, ABurstOfThreeAddsThreeRowsInArrivalOrder) {
  Engine e;
  // The three reports share one time, so only their arrival can decide the order of the rows.
  const double t = platform::toOleDate(QDateTime(QDate(2026, 3, 5), QTime(14, 2, 11)));
  e.alarm->HandleReport(report("10.0.0.1", 0, '=', 0, 0, t));
  e.alarm->HandleReport(report("10.0.0.2", 3, '>', 6, 0, t));
  e.alarm->HandleReport(report("192.168.1.20", 12, '?', 2, 17, t));
  // HandleReport() only queues reports for the view; the rows appear when deliver() runs the
  // posted messages.
  EXPECT_EQ(e.view->QueuedReports(), 3);
  e.deliver();
  const QTableWidget* list = e.view->lv_AlarmList;
  ASSERT_EQ(list->rowCount(), 3);
  EXPECT_EQ(row(list, 0), (QStringList{"2026-03-05 14:02:11", "视频丢失", "1", "1", "10.0.0.1"}));
  EXPECT_EQ(row(list, 1), (QStringList{"2026-03-05 14:02:11", "视频侦测", "4", "7", "10.0.0.2"}));
  // Channel 12 and area 2 show as 13 and 3, and the box address 17 is added for this kind. The
  // server is not in the directory, yet its alarm gets a row.
  EXPECT_EQ(row(list, 2), (QStringList{"2026-03-05 14:02:11", "探头侦测", "13", "3 (报警盒地址：17",
                                       "192.168.1.20"}));
  EXPECT_EQ(list->currentRow(), 2) << "the newest row has the focus";
  EXPECT_EQ(e.view->QueuedReports(), 0);
}

TEST(RemoteAlarmView, TheRowThatPassesFiveHundredClearsTheList) {
  Engine e;
  // All 500 reports wait in the view's queue until the single deliver() below.
  for (int i = 0; i < 500; ++i) e.alarm->HandleReport(report("10.0.0.9", 0, '>'));
  e.deliver();
  EXPECT_EQ(e.view->lv_AlarmList->rowCount(), 500);
  e.alarm->HandleReport(report("10.0.0.9", 0, '>'));
  e.deliver();
  EXPECT_EQ(e.view->lv_AlarmList->rowCount(), 0) << "the 501st row goes with the others";
}

TEST(RemoteAlarmView, TheQueueIsBoundedAndCountsWhatItTurnsAway) {
  Engine e;
  const auto r = *TAlarmReport::parse(report("10.0.0.9", 0, '>'));
  // Nothing is delivered between these calls, so the queue fills to its limit. The next report is
  // refused with false and counted, and the queue keeps its length.
  for (int i = 0; i < TRemoteAlarmUpViewForm::kMaxQueued; ++i)
    ASSERT_TRUE(e.view->EnqueueReport(r));
  EXPECT_FALSE(e.view->EnqueueReport(r));
  EXPECT_EQ(e.view->DroppedReports(), 1u);
  EXPECT_EQ(e.view->QueuedReports(), TRemoteAlarmUpViewForm::kMaxQueued);
}

TEST(RemoteAlarmView, TheToneRunsForTheSetTimeAndStopsWhenSwitchedOff) {
  Engine e;
  e.view->se_SoundTime->setValue(7);
  e.alarm->HandleReport(report("10.0.0.1", 0, '>'));
  e.deliver();
  EXPECT_TRUE(e.audio->RemoteAlarmSound());
  EXPECT_TRUE(e.view->SoundTimer->isActive());
  // The spin box holds seconds and the timer milliseconds: 7 * 1000.
  EXPECT_EQ(e.view->SoundTimer->interval(), 7000);
  // start(1) also replaces the interval, so the 7000 expected at the end shows that the second
  // alarm set it again.
  e.view->SoundTimer->start(1);  // as if the seven seconds had passed
  ASSERT_TRUE(testsupport::waitUntil([&] { return !e.audio->RemoteAlarmSound(); }));
  EXPECT_FALSE(e.view->SoundTimer->isActive());

  e.alarm->HandleReport(report("10.0.0.1", 0, '>'));
  e.deliver();
  ASSERT_TRUE(e.audio->RemoteAlarmSound());
  e.view->cb_Sound->setChecked(false);
  EXPECT_FALSE(e.audio->RemoteAlarmSound());
  EXPECT_FALSE(e.view->SoundTimer->isActive());
  e.alarm->HandleReport(report("10.0.0.1", 0, '>'));
  e.deliver();
  EXPECT_FALSE(e.audio->RemoteAlarmSound()) << "no tone while 声音提示 is off";
  EXPECT_EQ(e.view->SoundTimer->interval(), 7000);
}

TEST(RemoteAlarmView, PopsUpOnlyWhileTheFormIsShown) {
  Engine e;
  e.alarm->HandleReport(report("10.0.0.1", 0, '>'));
  e.deliver();
  EXPECT_FALSE(e.view->isVisible());
  e.form.show();
  e.alarm->HandleReport(report("10.0.0.1", 0, '>'));
  e.deliver();
  EXPECT_TRUE(e.view->isVisible());
  // Closing first means that a visible window after the next alarm could only come from a new
  // popup.
  e.view->bt_Close->click();
  e.view->cb_AutoPopup->setChecked(false);
  e.alarm->HandleReport(report("10.0.0.1", 0, '>'));
  e.deliver();
  EXPECT_FALSE(e.view->isVisible());
  // Each of the three alarms added its row, whether or not the window was shown.
  EXPECT_EQ(e.view->lv_AlarmList->rowCount(), 3);
}

TEST(RemoteAlarmView, ConnectSelectedSwitchesTheSelectedPanelUnlessItShowsTheChannel) {
  struct Case {
    const char* what;
    std::string address;
    int channel;  // on that server, from 0
    bool changes;
    std::string slotAddress;  // where slot 1 then connects
    int serverIndex;
  };
  const Case cases[] = {
      {"the channel the panel shows", "10.0.0.1", 1, false, "10.0.0.1", 0},
      {"another channel of the same server", "10.0.0.1", 3, true, "10.0.0.1", 0},
      {"a channel of the other server", "10.0.0.2", 2, true, "10.0.0.2", 1},
      {"a server the directory does not hold", "10.7.7.7", 5, true, "10.7.7.7", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.preview->SelectedPanel = 1;  // shows 10.0.0.1 channel 1
    // The preview request and the queued recording are set by hand so that a switch, which clears
    // both, can be told from a click that changes nothing.
    e.preview->Record(1).PreviewRequested = true;
    e.opener->SetEntry(Q::kRecordQueue, 1, true);
    e.alarm->HandleReport(report(c.address, c.channel, '>'));
    e.deliver();
    e.view->bt_Connect->click();
    if (!c.changes) {
      // Gives a switch posted by mistake the chance to run before the state is compared.
      e.deliver();
      EXPECT_TRUE(e.preview->Record(1).PreviewRequested.load());
      EXPECT_EQ(e.opener->Entry(Q::kPreviewQueue, 1), 0);
      EXPECT_EQ(e.opener->Entry(Q::kRecordQueue, 1), 1);
      continue;
    }
    EXPECT_FALSE(e.preview->Record(1).PreviewRequested.load()) << "closed at once";
    // Closing happens within the click, but the new preview is queued later and has to be waited
    // for. The old recording entry is not carried over to the new channel.
    ASSERT_TRUE(testsupport::waitUntil([&] { return e.opener->Entry(Q::kPreviewQueue, 1) == 1; }));
    EXPECT_EQ(e.opener->Entry(Q::kRecordQueue, 1), 0);
    EXPECT_EQ(e.net->Slot(1).channelNo(), c.channel);
    EXPECT_EQ(e.net->Slot(1).serverIndex(), c.serverIndex);
    EXPECT_EQ(e.net->ServerOfSlot(1).Address, c.slotAddress);
    // The directory itself is left as it was.
    EXPECT_EQ(e.directory.Servers[0].Address, "10.0.0.1");
  }
}

TEST(RemoteAlarmView, ALoadedSoundReplacesTheOldOneWhateverItsCaseAndPlaysOnce) {
  Engine e;
  const auto folder = *platform::mapDosPath("C:\\Kestrova\\");
  std::filesystem::create_directories(folder);
  // On a case-sensitive file system this file would stay beside the new CA.WAV if the replacement
  // compared names exactly.
  std::ofstream(folder / "ca.wav") << "old";
  const auto chosen = e.root.path() / "bell.wav";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(chosen) << "new";
  ASSERT_TRUE(e.view->LoadSoundFile(QString::fromStdString(chosen.string())));
  EXPECT_FALSE(std::filesystem::exists(folder / "ca.wav"));
  std::ifstream in(folder / "CA.WAV");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_FALSE(std::filesystem::exists(folder / "CA.WAV.new"));
  ASSERT_NE(e.view->Player(), nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return e.view->Player()->Finished(); }));
  EXPECT_TRUE(e.view->Player()->PlayedBeep()) << "not a WAV file: the beep";
  // Choosing the current sound again just plays it; a missing file changes nothing.
  EXPECT_TRUE(e.view->LoadSoundFile(QString::fromStdString((folder / "CA.WAV").string())));
  EXPECT_FALSE(
      e.view->LoadSoundFile(QString::fromStdString((e.root.path() / "none.wav").string())));
  std::ifstream again(folder / "CA.WAV");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "new");
}

}  // namespace
