/*
 * Builds and runs the main window: skin images, labels, menus and shortcuts are laid out at fixed
 * coordinates, and the side and bottom bars move outward as the window grows. buildControls
 * creates and wires the controls and sorts them into the two bars, loadPicturePairs gives the
 * buttons their pictures, and wireGrid connects the preview grid, the pan/tilt pad and the
 * pop-ups. barShift_ records how far the bars have moved, and relayout keeps it in step with the
 * grid's area and the pop-ups' places. Other subsystems are reached through global pointers that
 * may be null, and their messages come in through event.
 */
#include "host/kestrova_form.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "alarm/alarm_set.h"
#include "alarm/alarm_settings_form.h"
#include "alarm/remote_alarm_up_view_form.h"
#include "emap/electron_map_form.h"
#include "host/pop_up_place.h"
#include "host/skin.h"
#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "platform/messages.h"
#include "platform/named.h"
#include "playback/local_replay_form.h"
#include "playback/replay_form.h"
#include "ptz/yuntai.h"
#include "remote/net_chat_form.h"
#include "remote/remote_ctrl_form.h"
#include "remote/remote_disk_view_form.h"
#include "remote/remote_work_log_form.h"
#include "remote/send_and_receive_file_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "storage/disk_manager.h"
#include "storage/disk_view_form.h"
#include "view/batch_thread.h"
#include "view/page_tour.h"
#include "view/preview.h"
#include "worklog/append_work_log.h"
#include "worklog/work_log.h"
#include "worklog/work_log_form.h"

TKestrovaIE_ZK* gKestrovaForm = nullptr;

namespace {

// The skin's video window once the bars have moved by shift.
settings::TRect normalAreaFor(QPoint shift) {
  // The top left corner is fixed, so the grid takes all the growth: a shift of (100, 50) gives a
  // right edge of 870 and a bottom of 621.
  return {13, 12, 770 + shift.x(), 571 + shift.y()};
}

}  // namespace

TKestrovaIE_ZK::TKestrovaIE_ZK(const QString& pageUrl, QWidget* parent)
    : QWidget(parent), pageUrl_(pageUrl) {
  setObjectName(QStringLiteral("KestrovaIE_ZK"));
  // The minimum equals the size the skin coordinates are drawn for, so the layout has to move the
  // bars only outward from their skin places.
  setMinimumSize(kWidth, kHeight);
  resize(kWidth, kHeight);
  buildControls();
  ActiveFormCreate();
}

TKestrovaIE_ZK::~TKestrovaIE_ZK() {
  // Runs while the controls still exist: QWidget deletes its child widgets only after this body
  // has finished.
  FreeAllResources();
}

TSkinImage* TKestrovaIE_ZK::image(const QString& name, int tag, const QRect& geometry,
                                  const QString& hint) {
  return new TSkinImage(this, name, tag, geometry, hint);
}

