// Alarms from the simulated DVR to the whole form over loopback port 56000: the mark, the alarm
// list, and opening and recording a channel as its alarm settings ask.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <thread>

#include "alarm/alarm.h"
#include "alarm/alarm_set.h"
#include "alarm/alarm_settings_form.h"
#include "alarm/remote_alarm_up_view_form.h"
#include "alarm/thread_alarm_audio.h"
#include "host/kestrova_form.h"
#include "net/udp_message_client.h"
#include "platform/drives.h"
#include "platform/messages.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/alarm_sender.h"
#include "sim/dvr_sim.h"
#include "storage/capture.h"
#include "tests/support/form_over_sim.h"
#include "tests/support/test_support.h"
#include "view/preview.h"

namespace {

using namespace std::chrono_literals;

// Runs the whole form against the simulated DVR; the helpers read the form's global objects, which
// exist once SetUp has succeeded.
class FormWithAlarms : public testsupport::FormOverSim {
 protected:
  void SetUp() override {
    // Set before the base class brings up the form, so that the sound code finds it when it
    // starts.
    qputenv("KESTROVA_AUDIO", "null");
    FormOverSim::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone; without this check the
    // next line could use a client that was never created.
    if (HasFatalFailure()) return;
    // If the listener did not get the alarm port, stop here rather than let each test run into its
    // timeout.
    ASSERT_EQ(gUDPMessageClient->ListenerPort(), TUDPMessageClient::kAlarmPort);
  }
  QLabel* label(int panel) { return gPreview->Record(panel).AlarmLabel; }
  int rows() { return gRemoteAlarmUpViewForm->lv_AlarmList->rowCount(); }
};

TEST_F(FormWithAlarms, AMotionAlarmMarksItsPanelAndPopsUpTheList) {
  // Channel and area are sent counted from 0 and listed counted from 1: channel 2 appears as 3 and
  // area 1 as 2 in the checks below.
  ASSERT_TRUE(dvr_->sendAlarm(2, sim::AlarmSender::kMotion, 1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 1; }));
  EXPECT_EQ(label(2)->text(), QStringLiteral("侦"));
  EXPECT_FALSE(label(2)->isHidden());
  EXPECT_EQ(label(2)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_TRUE(label(0)->isHidden());
  EXPECT_TRUE(gRemoteAlarmUpViewForm->isVisible());
  const QTableWidget* list = gRemoteAlarmUpViewForm->lv_AlarmList;
  EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("视频侦测"));
  EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("3"));
  EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("2"));
  EXPECT_EQ(list->item(0, 4)->text(), QStringLiteral("127.0.0.1"));
}

// Sends four datagrams, two of a wrong size and two of 128 bytes, and expects two rows.
TEST_F(FormWithAlarms, OnlyDatagramsOf128BytesOnPort56000AreAlarms) {
  sim::AlarmSender& s = *dvr_->alarms();
  const QByteArray r = s.report(1, sim::AlarmSender::kSensor, 0, 5);
  ASSERT_TRUE(s.sendRaw(r.left(127)));
  ASSERT_TRUE(s.sendRaw(r + QByteArray(1, '\0')));
  QByteArray longAddress = r;
  // Claims an address of 150 bytes in a report of the right size: it is accepted, its address is
  // cut, and it is counted as such.
  longAddress[0] = static_cast<char>(150);
  ASSERT_TRUE(s.sendRaw(longAddress));
  ASSERT_TRUE(s.sendRaw(r));
  ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 2; }));
  // The wait above ends as soon as there are two rows. This pause gives a wrongly accepted
  // datagram time to arrive and add a third.
  std::this_thread::sleep_for(200ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(rows(), 2) << "the cut address is listed too";
  EXPECT_EQ(gAlarm->MalformedReports(), 0u) << "other sizes never leave the listener";
  EXPECT_EQ(gAlarm->CutAddressReports(), 1u);
  // Both rows come from the same sensor report, area 0 and box 5, so the check does not depend on
  // which one is on top.
  EXPECT_EQ(gRemoteAlarmUpViewForm->lv_AlarmList->item(0, 3)->text(),
            QStringLiteral("1 (报警盒地址：5"));
}

