// What the form does after start-up: the directory-changed and panel-selected messages, the
// colour page, the listen button, open all and close all, the pan/tilt cover.
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <memory>

#include "alarm/alarm_set.h"
#include "emap/electron_map_form.h"
#include "host/channel_settings_reset.h"
#include "host/colour_knob.h"
#include "host/kestrova_form.h"
#include "net/net_client.h"
#include "ptz/yuntai.h"
#include "ptz/yuntai_set.h"
#include "settings/net_client_set.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "storage/capture.h"
#include "storage/capture_set.h"
#include "view/batch_thread.h"
#include "view/preview.h"
#include "view/preview_set.h"
#include "view/thread_close_all.h"
#include "view/thread_open_all.h"
#include "worklog/thread_write_log_record.h"

namespace {

// With no system information the count is zero, so the `panel >= channelCount()` checks below
// refuse any panel and the loops do nothing.
int channelCount() {
  return gSystemInfo != nullptr ? gSystemInfo->ChannelCount : 0;
}

// The knob a value belongs to is known by its top edge.
struct KnobAxis {
  // The top of the value's scale, against which a knob's position is measured.
  int range;
  // A pointer to member, so the same code can read and write whichever colour the knob stands for.
  std::int32_t TColorValues::*value;
};
// The numbers are the knobs' y positions on the form and must match them. Any other top is taken
// as hue, so a knob moved to a new row without a change here would edit the hue.
KnobAxis axisOf(int top) {
  switch (top) {
    case 161:
      return {TPreviewRecord::kBrightnessRange, &TColorValues::Brightness};
    case 206:
      return {TPreviewRecord::kContrastRange, &TColorValues::Contrast};
    case 248:
      return {TPreviewRecord::kSaturationRange, &TColorValues::Saturation};
    default:
      return {TPreviewRecord::kHueRange, &TColorValues::Hue};
  }
}

}  // namespace

// The last argument is the highest index in PanelRects: 16 rectangles give 15, and an empty list
// gives -1.
void TKestrovaIE_ZK::layOutPanels() {
  if (gPreview == nullptr || gSystemInfo == nullptr) return;
  const int c = gSystemInfo->ChannelCount;
  const auto& rects = gSystemInfo->PanelRects;
  gPreview->ApplyDefaultLayout(c, rects, c, static_cast<int>(rects.size()) - 1);
}

void TKestrovaIE_ZK::directoryChanged(qintptr w, qintptr l) {
  if (gNetClientSet == nullptr || gSystemInfo == nullptr || gPreview == nullptr) return;
  const bool fullReload = w <= 0;
  if (fullReload) {
    gNetClientSet->Reload();
    gNetClient->LoadAllSlots();
  } else if (l > 0) {
    gNetClientSet->SelectServer(static_cast<int>(l - 1));
    gNetClient->LoadServerSlots(static_cast<int>(l - 1));
  } else {
    return;
  }
  gSystemInfo->Recalculate();
  // Every directory change puts the channels' settings back to their defaults, except what the
  // operator saved for a channel still shown.
  ResetChannelSettings(fullReload);
  if (fullReload && gYunTaiSet != nullptr) gYunTaiSet->LoadRecords();
  gPreview->BindPanels();
  if (gCapture != nullptr) gCapture->AttachChannels();
  // The map tree mirrors the directory, which may just have arrived.
  if (gElectronMapForm != nullptr) gElectronMapForm->RebuildTree();
  if (fullReload && gYunTai != nullptr) gYunTai->Rebind();
  layOutPanels();
  im_PreviewBarClick();
  gPreview->SelectPanel(gPreview->SelectedPanel);

  if (openAllOnFirstDirectory_ && channelCount() > 0) {
    openAllOnFirstDirectory_ = false;
    im_OpenAllClick();
  }
}

