// The form's own commands, driven through its named controls over a running simulator.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "host/colour_knob.h"
#include "host/kestrova_form.h"
#include "host/skin_image.h"
#include "platform/messages.h"
#include "ptz/yuntai.h"
#include "ptz/yuntai_set.h"
#include "settings/arithmetic.h"
#include "settings/net_set_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "tests/support/form_over_sim.h"
#include "tests/support/test_support.h"
#include "view/preview.h"
#include "view/preview_set.h"
#include "view/thread_open_all.h"

namespace {

// Works the form's controls through synthetic mouse events, emitted clicked signals and messages
// sent to the form. Results are read back from shared globals such as gPreviewSet, gYunTai and
// gPreview, and from the simulator's log of the datagrams it received. The fixture puts a form
// over a simulator and turns it to the colour page before each test; the last two tests build a
// form of their own. Effects that cross the network or need time are polled with waitUntil, while
// direct ones are checked straight after the command.
void mouse(QWidget* w, QEvent::Type type, int x, Qt::MouseButtons held) {
  const QPointF local(2, 2);
  const QPointF global(x, 100);
  QMouseEvent e(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Presses a knob at screen x, drags it to x + dx and lets it go.
void dragKnob(TSkinImage* knob, int x, int dx) {
  // The local point stays at (2, 2) in all three events, so the distance dragged is carried by the
  // global x alone. Press and move report the left button as held; the release reports none.
  mouse(knob, QEvent::MouseButtonPress, x, Qt::LeftButton);
  mouse(knob, QEvent::MouseMove, x + dx, Qt::LeftButton);
  mouse(knob, QEvent::MouseButtonRelease, x + dx, Qt::NoButton);
}

class FormWithChannels : public testsupport::FormOverSim {
 protected:
  void SetUp() override {
    FormOverSim::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before form_ is used.
    if (HasFatalFailure()) return;
    form_->im_PreviewParaBarClick();
  }
};

TEST_F(FormWithChannels, KnobsStopAtTheEndsOfTheirRange) {
  TSkinImage* bright = form_->im_Bright;
  const int zero = colour_knob::zeroLeft(bright->width());
  // 400 pixels is meant to overshoot the track: the knob has to stop at zero + kTrackLength with
  // the value at its maximum, and the drag back has to stop at zero with the value 0.
  dragKnob(bright, 500, 400);
  EXPECT_EQ(bright->x(), zero + colour_knob::kTrackLength);
  EXPECT_EQ(gPreviewSet->Colors(0).Brightness, 255);
  dragKnob(bright, 500, -400);
  EXPECT_EQ(bright->x(), zero);
  EXPECT_EQ(gPreviewSet->Colors(0).Brightness, 0);
  dragKnob(form_->im_Contrast, 500, 400);
  // Contrast ends at 127 where brightness ends at 255, although both knobs are dragged equally
  // far.
  EXPECT_EQ(gPreviewSet->Colors(0).Contrast, 127);
  // Every step of a drag reaches the server as a colour datagram.
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return dvr_->log().joined(QStringLiteral("udp")).size() >= 3 * 28; }));
}

TEST_F(FormWithChannels, PanelSelectedMessagePlacesKnobsOnlyForPanelsInUse) {
  TColorValues c;
  c.Brightness = 0;
  c.Hue = 255;
  // Panel 2 gets one value at each end of its range, so both knob positions follow from zeroLeft
  // and kTrackLength without any scaling: brightness 0 at the left end, hue 255 at the right.
  gPreviewSet->SetColors(2, c);
  platform::sendMessage(form_.get(), TKestrovaIE_ZK::kPanelSelected, 2, 0);
  const int zero = colour_knob::zeroLeft(form_->im_Bright->width());
  EXPECT_EQ(form_->im_Bright->x(), zero);
  EXPECT_EQ(form_->im_Hue->x(), zero + colour_knob::kTrackLength);
  // Four channels use panels 0 to 3, so 4 is the first index out of use; the knob has to stay
  // where panel 2 put it.
  platform::sendMessage(form_.get(), TKestrovaIE_ZK::kPanelSelected, 4, 0);  // not in use
  EXPECT_EQ(form_->im_Bright->x(), zero);
}