// Follows the settings the whole way: switched on in the window, stored on accept, acted on by an
// alarm, and kept through a reload of the directory.
TEST_F(FormWithAlarms, PreviewAndRecordSetInTheSettingsWindowOpenTheChannelOnAlarm) {
  QAction* item = form_->pm_OtherFunction->findChild<QAction*>(QStringLiteral("N_AlarmSet"));
  ASSERT_NE(item, nullptr);
  // The item follows "远程控制" in the menu.
  const QList<QAction*> actions = form_->pm_OtherFunction->actions();
  const auto at = actions.indexOf(item);
  ASSERT_GT(at, 0);
  EXPECT_EQ(actions[at - 1]->text(), QStringLiteral("远程控制"));
  item->trigger();
  auto* settings = form_->findChild<TAlarmSettingsForm*>(QStringLiteral("AlarmSettingsForm"));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->lv_Channels->rowCount(), 4);
  EXPECT_EQ(settings->focusWidget(), settings->Switch(0, TAlarmSettingsForm::kVideoLossSound))
      << "the first switch has the focus";
  // Rows count from 0, so this is the channel the alarm below names as 1 and the recorder's folder
  // names as 2.
  settings->Switch(1, TAlarmSettingsForm::kOpenPreview)->setChecked(true);
  settings->Switch(1, TAlarmSettingsForm::kRecord)->setChecked(true);
  settings->accept();

  // The channel must be closed beforehand, or its playing afterwards would say nothing about the
  // alarm.
  ASSERT_FALSE(gPreview->Playing(1));
  ASSERT_TRUE(dvr_->sendAlarm(1, sim::AlarmSender::kMotion));
  ASSERT_TRUE(testsupport::waitUntil([] { return gPreview->Playing(1); }, 10s));
  EXPECT_FALSE(gPreview->Playing(0));
  EXPECT_EQ(gPreview->Record(1).AlarmLabel->text(), QStringLiteral("侦"));
  // The recorder writes the channel's stream to a file of its own.
  ASSERT_TRUE(testsupport::waitUntil([] { return gCapture->IsRecording(1); }, 10s));
  EXPECT_FALSE(gCapture->IsRecording(0));
  const auto folder = *platform::mapDosPath("D:\\DVRDat");
  const auto recorded = [&] {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // More than 64 bytes are required, so a file that has merely been created does not count as
      // a recording.
      if (it->path().extension() == ".MPG" && it->is_regular_file() && it->file_size() > 64 &&
          it->path().parent_path().filename() == "CC" &&
          it->path().parent_path().parent_path().filename() == "2") {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(testsupport::waitUntil(recorded, 10s)) << "a growing file for channel 2";

  // A new directory puts the channels' alarm settings back to their defaults, except what was
  // saved for a channel it still holds.
  platform::sendMessage(form_.get(), platform::kUserMessage + 13, 0, 0);
  EXPECT_TRUE(gAlarmSet->Record(1).openPreview());
  EXPECT_TRUE(gAlarmSet->Record(1).record());
  EXPECT_FALSE(gAlarmSet->Record(0).openPreview());
  EXPECT_TRUE(gAlarmSet->Record(0).linkedChannel(0));
  // A new set reads the store, which shows that the switches were written back and not just kept
  // in memory.
  TAlarmSet stored;
  EXPECT_TRUE(stored.Record(1).openPreview()) << "a full reload stores what it kept";
}

// Starts from a sounding tone, since muting must end one already running as well as set the flag.
TEST_F(FormWithAlarms, AlarmMuteSilencesTheSoundsAndEndsTheRemoteTone) {
  ASSERT_TRUE(dvr_->sendAlarm(0, sim::AlarmSender::kVideoLoss));
  ASSERT_TRUE(testsupport::waitUntil([] { return gThreadAlarmAudio->RemoteAlarmSound(); }));
  QAction* mute = gPreview->AlarmMuteItem;
  ASSERT_TRUE(mute->isCheckable());
  EXPECT_FALSE(mute->isChecked());
  // The item is checkable, so each trigger toggles it: the first mutes, the second below lets
  // sound through again.
  mute->trigger();
  EXPECT_TRUE(gThreadAlarmAudio->Muted());
  EXPECT_FALSE(gThreadAlarmAudio->RemoteAlarmSound());
  EXPECT_FALSE(gRemoteAlarmUpViewForm->SoundTimer->isActive());
  mute->trigger();
  EXPECT_FALSE(gThreadAlarmAudio->Muted());
}

}  // namespace