void TKestrovaIE_ZK::buildControls() {
  im_FaceImage = image(QStringLiteral("im_FaceImage"), 0, QRect(0, 0, kWidth, kHeight));
  im_FaceImage->setPicture(skin::loadBitmapResource(QStringLiteral("FaceImage")));

  im_SystemSet =
      image(QStringLiteral("im_SystemSet"), 1, {79, 589, 45, 44}, QStringLiteral("系统设置"));
  im_Replay = image(QStringLiteral("im_Replay"), 3, {188, 589, 45, 44}, QStringLiteral("回放"));
  im_PreviewAudio =
      image(QStringLiteral("im_PreviewAudio"), 4, {289, 589, 45, 44}, QStringLiteral("监听"));
  im_OtherFunction =
      image(QStringLiteral("im_OtherFunction"), 7, {401, 589, 45, 44}, QStringLiteral("其它功能"));
  im_PreviewBar = image(QStringLiteral("im_PreviewBar"), 1, {773, 71, 121, 25});
  im_PreviewBar->setPicture(skin::loadBitmapResource(QStringLiteral("PreviewBar")));
  im_PreviewParaBar = image(QStringLiteral("im_PreviewParaBar"), 1, {773, 337, 121, 25});
  im_PreviewParaBar->setPicture(skin::loadBitmapResource(QStringLiteral("PreviewParaBar")));
  im_OpenAll = image(QStringLiteral("im_OpenAll"), 11, {798, 314, 25, 17});
  im_CloseAll = image(QStringLiteral("im_CloseAll"), 12, {845, 314, 24, 19});

  // Index i ties together the hint, top, knob, track and name of one colour, so these arrays must
  // keep the same order. For i = 1 the im_Contrast knob stands at y 206, its track at 209 and its
  // label at 191. The track's left edge 776 and width 93 equal kTrackLeft and kTrackLength in
  // host/colour_knob.h and have to change with them.
  const QString knobHints[] = {QStringLiteral("亮度"), QStringLiteral("对比度"),
                               QStringLiteral("饱和度"), QStringLiteral("色调")};
  const int knobTops[] = {161, 206, 248, 296};
  TSkinImage** knobs[] = {&im_Bright, &im_Contrast, &im_Saturation, &im_Hue};
  TSkinImage** tracks[] = {&im_BrightBar, &im_ContrastBar, &im_SaturationBar, &im_HueBar};
  const QString knobNames[] = {QStringLiteral("Bright"), QStringLiteral("Contrast"),
                               QStringLiteral("Saturation"), QStringLiteral("Hue")};
  for (int i = 0; i < 4; ++i) {
    *tracks[i] = image(QStringLiteral("im_%1Bar").arg(knobNames[i]), 0,
                       {776, knobTops[i] + 3, 93, 5}, knobHints[i]);
    (*tracks[i])->setPicture(skin::loadBitmapResource(QStringLiteral("ColorTrack")));
    (*tracks[i])->setEnabled(false);
    *knobs[i] = image(QStringLiteral("im_%1").arg(knobNames[i]), 10, {773, knobTops[i], 8, 12},
                      knobHints[i]);
    // The colour's whole name above its track.
    auto* name =
        ui::named<QLabel>(QStringLiteral("lb_%1Name").arg(knobNames[i]), knobHints[i], this);
    name->setGeometry(776, knobTops[i] - 15, 93, 14);
    name->setStyleSheet(QStringLiteral("color: #56a0dc; font-size: 11px;"));
    lb_ColourNames[static_cast<std::size_t>(i)] = name;
  }
  im_DefaultColor = image(QStringLiteral("im_DefaultColor"), 14, {770, 337, 24, 19});
  im_CopyColorToAll = image(QStringLiteral("im_CopyColorToAll"), 15, {806, 337, 45, 25});
  im_SaveColor = image(QStringLiteral("im_SaveColor"), 13, {860, 337, 25, 17});
  im_PreviewParaSign = image(QStringLiteral("im_PreviewParaSign"), 0, {875, 152, 21, 165});
  im_PreviewParaSign->setPicture(skin::loadBitmapResource(QStringLiteral("PreviewParaSign")));

  im_YTCover = image(QStringLiteral("im_YTCover"), 0, {769, 368, 127, 277});
  im_YTCover->setPicture(skin::loadBitmapResource(QStringLiteral("YTCover")));
  im_YTUnconver =
      image(QStringLiteral("im_YTUnconver"), 0, {810, 383, 39, 117}, QStringLiteral("点击拉开"));
  im_YTUnconver->setPicture(skin::loadBitmapResource(QStringLiteral("YTUnconver")));
  im_YTRecover =
      image(QStringLiteral("im_YTRecover"), 0, {810, 612, 39, 37}, QStringLiteral("点击合上"));
  im_YTRecover->setPicture(skin::loadBitmapResource(QStringLiteral("YTRecover")));

  auto label = [this](const QString& name, const QRect& geometry) {
    auto* l = ui::named<QLabel>(name, this);
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: #dce6f0; font-size: 11px;"));
    return l;
  };
  lb_Time = label(QStringLiteral("lb_Time"), {557, 573, 116, 13});
  lb_Week = label(QStringLiteral("lb_Week"), {675, 573, 58, 13});
  // Left of the clock well, between the grid and the tool bar.
  lb_Status = label(QStringLiteral("lb_Status"), {14, 573, 534, 14});
  lb_Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // showStatus restarts this one timer, so a message stays 15 seconds from its own arrival and is
  // not cut short by the timer of the message before it.
  statusClear_.setSingleShot(true);
  statusClear_.setInterval(15000);
  connect(&statusClear_, &QTimer::timeout, lb_Status, &QLabel::clear);

  // The colour page starts hidden; open all and close all appear with the preview page.
  for (QWidget* w : std::initializer_list<QWidget*>{
           im_Bright, im_Contrast, im_Saturation, im_Hue, im_BrightBar, im_ContrastBar,
           im_SaturationBar, im_HueBar, im_DefaultColor, im_CopyColorToAll, im_SaveColor,
           im_PreviewParaSign, im_OpenAll, im_CloseAll}) {
    w->hide();
  }
  for (QLabel* name : lb_ColourNames) name->hide();

  pm_OtherFunction = ui::named<QMenu>("pm_OtherFunction", this);
  auto item = [](QMenu* menu, const QString& name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    a->setEnabled(false);  // each command is enabled when the window it opens exists
    return a;
  };
  // N13 and N_ElectronMap stay disabled in this function: each shows a form held in a global
  // pointer, which may not be there yet. The items enabled below either build their dialog on the
  // click or check the pointer first.
  N13 = item(pm_OtherFunction, QStringLiteral("N13"), QStringLiteral("聊天室"));
  connect(N13, &QAction::triggered, this, &TKestrovaIE_ZK::N13Click);
  QMenu* disk = pm_OtherFunction->addMenu(QStringLiteral("磁盘空间状况"));
  disk->setObjectName(QStringLiteral("N14"));
  N15 = item(disk, QStringLiteral("N15"), QStringLiteral("本地"));
  N15->setEnabled(true);
  connect(N15, &QAction::triggered, this, &TKestrovaIE_ZK::N15Click);
  QAction* remoteDisk = item(disk, QStringLiteral("N16"), QStringLiteral("远程"));
  remoteDisk->setEnabled(true);
  connect(remoteDisk, &QAction::triggered, this, &TKestrovaIE_ZK::N16Click);
  QAction* localReplay =
      item(pm_OtherFunction, QStringLiteral("N_LocalReplay"), QStringLiteral("本地录像回放"));
  localReplay->setEnabled(true);
  // The player lives on the stack and exec returns only when it is closed, so it is gone by the
  // end of the click. The globals are read at that moment, not when the menu is built.
  connect(localReplay, &QAction::triggered, this, [this] {
    playback::TLocalReplayForm player(gWorkLog, gDiskManager, this);
    player.exec();
  });
  QAction* remoteCtrl = item(pm_OtherFunction, QStringLiteral("N21"), QStringLiteral("远程控制"));
  remoteCtrl->setEnabled(true);
  connect(remoteCtrl, &QAction::triggered, this, &TKestrovaIE_ZK::N21Click);
  QAction* alarmSet =
      item(pm_OtherFunction, QStringLiteral("N_AlarmSet"), QStringLiteral("报警设置"));
  alarmSet->setEnabled(true);
  connect(alarmSet, &QAction::triggered, this, &TKestrovaIE_ZK::AlarmSetClick);
  N_ElectronMap =
      item(pm_OtherFunction, QStringLiteral("N_ElectronMap"), QStringLiteral("电子地图"));
  connect(N_ElectronMap, &QAction::triggered, this, &TKestrovaIE_ZK::ElectronMapClick);
  QAction* sendFile =
      item(pm_OtherFunction, QStringLiteral("N22"), QStringLiteral("发送/接收文件"));
  sendFile->setEnabled(true);
  connect(sendFile, &QAction::triggered, this, [] {
    if (gSendAndReceiveFileForm != nullptr) gSendAndReceiveFileForm->OpenToSend();
  });
  pm_OtherFunction->addSeparator();
  QMenu* log = pm_OtherFunction->addMenu(QStringLiteral("日志管理"));
  log->setObjectName(QStringLiteral("N25"));
  QAction* localLog = item(log, QStringLiteral("N26"), QStringLiteral("本地"));
  localLog->setEnabled(true);
  connect(localLog, &QAction::triggered, this, &TKestrovaIE_ZK::N26Click);
  QAction* remoteLog = item(log, QStringLiteral("N27"), QStringLiteral("远程"));
  remoteLog->setEnabled(true);
  connect(remoteLog, &QAction::triggered, this, &TKestrovaIE_ZK::N27Click);

  // The pressed look is bound to the four lower tool bar images and the four knobs.
  for (TSkinImage* img : {im_SystemSet, im_Replay, im_PreviewAudio, im_OtherFunction, im_Bright,
                          im_Contrast, im_Saturation, im_Hue}) {
    // img is captured by value because one handler serves all eight images and tells them apart by
    // the tag of the image it is given.
    connect(img, &TSkinImage::mousePressed, this,
            [this, img](QMouseEvent* e) { im_SystemSetMouseDown(img, e); });
    connect(img, &TSkinImage::mouseReleased, this,
            [this, img](QMouseEvent* e) { im_SystemSetMouseUp(img, e); });
  }
  for (TSkinImage* knob : {im_Bright, im_Contrast, im_Saturation, im_Hue}) {
    connect(knob, &TSkinImage::mouseMoved, this,
            [this, knob](QMouseEvent* e) { im_BrightMouseMove(knob, e); });
  }
  // im_OtherFunction has no clicked handler here: its menu opens on the mouse release, in
  // im_SystemSetMouseUp.
  connect(im_SystemSet, &TSkinImage::clicked, this, &TKestrovaIE_ZK::N2Click);
  connect(im_PreviewAudio, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_PreviewAudioClick);
  connect(im_Replay, &TSkinImage::clicked, this, &TKestrovaIE_ZK::N4Click);
  connect(im_OpenAll, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_OpenAllClick);
  connect(im_CloseAll, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_CloseAllClick);
  connect(im_DefaultColor, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_DefaultColorClick);
  connect(im_CopyColorToAll, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_CopyColorToAllClick);
  connect(im_SaveColor, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_SaveColorClick);
  connect(im_YTUnconver, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_YTUnconverClick);
  connect(im_YTRecover, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_YTRecoverClick);
  connect(im_PreviewBar, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_PreviewBarClick);
  connect(im_PreviewParaBar, &TSkinImage::clicked, this, &TKestrovaIE_ZK::im_PreviewParaBarClick);

  CurrentTimeTimer = ui::named<QTimer>("CurrentTimeTimer", this);
  CurrentTimeTimer->setInterval(1000);
  connect(CurrentTimeTimer, &QTimer::timeout, this, &TKestrovaIE_ZK::CurrentTimeTimerTimer);
  CurrentTimeTimer->start();

  FullScreenKey = ui::named<QShortcut>("FullScreenKey", QKeySequence(Qt::Key_F11), this);
  // gPreview is read when the key is pressed, not when the shortcut is wired, so the key does
  // nothing without a grid and works with one made later. The same holds for the other shortcuts
  // below.
  connect(FullScreenKey, &QShortcut::activated, this, [] {
    if (gPreview != nullptr) gPreview->ToggleFullArea();
  });
  // The page tour: F9 starts and stops it, PageDown and PageUp step a page by hand.
  const std::pair<Qt::Key, void (*)()> tourKeys[] = {
      {Qt::Key_F9,
       [] {
         if (gPreview == nullptr) return;
         if (gPreview->Tour->Running()) {
           gPreview->Tour->Stop();
         } else {
           gPreview->Tour->Start();
         }
       }},
      {Qt::Key_PageDown,
       [] {
         if (gPreview != nullptr) gPreview->Tour->Next();
       }},
      {Qt::Key_PageUp,
       [] {
         if (gPreview != nullptr) gPreview->Tour->Previous();
       }},
  };
  // The table holds plain function pointers, so its lambdas must stay free of captures. Passing
  // the form as context drops the connection when the form goes away.
  for (const auto& [key, act] : tourKeys) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    connect(shortcut, &QShortcut::activated, this, act);
  }
  LeaveFullScreenKey =
      ui::named<QShortcut>("LeaveFullScreenKey", QKeySequence(Qt::Key_Escape), this);
  // Enabled only by showWindowFullScreen, so that in the normal window Escape is not taken by a
  // shortcut that would have nothing to do.
  LeaveFullScreenKey->setEnabled(false);
  connect(LeaveFullScreenKey, &QShortcut::activated, this, [] {
    if (gPreview != nullptr && gPreview->InFullArea()) gPreview->ToggleFullArea();
  });

  // Which bar each control belongs to, by where the skin puts it at the default size.
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // The face image covers the whole form; relayout resizes it instead of moving it, so it
    // belongs to neither bar.
    if (w == im_FaceImage) continue;
    // The side bar is tested first, so a control in the lower right corner, such as im_YTRecover
    // at (810, 612), moves sideways only, while lb_Time at (557, 573) moves down with the bottom
    // bar. This must run before anything has been moved, since the limits 769 and 571 are skin
    // coordinates.
    if (w->x() >= 769) {
      sideBar_.emplace_back(w);
    } else if (w->y() >= 571) {
      bottomBar_.emplace_back(w);
    }
  }
}