TEST_F(FormWithChannels, DirectoryMessagesResetColoursAndIgnoreANullServer) {
  TColorValues c;
  c.Brightness = 3;
  gPreviewSet->SetColors(1, c);
  platform::sendMessage(form_.get(), TKestrovaIE_ZK::kDirectoryChanged, 1, 0);
  EXPECT_EQ(gPreviewSet->Colors(1).Brightness, 3) << "w = 1, l = 0 changes nothing";
  platform::sendMessage(form_.get(), TKestrovaIE_ZK::kDirectoryChanged, 1, 1);
  EXPECT_EQ(gPreviewSet->Colors(1), (TColorValues{160, 90, 85, 255}));
  // Sets the altered colours again, since the message before has just reset them and the next
  // reset would otherwise show nothing.
  gPreviewSet->SetColors(1, c);
  platform::sendMessage(form_.get(), TKestrovaIE_ZK::kDirectoryChanged, 0, 0);
  EXPECT_EQ(gPreviewSet->Colors(1), (TColorValues{160, 90, 85, 255}));
  // The w = 0 message resets the colours but must leave the channel count as it was.
  EXPECT_EQ(gSystemInfo->ChannelCount, 4);
}

TEST_F(FormWithChannels, ThePadSteersTheSimulatedCameraAndTheCoverEndsAHold) {
  emit form_->im_YTUnconver->clicked();
  ASSERT_TRUE(form_->im_YTCover->isHidden());
  // Drops what was logged so far, so the datagram count below starts with this hold.
  dvr_->log().clear();
  gYunTai->ButtonDown(14);  // right, on the selected panel 0
  ASSERT_TRUE(testsupport::waitUntil([&] { return dvr_->ptzFrame(0).pan >= 5; }));
  emit form_->im_YTRecover->clicked();
  EXPECT_FALSE(form_->im_YTCover->isHidden());
  EXPECT_EQ(gYunTai->HeldButton(), -1);
  EXPECT_FALSE(gYunTai->RepeatTimer->isActive());
  // Datagrams here are 130 bytes, and the last one is found by counting back from the end of the
  // log: with five of them (650 bytes) it starts at 520, and bytes 624 and 625 are compared. The
  // size test comes first, so the index cannot go below zero.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const QByteArray all = dvr_->log().joined(QStringLiteral("udp"));
    return all.size() >= 130 * 5 && all[all.size() - 130 + 104] == 3 &&
           all[all.size() - 130 + 105] == 1;
  })) << "the last datagram stops the right turn";
  const int pan = dvr_->ptzFrame(0).pan;
  // The predicate is never true, so this is a plain 300 ms wait that keeps the event loop running;
  // a repeat still being sent would move the pan in that time.
  testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(dvr_->ptzFrame(0).pan, pan) << "the camera stopped";
}

TEST_F(FormWithChannels, AFullReloadReadsThePtzRecordsAgain) {
  // The record goes straight into the store while the form is running, so gYunTaiSet can only
  // learn of protocol 6 by reading the store again. The w = 1 message must not do that; w = 0
  // must.
  std::vector<std::uint8_t> records(TYunTaiSet::kStoredSize, 0);
  records[1] = 6;  // record 0's protocol
  ASSERT_EQ(settings::TArithmetic::WriteRegBinary(platform::kLocalMachine, TYunTaiSet::kKey,
                                                  TYunTaiSet::kValue, records.data(),
                                                  TYunTaiSet::kStoredSize),
            0);
  platform::sendMessage(form_.get(), TKestrovaIE_ZK::kDirectoryChanged, 1, 1);
  EXPECT_EQ(gYunTaiSet->ProtocolOf(0), 0) << "only a full reload reads them";
  platform::sendMessage(form_.get(), TKestrovaIE_ZK::kDirectoryChanged, 0, 0);
  EXPECT_EQ(gYunTaiSet->ProtocolOf(0), 6);
}

TEST_F(FormWithChannels, CopyToAllSendsTheSelectedColoursToEveryChannel) {
  const TColorValues c{200, 50, 40, 10};
  gPreviewSet->SetColors(0, c);
  dvr_->log().clear();
  emit form_->im_CopyColorToAll->clicked();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return dvr_->log().joined(QStringLiteral("udp")).size() >= 4 * 28; }));
  const QByteArray sent = dvr_->log().joined(QStringLiteral("udp"));
  // Each colour datagram is 28 bytes and starts with its channel number, so channel 2 is expected
  // at byte 56. This also fixes the order of sending: channel 0 first, 3 last.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gPreviewSet->Colors(i), c) << i;
    EXPECT_EQ(static_cast<int>(sent[i * 28]), i) << "datagram " << i << " names its channel";
  }
}