// The form is enabled only at depth zero. The floor matters when an end comes unmatched: at -1 the
// next start would give 0 and leave the form enabled during a batch.
void TKestrovaIE_ZK::batchRunning(bool running) {
  // A closer's end and the next opener's start may arrive in either order.
  batchDepth_ = std::max(0, batchDepth_ + (running ? 1 : -1));
  setEnabled(batchDepth_ == 0);
}

// Each call closes the first open preview at or after `from` and books the next call. With
// channels 0 and 3 open, the calls start at 0, 1 and 4, and the last finds nothing and ends the
// chain.
void TKestrovaIE_ZK::closePreviewsOneByOne(int from) {
  // The web host went away: its previews close one at a time, 50 ms apart, without holding the
  // user interface.
  if (gPreview == nullptr) return;
  for (int i = from; i < channelCount(); ++i) {
    // A preview that was requested but does not play yet is closed as well.
    if (!gPreview->PreviewRequested(i) && !gPreview->Playing(i)) continue;
    gPreview->ClosePreview(i);
    QTimer::singleShot(50, this, [this, i] { closePreviewsOneByOne(i + 1); });
    return;
  }
}

void TKestrovaIE_ZK::placeKnobs(int panel) {
  if (gPreviewSet == nullptr || panel < 0 || panel >= channelCount()) return;
  const TColorValues colours = gPreviewSet->Colors(panel);
  for (TSkinImage* knob : {im_Bright, im_Contrast, im_Saturation, im_Hue}) {
    const KnobAxis axis = axisOf(knob->y());
    // The track's places are the default form's; the side bar may stand further right.
    knob->move(
        colour_knob::leftForValue(colours.*axis.value, axis.range, knob->width()) + barShift_.x(),
        knob->y());
  }
}

void TKestrovaIE_ZK::enableForPanel(int panel) {
  // A camera takes no colour datagram and no pan/tilt command of the DVR's: its controls are
  // disabled rather than left to do nothing.
  const bool camera = gNetClient != nullptr && gNetClient->IsCamera(panel);
  for (TSkinImage* w : {im_Bright, im_Contrast, im_Saturation, im_Hue, im_DefaultColor,
                        im_SaveColor, im_YTUnconver}) {
    if (w != nullptr) w->setEnabled(!camera);
  }
  if (gYunTai == nullptr) return;
  if (gYunTai->Pad != nullptr) gYunTai->Pad->setEnabled(!camera);
  for (TYunTaiButton* b : gYunTai->Buttons) {
    if (b != nullptr) b->setEnabled(!camera);
  }
}

void TKestrovaIE_ZK::im_BrightMouseMove(TSkinImage* knob, QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton) || gPreview == nullptr) return;
  const int panel = gPreview->SelectedPanel;
  if (panel < 0 || panel >= channelCount()) return;
  const int y = e->position().toPoint().y();
  if (y < 0 || y >= knob->height()) return;
  const QPoint cursor = e->globalPosition().toPoint();
  const int dx = cursor.x() - FPressPoint.x();
  FPressPoint = cursor;
  const int left = colour_knob::dragged(knob->x() - barShift_.x(), dx, knob->width());
  knob->move(left + barShift_.x(), knob->y());
  const KnobAxis axis = axisOf(knob->y());
  TColorValues colours = gPreviewSet->Colors(panel);
  colours.*axis.value = colour_knob::valueForLeft(left, axis.range, knob->width());
  gPreviewSet->SetColors(panel, colours);
  gPreview->SendColorAdjust(panel, colours);
}

void TKestrovaIE_ZK::im_DefaultColorClick() {
  if (gPreview == nullptr) return;
  const int panel = gPreview->SelectedPanel;
  if (panel < 0 || panel >= channelCount()) return;
  const TColorValues defaults{};
  gPreviewSet->SetColors(panel, defaults);
  gPreview->SendColorAdjust(panel, defaults);
  placeKnobs(panel);
}

// The copy starts at panel 0 and includes the selected panel, which simply gets its own colours
// again.
void TKestrovaIE_ZK::im_CopyColorToAllClick() {
  if (gPreview == nullptr) return;
  const int selected = gPreview->SelectedPanel;
  if (selected < 0 || selected >= channelCount()) return;
  copyColoursFrom(0, gPreviewSet->Colors(selected));
}