void TKestrovaIE_ZK::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  relayout();
}

// Moves the bars by the difference between the new shift and the one already applied, so repeated
// calls do not add up: when the form goes from 40 to 100 pixels wider than kWidth, the side bar
// moves by 60. Each bar changes in one direction only, which keeps the y that the page bars set on
// im_PreviewParaBar.
void TKestrovaIE_ZK::relayout() {
  const QPoint shift(std::max(0, width() - kWidth), std::max(0, height() - kHeight));
  if (shift != barShift_) {
    const QPoint by = shift - barShift_;
    for (QWidget* w : sideBar_) {
      if (w != nullptr) w->move(w->x() + by.x(), w->y());
    }
    for (QWidget* w : bottomBar_) {
      if (w != nullptr) w->move(w->x(), w->y() + by.y());
    }
    barShift_ = shift;
    im_FaceImage->setGeometry(rect());
    im_FaceImage->setPicture(skin::facePicture(size()));
  }
  const settings::TRect normal = normalAreaFor(shift);
  if (gridNotice_ != nullptr) {
    gridNotice_->setGeometry(normal.Left, normal.Top, normal.Right - normal.Left,
                             normal.Bottom - normal.Top);
  }
  // Done even when the shift has not changed, because wireGrid calls this for a grid that has been
  // given no areas yet.
  if (gPreview != nullptr) gPreview->SetAreas(normal, {0, 0, width(), height()}, shift.x());
  placeHiddenPopUps();
}