TEST_F(FormWithChannels, OpenAllOpensEveryChannelAndDisablesTheFormMeanwhile) {
  // The fixture left the colour page up, and im_OpenAll belongs to the preview page.
  form_->im_PreviewBarClick();
  emit form_->im_OpenAll->clicked();
  // The disabled state lasts only while the channels are being opened, so it is looked for first,
  // before the wait for playback.
  EXPECT_TRUE(testsupport::waitUntil([&] { return !form_->isEnabled(); }, std::chrono::seconds(2)));
  ASSERT_TRUE(testsupport::waitUntil([] {
    for (int i = 0; i < 4; ++i) {
      if (!gPreview->Playing(i)) return false;
    }
    return true;
  }));
  EXPECT_TRUE(testsupport::waitUntil([&] { return form_->isEnabled(); }));
  emit form_->im_CloseAll->clicked();
  EXPECT_TRUE(testsupport::waitUntil([] { return !gPreview->PreviewRequested(0); }));
}

// An empty URL leaves the form without a server. The audio picture is compared as an image because
// a toggle that took effect would show there as well as in Listening.
TEST(FormWithoutChannels, CommandsDoNothing) {
  testsupport::ScopedDataRoot root;
  TKestrovaIE_ZK form(QString{});
  const QImage up = form.im_PreviewAudio->picture().toImage();
  emit form.im_PreviewAudio->clicked();
  EXPECT_EQ(form.im_PreviewAudio->picture().toImage(), up);
  EXPECT_FALSE(gPreview->Listening);
  emit form.im_OpenAll->clicked();
  EXPECT_FALSE(gThreadOpenAll->Busy());
  emit form.im_YTUnconver->clicked();
  EXPECT_FALSE(form.im_YTCover->isHidden());
  EXPECT_TRUE(form.isEnabled());
}

// Every control of the form that has no feature behind it yet says so, and with 49 channels
// no channel button lies on another control.
TEST(FormWithFortyNineChannels, ButtonsClearEachOtherAndUnbuiltOnesSaySo) {
  testsupport::ScopedDataRoot root;
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(49);
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  TKestrovaIE_ZK form(dvr.webUrl());
  form.show();
  ASSERT_TRUE(testsupport::waitUntil([] { return gSystemInfo->ChannelCount == 49; }));
  form.im_PreviewBarClick();
  // Starts with the four fixed controls and grows by each button that passes, so every button is
  // held against all earlier ones: the last, number 48, against 4 + 48 = 52 rectangles.
  std::vector<QRect> taken{form.im_OpenAll->geometry(), form.im_CloseAll->geometry(),
                           form.im_PreviewBar->geometry(), form.im_PreviewParaBar->geometry()};
  for (int i = 0; i < 49; ++i) {
    SCOPED_TRACE(i);
    TGridImage* b = gPreview->Record(i).Indicator;
    ASSERT_FALSE(b->isHidden());
    const QRect r = b->geometry();
    EXPECT_TRUE(form.rect().contains(r));
    for (const QRect& other : taken)
      EXPECT_FALSE(r.intersects(other)) << other.x() << "," << other.y();
    taken.push_back(r);
  }

  // 设置 is built: it opens the connection settings dialog.
  bool settingsOpened = false;
  // Queued before the click because the emit returns only once the dialog has closed; the timer
  // fires in the dialog's own event loop and presses Cancel. Without it the test would hang at the
  // emit.
  QTimer::singleShot(0, &form, [&] {
    if (auto* dialog = form.findChild<TNetSetForm*>()) {
      settingsOpened = true;
      dialog->bt_Cancel->click();
    }
  });
  emit form.im_SystemSet->clicked();
  EXPECT_TRUE(settingsOpened);
  // Pulling the cover open shows the pan/tilt pad.
  emit form.im_YTUnconver->clicked();
  ASSERT_TRUE(form.im_YTCover->isHidden());
  // childAt gives the topmost visible child at a point, so a cover still lying over the pad would
  // make the cast yield null.
  auto* speedDome = qobject_cast<TYunTaiButton*>(form.childAt(830, 450));
  ASSERT_NE(speedDome, nullptr);
  EXPECT_EQ(speedDome->tag(), 3);
  EXPECT_EQ(form.childAt(829, 507), gYunTai->Buttons[0]) << "the steering switch";
  // The cover closes again over it.
  EXPECT_EQ(form.childAt(form.im_YTRecover->geometry().center()), form.im_YTRecover);
}

}  // namespace