void TKestrovaIE_ZK::copyColoursFrom(int panel, const TColorValues& colours) {
  // One datagram every 10 ms, as servers expect, paced by a timer instead of a sleep.
  if (gPreview == nullptr || panel >= channelCount()) return;
  gPreviewSet->SetColors(panel, colours);
  gPreview->SendColorAdjust(panel, colours);
  // The colours are captured by value because the reference is no longer valid when the timer
  // fires. With 16 channels the last panel is reached about 150 ms after the first.
  QTimer::singleShot(10, this, [this, panel, colours] { copyColoursFrom(panel + 1, colours); });
}

void TKestrovaIE_ZK::im_SaveColorClick() {
  if (gPreviewSet != nullptr) gPreviewSet->Save();
}

void TKestrovaIE_ZK::im_PreviewAudioClick() {
  if (channelCount() == 0 || gPreview == nullptr) return;
  const int panel = gPreview->SelectedPanel;
  if (gPreview->Listening) {
    gNetClient->CloseSound(panel);
    gPreview->Listening = false;
    im_PreviewAudio->setPicture(upPictures_[4]);
  } else {
    gNetClient->PlaySound(panel);
    gPreview->Listening = true;
    im_PreviewAudio->setPicture(downPictures_[4]);
  }
}

void TKestrovaIE_ZK::im_OpenAllClick() {
  if (channelCount() == 0 || gThreadOpenAll == nullptr) return;
  gThreadOpenAll->Request(-1, true, false, false);
}

void TKestrovaIE_ZK::setRecordEveryOpen(bool on) {
  if (gThreadOpenAll != nullptr) gThreadOpenAll->SetRecordEveryOpen(on);
}

// Runs `then` at once, before returning, if there are no channels or the closer is absent or
// refuses. Otherwise a 50 ms poll runs it later. If the form is destroyed first, the poll goes
// with it and `then` is not called.
void TKestrovaIE_ZK::stopRecordingsThen(std::function<void()> then) {
  if (channelCount() == 0 || gThreadCloseAll == nullptr ||
      !gThreadCloseAll->Request(-1, false, true, false, false, -1)) {
    then();
    return;
  }
  auto* poll = new QTimer(this);
  // Shared with the timer's handler, which outlives this function.
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  connect(poll, &QTimer::timeout, this, [poll, started, then = std::move(then)] {
    const bool written =
        gThreadWriteLogRecord == nullptr || gThreadWriteLogRecord->pendingLines() == 0;
    // The closer is waited for without limit; the 3 seconds bound only the wait for log lines.
    // They count from the request, so a close that takes 4 seconds leaves no further wait for the
    // log.
    if ((gThreadCloseAll != nullptr && gThreadCloseAll->Busy()) ||
        (!written && started->elapsed() < 3000)) {
      return;
    }
    // The timer is inside its own signal, so it cannot be deleted directly. It is stopped before
    // `then` runs, because an event loop inside `then` could otherwise tick again and call it
    // twice.
    poll->deleteLater();
    poll->stop();
    then();
  });
  poll->start(50);
}

void TKestrovaIE_ZK::im_CloseAllClick() {
  if (channelCount() == 0 || gThreadCloseAll == nullptr) return;
  gThreadCloseAll->Request(-1, true, false, false, false, -1);
}

void TKestrovaIE_ZK::im_YTUnconverClick() {
  if (channelCount() == 0) return;
  im_YTCover->hide();
  im_YTUnconver->hide();
}

void TKestrovaIE_ZK::im_YTRecoverClick() {
  // A button held under the cover would go on turning the camera.
  if (gYunTai != nullptr) gYunTai->ReleaseHeld();
  im_YTCover->show();
  im_YTUnconver->show();
  // The handle is raised after the cover so that it ends up on top and can be clicked.
  im_YTCover->raise();
  im_YTUnconver->raise();
}