void TKestrovaIE_ZK::placeHiddenPopUps() {
  // A window is put in place while hidden: once shown, the window system may already have
  // chosen its own place. A shown one that is still where it was put follows the form.
  for (const QPointer<QWidget>& popUp : popUps_) {
    // popUps_ holds QPointers, which turn null when a form is destroyed elsewhere; the entry
    // itself stays in the list.
    if (popUp.isNull()) continue;
    // One the operator moved stays where he put it.
    if (!popUp->isVisible() || popUp->pos() == popUp->property("placedAt").toPoint()) {
      placePopUp(popUp);
    }
  }
}

// Ties the form to the pad, the grid and the pop-ups, so these have to exist before the call.
// Without a grid it stops after the pad, and the pop-ups are not registered either.
void TKestrovaIE_ZK::wireGrid() {
  // The pan/tilt pad under its cover belongs to the side bar too.
  if (gYunTai != nullptr) {
    std::vector<QWidget*> pad{gYunTai->Pad};
    pad.insert(pad.end(), gYunTai->Buttons.begin(), gYunTai->Buttons.end());
    for (QWidget* w : pad) {
      if (w == nullptr) continue;
      // The pad is expected at its skin place and has to catch up with the shift already applied,
      // since relayout adds only later differences. On a form grown by 60 pixels it moves 60 to
      // the right here; a second call on the same pad would move it again.
      w->move(w->x() + barShift_.x(), w->y());
      sideBar_.emplace_back(w);
    }
  }
  if (gPreview == nullptr) return;
  gPreview->onFullArea = [this](bool full) { showWindowFullScreen(full); };
  gPreview->onNotice = [this](const QString& text) { showStatus(text); };
  TPageTour* tour = gPreview->Tour;
  // Asked anew at each call, so the answer follows the alarm list as it opens and closes; without
  // that form the answer is false.
  tour->holdWhile = [] {
    return gRemoteAlarmUpViewForm != nullptr && gRemoteAlarmUpViewForm->isVisible();
  };
  // page counts from 0, so page 0 of 4 reads as 1/4. The dwell time is added only while the tour
  // runs; a page stepped by hand with the tour stopped shows the numbers alone.
  tour->onPage = [this, tour](int page, int pages) {
    showStatus(QStringLiteral("第 %1/%2 页%3")
                   .arg(page + 1)
                   .arg(pages)
                   .arg(tour->Running()
                            ? QStringLiteral("（轮巡，每页 %1 秒）").arg(tour->DwellSeconds())
                            : QString()));
  };
  tour->onRunningChanged = [this, tour](bool running) {
    showStatus(running ? QStringLiteral("轮巡开始，每页 %1 秒").arg(tour->DwellSeconds())
                       : QStringLiteral("轮巡停止"));
  };
  // Loaded after the callbacks are set, so that anything the tour reports while loading finds them
  // in place.
  tour->Load();
  for (QWidget* popUp :
       std::initializer_list<QWidget*>{gNetChatForm, gRemoteAlarmUpViewForm, gElectronMapForm}) {
    if (popUp == nullptr) continue;
    // The filter brings the pop-up's show and hide events to eventFilter, which places it and
    // remembers where it was left.
    popUp->installEventFilter(this);
    popUps_.push_back(popUp);
  }
  // The main window's moves change where the pop-ups fit.
  if (window() != this) window()->installEventFilter(this);
  // Gives the newly wired grid its areas and puts the pop-ups just listed in their places, without
  // waiting for a resize.
  relayout();
}

// A valid windowedGeometry_ doubles as the sign that the window was taken to full screen here. A
// repeated call with true therefore does nothing, where it would otherwise save the full-screen
// rectangle as the one to return to; a call with false and nothing saved is ignored too.
void TKestrovaIE_ZK::showWindowFullScreen(bool full) {
  LeaveFullScreenKey->setEnabled(full);
  QWidget* w = window();
  if (!w->isVisible()) return;
  // Kept here: resizing a window (below) clears its full-screen state on some systems.
  if (full && !windowedGeometry_.isValid()) {
    windowedGeometry_ = w->geometry();
    w->showFullScreen();
    // Without a window manager nobody else makes the window cover the screen.
    if (w->screen() != nullptr) w->setGeometry(w->screen()->geometry());
  } else if (!full && windowedGeometry_.isValid()) {
    // The window goes back to its normal state first, so that the saved rectangle applies to that
    // state. Clearing the rectangle afterwards lets the next full-screen call save a new one.
    w->showNormal();
    w->setGeometry(windowedGeometry_);
    windowedGeometry_ = QRect();
  }
}

void TKestrovaIE_ZK::showStatus(const QString& text) {
  lb_Status->setText(text);
  // A text longer than the label's 534 pixels is cut off, and the tooltip shows it whole. The
  // timer clears only the label's text, so the tooltip keeps the last message.
  lb_Status->setToolTip(text);
  statusClear_.start();
}

QString TKestrovaIE_ZK::statusText() const {
  return lb_Status->text();
}

QPoint TKestrovaIE_ZK::popUpPlace(const QWidget* popUp) const {
  // A place the operator chose wins over the computed one, wherever the main window is now. It is
  // looked up by objectName, so each pop-up needs a name of its own.
  if (const auto kept = popUpPlaces_.find(popUp->objectName()); kept != popUpPlaces_.end()) {
    return kept->second;
  }
  const QWidget* main = window();
  const QScreen* screen = main->screen();
  // With no screen the rectangle stays invalid, and the overlap step below is then skipped.
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  // The left edge moves with the bar while the width stays the same: on a form 100 pixels wider
  // than kWidth the bar starts at 869 and is still kWidth - 769 wide.
  const QRect sideBar(mapToGlobal(QPoint(769 + barShift_.x(), 0)),
                      QSize(width() - 769 - barShift_.x(), height()));
  const QSize size = popUp->frameGeometry().size();
  QPoint at = pop_up_place::besideMainWindow(main->frameGeometry(), available, size, sideBar);
  // Two pop-ups that fall on the same place (the alarm list and the map at an alarm): the
  // second goes to the bottom of the screen.
  for (const QPointer<QWidget>& other : popUps_) {
    if (other.isNull() || other == popUp || !other->isVisible()) continue;
    if (other->frameGeometry().intersects(QRect(at, size)) && available.isValid()) {
      // QRect::bottom() is the last row inside, hence the + 1: for a screen area with rows 0 to
      // 1079 and a pop-up 300 high, y becomes 780. A pop-up taller than the area starts at its
      // top, which keeps the title bar within reach. Only y changes, and the new place is not
      // tested against the other pop-ups.
      at.setY(std::max(available.top(), available.bottom() + 1 - size.height()));
      break;
    }
  }
  return at;
}

void TKestrovaIE_ZK::placePopUp(QWidget* popUp) {
  popUp->move(popUpPlace(popUp));
  // The position is read back after the move, so later comparisons use what the widget itself
  // reports. Any difference from placedAt is then taken as a move by the operator.
  popUp->setProperty("placedAt", popUp->pos());
}

bool TKestrovaIE_ZK::eventFilter(QObject* watched, QEvent* e) {
  // Pop-ups of other subsystems are placed as they are shown (before their window appears)
  // and, when hidden, leave behind where the operator moved them.
  if (watched == window() && e->type() == QEvent::Move) {
    placeHiddenPopUps();
    return QWidget::eventFilter(watched, e);
  }
  auto* popUp = qobject_cast<QWidget*>(watched);
  // Placed again as it is shown, before its window appears: another pop-up may have been
  // shown meanwhile.
  if (popUp != nullptr && popUp->isWindow() && e->type() == QEvent::Show &&
      popUp->pos() == popUp->property("placedAt").toPoint()) {
    placePopUp(popUp);
  }
  if (popUp != nullptr && popUp->isWindow() && e->type() == QEvent::Hide) {
    if (popUp->pos() != popUp->property("placedAt").toPoint()) {
      // Storing the place before placePopUp matters: popUpPlace then finds it and placedAt is set
      // to it, so the next show sees an unmoved pop-up and opens it where the operator left it.
      popUpPlaces_[popUp->objectName()] = popUp->pos();
    }
    placePopUp(popUp);
  }
  // Events are only watched here; the base class answers, so the pop-up still handles its own show
  // and hide.
  return QWidget::eventFilter(watched, e);
}

// Index i holds the resource numbered i + 1, so pair 3 is Function_Up_4 and Function_Down_4. The
// pair numbers in the table below equal the tags given in buildControls and must stay equal,
// because press and release pick the picture by tag; otherwise the first click would leave a
// button with another one's picture.
void TKestrovaIE_ZK::loadPicturePairs() {
  for (int i = 0; i < 16; ++i) {
    upPictures_[static_cast<size_t>(i)] =
        skin::loadBitmapResource(QStringLiteral("Function_Up_%1").arg(i + 1));
    downPictures_[static_cast<size_t>(i)] =
        skin::loadBitmapResource(QStringLiteral("Function_Down_%1").arg(i + 1));
  }
  const std::pair<TSkinImage*, int> initial[] = {
      {im_SystemSet, 1},      {im_Replay, 3},    {im_PreviewAudio, 4}, {im_OtherFunction, 7},
      {im_Saturation, 10},    {im_Bright, 10},   {im_Hue, 10},         {im_Contrast, 10},
      {im_OpenAll, 11},       {im_CloseAll, 12}, {im_SaveColor, 13},   {im_DefaultColor, 14},
      {im_CopyColorToAll, 15}};
  for (const auto& [img, pair] : initial) img->setPicture(upPictures_[static_cast<size_t>(pair)]);
}

void TKestrovaIE_ZK::im_SystemSetMouseDown(TSkinImage* image, QMouseEvent* e) {
  // Taken before the tag test, so the press point is recorded even for images whose picture stays
  // the same.
  FPressPoint = e->globalPosition().toPoint();
  const int tag = image->tag();
  // Of the images wired to this handler the exclusion touches im_PreviewAudio, tag 4: neither
  // press nor release changes its picture. The range test after it protects the 16-entry array
  // from other tags.
  if (tag == 2 || tag == 4 || tag == 6 || tag == 8) return;
  if (tag >= 0 && tag < 16) image->setPicture(downPictures_[static_cast<size_t>(tag)]);
}

void TKestrovaIE_ZK::im_SystemSetMouseUp(TSkinImage* image, QMouseEvent* e) {
  const int tag = image->tag();
  if (tag == 2 || tag == 4 || tag == 6 || tag == 8) return;
  // popup returns at once, unlike exec, so the next line restores the raised picture while the
  // menu is still open.
  if (tag == 7) pm_OtherFunction->popup(e->globalPosition().toPoint());
  if (tag >= 0 && tag < 16) image->setPicture(upPictures_[static_cast<size_t>(tag)]);
}

// Switches the side bar to the preview page: the colour controls go, and the grid's indicators and
// the open all and close all buttons come back. im_PreviewParaBar drops to y 337, its place in
// buildControls; its x is left alone because relayout may have moved it.
void TKestrovaIE_ZK::im_PreviewBarClick() {
  for (QWidget* w : std::initializer_list<QWidget*>{im_Bright, im_Contrast, im_Saturation, im_Hue,
                                                    im_BrightBar, im_ContrastBar, im_SaturationBar,
                                                    im_HueBar, im_PreviewParaSign, im_DefaultColor,
                                                    im_CopyColorToAll, im_SaveColor}) {
    w->hide();
  }
  for (QLabel* name : lb_ColourNames) name->hide();
  im_PreviewParaBar->move(im_PreviewParaBar->x(), 337);
  im_OpenAll->show();
  im_CloseAll->show();
  if (gPreview != nullptr) gPreview->ShowIndicators();
  im_PreviewBar->raise();
  im_PreviewParaBar->raise();
}

void TKestrovaIE_ZK::im_PreviewParaBarClick() {
  if (gPreview != nullptr) gPreview->HideIndicators();
  im_OpenAll->hide();
  im_CloseAll->hide();
  // 96 is the top of im_PreviewBar, 71, plus its height, 25, so the two bars sit directly one
  // under the other and leave the space below to the colour controls.
  im_PreviewParaBar->move(im_PreviewParaBar->x(), 96);
  // The order of this list counts: raise puts each control above those before it, so the tracks
  // come first and the knobs end up on top of them.
  for (QWidget* w : std::initializer_list<QWidget*>{
           im_BrightBar, im_ContrastBar, im_SaturationBar, im_HueBar, im_Bright, im_Contrast,
           im_Saturation, im_Hue, im_PreviewParaSign, im_DefaultColor, im_CopyColorToAll,
           im_SaveColor}) {
    w->show();
    w->raise();
  }
  for (QLabel* name : lb_ColourNames) {
    name->show();
    name->raise();
  }
  // Raised last, so that no control of the page just shown covers the two bars that switch pages.
  im_PreviewBar->raise();
  im_PreviewParaBar->raise();
}

void TKestrovaIE_ZK::CurrentTimeTimerTimer() {
  // One reading of the clock serves both labels, so the date and the weekday cannot disagree
  // around midnight.
  const QDateTime now = QDateTime::currentDateTime();
  lb_Time->setText(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  static const QString kDays[] = {QStringLiteral("星期日"), QStringLiteral("星期一"),
                                  QStringLiteral("星期二"), QStringLiteral("星期三"),
                                  QStringLiteral("星期四"), QStringLiteral("星期五"),
                                  QStringLiteral("星期六")};
  lb_Week->setText(kDays[now.date().dayOfWeek() % 7]);  // Qt counts Monday 1 .. Sunday 7
}

void TKestrovaIE_ZK::N13Click() {
  if (gNetChatForm == nullptr) return;
  gNetChatForm->show();  // placed by the event filter
  // The chat window is not modal and may already be open behind others; show alone would not bring
  // it forward.
  gNetChatForm->raise();
  gNetChatForm->activateWindow();
}

void TKestrovaIE_ZK::N15Click() {
  // Written before the dialog opens, because exec returns only after it has been closed.
  appendWorkLog(56);
  TDiskViewForm view(this);
  view.exec();
}

void TKestrovaIE_ZK::N26Click() {
  appendWorkLog(34);
  TWorkLogForm viewer(gWorkLog, this);
  viewer.exec();
}

void TKestrovaIE_ZK::N16Click() {
  TRemoteDiskViewForm form(gUDPMessageClient, gNetClientSet, this);
  form.exec();
}

void TKestrovaIE_ZK::N21Click() {
  // Without system information the remote control form gets an empty address.
  const QString localIP =
      gSystemInfo != nullptr ? QString::fromStdString(gSystemInfo->LocalIP) : QString();
  TRemoteCtrlForm form(gUDPMessageClient, gNetClientSet, localIP, this);
  form.exec();
}

void TKestrovaIE_ZK::N27Click() {
  appendWorkLog(34);
  TRemoteWorkLogForm form(gUDPMessageClient, gNetClientSet, this);
  form.exec();
}

void TKestrovaIE_ZK::N4Click() {
  // Entry 28 is written before the player opens and 29 after exec has returned, so the pair
  // encloses the whole replay session.
  appendWorkLog(28);
  playback::TReplayForm player(gDiskManager, this);
  // The player starts on the selected panel's server and the file-service port it announced.
  const TNetClient::SlotServer server = gNetClient != nullptr && gPreview != nullptr
                                            ? gNetClient->ServerOfSlot(gPreview->SelectedPanel)
                                            : TNetClient::SlotServer{};
  // Without a valid server and address the player still opens, but with no server set.
  if (server.Valid && !server.Address.empty()) {
    player.setServer(QString::fromStdString(server.Address),
                     server.Ports.port(settings::TPortSet::TCPRemotePlayServerPortBase),
                     QString::fromStdString(server.UserName),
                     QString::fromStdString(server.Password));
  }
  player.exec();
  appendWorkLog(29);
}

void TKestrovaIE_ZK::AlarmSetClick() {
  if (gAlarmSet == nullptr || gNetClient == nullptr) return;
  QStringList names;
  // Without system information the count is 0, and the form gets an empty list of names.
  const int c = gSystemInfo != nullptr ? gSystemInfo->ChannelCount : 0;
  for (int i = 0; i < c; ++i) {
    names << QString::fromStdString(gNetClient->Slot(i).name());
  }
  // open returns at once, so this form cannot live on the stack like the dialogs run with exec;
  // WA_DeleteOnClose frees it when it is closed.
  auto* form = new TAlarmSettingsForm(gAlarmSet, names, this);
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->open();
}

void TKestrovaIE_ZK::ElectronMapClick() {
  if (gElectronMapForm != nullptr) gElectronMapForm->ShowFromMenu();
}

// Handles the messages other parts post to this window. The type check comes first because the
// static_cast depends on it. A window message counts as handled even when its number is not
// listed, so the base class gets only the other events.
bool TKestrovaIE_ZK::event(QEvent* e) {
  if (e->type() == platform::WindowMessage::eventType()) {
    const auto* m = static_cast<platform::WindowMessage*>(e);
    switch (m->message()) {
      case kDirectoryChanged:
        directoryChanged(m->wParam(), m->lParam());
        break;
      case kPanelSelected:
        // wParam carries the number of the selected panel; the knobs and the enabled commands both
        // follow it.
        placeKnobs(static_cast<int>(m->wParam()));
        enableForPanel(static_cast<int>(m->wParam()));
        break;
      case msg::kBatchRunning:
        batchRunning(m->wParam() != 0);
        break;
      default:
        break;
    }
    return true;
  }
  return QWidget::event(e);
}

QString TKestrovaIE_ZK::gridNotice() const {
  // isHidden tells whether the label itself was hidden, while isVisible would also be false
  // whenever the form is not on screen. The notice can therefore be read before the form is shown.
  return gridNotice_ != nullptr && !gridNotice_->isHidden() ? gridNotice_->text() : QString();
}

// The label is made at the first text that is not empty and then reused; an empty text only hides
// it. It takes its place from barShift_ because relayout adjusts only a label that already exists.
void TKestrovaIE_ZK::showGridNotice(const QString& text) {
  if (gridNotice_ == nullptr) {
    if (text.isEmpty()) return;
    const settings::TRect a = normalAreaFor(barShift_);
    gridNotice_ = ui::named<QLabel>("GridNotice", this);
    gridNotice_->setGeometry(a.Left, a.Top, a.Right - a.Left, a.Bottom - a.Top);
    gridNotice_->setAlignment(Qt::AlignCenter);
    gridNotice_->setStyleSheet(QStringLiteral("color: #d0d0d0; background: transparent;"));
    // The label covers the whole grid area, so mouse events have to pass through it to what lies
    // below.
    gridNotice_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  gridNotice_->setText(text);
  gridNotice_->setVisible(!text.isEmpty());
  // Raised each time, because controls made or raised since the last notice would otherwise cover
  // it.
  if (!text.isEmpty()) gridNotice_->raise();
}
