/*
 * A dialog that lists local recordings and replays several at once in a grid of windows. Refresh()
 * scans the files into files_; list items and windows refer to them by index. playFile() gives a
 * window a feed thread, whose message comes back through event() and, once the stream is open,
 * reaches streamOpened(). From then on the timer's tick() moves the time lines. stopWindow() is
 * the one way back to idle, and it runs before a window is reused, before files_ is replaced and
 * when the dialog closes.
 */
#include "playback/local_replay_form.h"

#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/drives.h"
#include "platform/messages.h"
#include "platform/player/play_sdk.h"
#include "playback/clip_export_form.h"
#include "playback/local_file_feed.h"
#include "playback/local_time_line.h"
#include "storage/disk_manager.h"
#include "view/video_surface.h"

namespace playback {
namespace {

// Holds an index into files_ on the file items. Day and channel items have no value here, which is
// how the handlers tell them apart.
constexpr int kFileRole = Qt::UserRole;
constexpr int kTickMs = 250;

QString clock(const QDateTime& t) {
  return t.toString(QStringLiteral("HH:mm:ss"));
}

// The smallest side whose square holds the count: 4 gives 2, 5 gives 3, 16 gives 4.
int gridSide(int count) {
  int side = 1;
  while (side * side < count) ++side;
  return side;
}

}  // namespace

// The controls must exist before Refresh() and layoutWindows(), which use the list, status label
// and cells. A null log or disk manager is accepted: Refresh() then scans without events, and
// CaptureClick() does nothing.
TLocalReplayForm::TLocalReplayForm(TWorkLog* log, TDiskManager* disks, QWidget* parent)
    : QDialog(parent), log_(log), disks_(disks) {
  setObjectName(QStringLiteral("LocalReplayForm"));
  setWindowTitle(QStringLiteral("本地录像回放"));
  buildControls();
  resize(1100, 700);
  Refresh();
  layoutWindows(1);
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &TLocalReplayForm::tick);
  timer_->start(kTickMs);
}

// Joins the feed threads and closes their streams while the surfaces they draw on still exist; the
// base class deletes the child widgets later.
TLocalReplayForm::~TLocalReplayForm() {
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
}

void TLocalReplayForm::buildControls() {
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  top->addLayout(left, 3);
  area_ = new QWidget(this);
  area_->setObjectName(QStringLiteral("Panel_Replay"));
  area_->setMinimumSize(480, 360);
  grid_ = new QGridLayout(area_);
  grid_->setSpacing(2);
  grid_->setContentsMargins(0, 0, 0, 0);
  // The cells are built once and start hidden; layoutWindows() later places and shows as many as
  // are needed.
  for (int w = 0; w < kWindows; ++w) {
    Window& win = windows_[static_cast<std::size_t>(w)];
    win.cell = new QWidget(area_);
    auto* v = new QVBoxLayout(win.cell);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(1);
    win.surface = new view::VideoSurface(win.cell);
    win.surface->setObjectName(QStringLiteral("PlayWindow%1").arg(w));
    // Lets eventFilter() see mouse presses on the surface, which select the window.
    win.surface->installEventFilter(this);
    win.line = new TLocalTimeLine(win.cell);
    win.line->setObjectName(QStringLiteral("TimeLine%1").arg(w));
    win.line->onSeek = [this, w](double share) { seek(w, share); };
    v->addWidget(win.surface, 1);
    v->addWidget(win.line);
    win.cell->hide();
  }
  left->addWidget(area_, 1);

  auto* tools = new QHBoxLayout;
  auto button = [&](const char* name, const QString& text, void (TLocalReplayForm::*slot)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    // Return in the list plays the file there; no button may take it as the dialog's default.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    tools->addWidget(b);
    return b;
  };
  button("bt_Play", QStringLiteral("播放"), &TLocalReplayForm::PlayClick);
  button("bt_Pause", QStringLiteral("暂停"), &TLocalReplayForm::PauseClick);
  button("bt_Step", QStringLiteral("单帧"), &TLocalReplayForm::StepForwardClick);
  button("bt_Slow", QStringLiteral("慢放"), &TLocalReplayForm::SlowClick);
  button("bt_Fast", QStringLiteral("快放"), &TLocalReplayForm::FastClick);
  button("bt_Capture", QStringLiteral("抓图"), &TLocalReplayForm::CaptureClick);
  button("bt_StopAll", QStringLiteral("全部停止"), &TLocalReplayForm::StopAllClick);
  button("bt_Export", QStringLiteral("导出片段"), &TLocalReplayForm::ExportClick);
  left->addLayout(tools);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("lb_Status"));
  left->addWidget(status_);

  auto* right = new QVBoxLayout;
  top->addLayout(right, 1);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("tv_Files"));
  list_->setHeaderLabels({QStringLiteral("日期 / 通道 / 时间"), QStringLiteral("报警")});
  list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  list_->setMinimumWidth(260);
  // Plays one file in window 0 after stopping the others. Day and channel items carry no file
  // index and are ignored.
  connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const QVariant f = item->data(0, kFileRole);
    if (!f.isValid()) return;
    StopAllClick();
    playFile(0, f.toInt());
  });
  right->addWidget(list_, 1);
  auto* refresh = new QPushButton(QStringLiteral("刷新"), this);
  refresh->setObjectName(QStringLiteral("bt_Refresh"));
  refresh->setAutoDefault(false);
  connect(refresh, &QPushButton::clicked, this, &TLocalReplayForm::Refresh);
  right->addWidget(refresh);
  // The list first, then the commands in the order they are read.
  QWidget* previous = list_;
  for (const char* name : {"bt_Refresh", "bt_Play", "bt_Pause", "bt_Step", "bt_Slow", "bt_Fast",
                           "bt_Capture", "bt_StopAll", "bt_Export"}) {
    // Looks the buttons up by object name, so a renamed button must be renamed in this list too;
    // its order is the tab order.
    QWidget* next = findChild<QWidget*>(QString::fromLatin1(name));
    setTabOrder(previous, next);
    previous = next;
  }
  list_->setFocus();
}

void TLocalReplayForm::Refresh() {
  // The windows hold indexes into files_, which would point at other files, or past the end, once
  // the list is replaced.
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
  files_ = scanLocalRecordings(log_ != nullptr ? readRecordingEvents(*log_)
                                               : std::vector<LocalLogEvent>{});
  fillList();
}

// Builds the day, channel and file levels in one pass. This works because files_ is sorted by day
// and slot: a new parent is needed just when the text differs from the last one.
void TLocalReplayForm::fillList() {
  list_->clear();
  QTreeWidgetItem* day = nullptr;
  QTreeWidgetItem* channel = nullptr;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const LocalRecording& r = files_[i];
    const QString dayText = r.day.toString(QStringLiteral("yyyy-MM-dd"));
    if (day == nullptr || day->text(0) != dayText) {
      day = new QTreeWidgetItem(list_, {dayText});
      // Without this reset, channel 1 of a new day would be hung under the day before when that
      // day ended with channel 1.
      channel = nullptr;
    }
    const QString channelText = QStringLiteral("通道 %1").arg(r.slot + 1);
    if (channel == nullptr || channel->text(0) != channelText) {
      channel = new QTreeWidgetItem(day, {channelText});
    }
    auto* item = new QTreeWidgetItem(
        channel, {QStringLiteral("%1 - %2 %3 (%4:)")
                      .arg(clock(r.start), clock(r.end),
                           r.kind == 1 ? QStringLiteral("报警录像") : QStringLiteral("录像"))
                      .arg(r.dosPath.left(1)),
                  r.alarms.empty() ? QString() : QString::number(r.alarms.size())});
    item->setData(0, kFileRole, static_cast<int>(i));
    item->setToolTip(0, QString::fromStdString(TDiskManager::DisplayName(r.dosPath.toStdString())));
    item->setCheckState(0, Qt::Unchecked);
    // Return plays the first file straight away.
    if (list_->currentItem() == nullptr) list_->setCurrentItem(item);
  }
  list_->expandAll();
  status_->setText(QStringLiteral("共 %1 个录像文件").arg(files_.size()));
}

// Rounds the count up to a full grid of 1, 4, 9 or 16. Five files get 9 cells with side 3, and
// window 5 lands in row 1, column 2.
void TLocalReplayForm::layoutWindows(int count) {
  laidOut_ = count <= 1 ? 1 : count <= 4 ? 4 : count <= 9 ? 9 : 16;
  const int side = gridSide(laidOut_);
  for (int w = 0; w < kWindows; ++w) {
    QWidget* cell = windows_[static_cast<std::size_t>(w)].cell;
    // Cells are taken out of the grid first, because a changed side gives the same window another
    // row and column.
    grid_->removeWidget(cell);
    if (w < laidOut_) {
      grid_->addWidget(cell, w / side, w % side);
      cell->show();
    } else {
      cell->hide();
    }
  }
  // The selection must not stay on a hidden window, as the play buttons act on it.
  if (selected_ >= laidOut_) selectWindow(0);
}

void TLocalReplayForm::selectWindow(int window) {
  if (window < 0 || window >= kWindows) return;
  selected_ = window;
  for (int w = 0; w < kWindows; ++w) {
    windows_[static_cast<std::size_t>(w)].cell->setStyleSheet(
        w == window ? QStringLiteral("background:#c03030;") : QString());
  }
  tick();
}

PlayWindowControl TLocalReplayForm::selectedControl() {
  Window& s = sel();
  return {s.port, s.surface->handle(), s.state, s.speed};
}

// If the selected window can resume, that takes precedence and the list is not looked at.
// Otherwise the ticked files play, or the current item when none is ticked, in list order from
// window 0 on.
void TLocalReplayForm::PlayClick() {
  if (canResume(selectedControl())) {
    resumePlay(selectedControl());
    tick();
    return;
  }
  std::vector<int> chosen;
  for (QTreeWidgetItemIterator it(list_); *it; ++it) {
    if ((*it)->data(0, kFileRole).isValid() && (*it)->checkState(0) == Qt::Checked) {
      chosen.push_back((*it)->data(0, kFileRole).toInt());
    }
  }
  if (chosen.empty() && list_->currentItem() != nullptr &&
      list_->currentItem()->data(0, kFileRole).isValid()) {
    chosen.push_back(list_->currentItem()->data(0, kFileRole).toInt());
  }
  if (chosen.empty()) return;
  if (chosen.size() > static_cast<std::size_t>(kWindows)) {
    chosen.resize(kWindows);
    say(QStringLiteral("一次最多回放 %1 个文件").arg(kWindows));
  }
  // Stops the windows before the new layout, so that one about to be hidden does not play on
  // unseen.
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
  layoutWindows(static_cast<int>(chosen.size()));
  for (std::size_t w = 0; w < chosen.size(); ++w) playFile(static_cast<int>(w), chosen[w]);
  selectWindow(0);
}

// Starts a file in a window from a share of its length. The call returns before the stream is
// open; port, duration and base are filled in by streamOpened() when the feed's message arrives.
void TLocalReplayForm::playFile(int window, int file, double share) {
  if (window < 0 || window >= kWindows || file < 0 || file >= static_cast<int>(files_.size())) {
    return;
  }
  Window& win = windows_[static_cast<std::size_t>(window)];
  // A seek plays the same file again: its length was measured when it first opened.
  const double known = win.file == file && win.duration > 0 ? win.duration : -1;
  stopWindow(window);
  if (window >= laidOut_) layoutWindows(window + 1);
  const LocalRecording& r = files_[static_cast<std::size_t>(file)];
  win.file = file;
  // A duration of 0 makes tick() leave the time line alone until the stream is open.
  win.duration = 0;
  win.share = std::clamp(share, 0.0, 1.0);
  win.base = 0;
  win.feed = std::make_unique<TLocalFileFeed>(this, kFeedMessage, window, win.surface->handle());
  win.state = kPlaying;
  win.speed = 0;
  win.feed->start(r.realPath, share, known);
}

// Runs once the feed has reported its port, when the feed's duration is known.
void TLocalReplayForm::streamOpened(Window& win, int port) {
  const LocalRecording& r = files_[static_cast<std::size_t>(win.file)];
  win.port = port;
  win.duration = std::max(win.feed->duration(), 0.0);
  // A file of 600 seconds started at share 0.25 has a base of 150; positionSeconds() adds the time
  // played since then.
  win.base = win.share * win.duration;
  std::vector<double> marks;
  // At least one second, so that the marks are not divided by zero. An alarm 90 seconds into a
  // file of 600 is marked at 0.15.
  const double span = std::max(win.duration, 1.0);
  for (const QDateTime& a : r.alarms) {
    marks.push_back(static_cast<double>(r.start.msecsTo(a)) / 1000.0 / span);
  }
  win.line->setMarks(std::move(marks));
  win.line->setLabels(clock(r.start), clock(r.start.addSecs(std::lround(win.duration))));
  win.line->setPosition(win.share);
}

// Seeking opens the file anew at the wanted share instead of moving within the open stream. A
// window without a file ignores it.
void TLocalReplayForm::seek(int window, double share) {
  Window& win = windows_[static_cast<std::size_t>(window)];
  if (win.file < 0) return;
  selectWindow(window);
  playFile(window, win.file, share);
}

// Receives the feeds' messages on the form's own thread: wParam is the window, lParam the port or
// a negative error code. Other events go to QDialog.
bool TLocalReplayForm::event(QEvent* e) {
  if (e->type() != platform::WindowMessage::eventType()) return QDialog::event(e);
  const auto* m = static_cast<platform::WindowMessage*>(e);
  if (m->message() != kFeedMessage) return true;
  const int window = static_cast<int>(m->wParam());
  if (window < 0 || window >= kWindows) return true;
  Window& win = windows_[static_cast<std::size_t>(window)];
  // A message of a feed stopped since is stale: the window's feed names its own port.
  if (!win.feed) return true;
  if (m->lParam() < 0) {
    // Saved first, because stopWindow() clears win.file and the message still needs the file's
    // name.
    const int file = win.file;
    stopWindow(window);
    if (file >= 0) {
      const QString& name = files_[static_cast<std::size_t>(file)].dosPath;
      say(m->lParam() == TLocalFileFeed::kNotARecording
              ? QStringLiteral("不是可回放的录像文件：%1").arg(name)
              : QStringLiteral("回放文件失败：%1").arg(name));
    }
  } else if (static_cast<int>(m->lParam()) == win.feed->port() && win.file >= 0) {
    streamOpened(win, static_cast<int>(m->lParam()));
  }
  tick();
  return true;
}

// Selects the pressed window and passes the event on, so the surface still gets the click.
bool TLocalReplayForm::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    for (int w = 0; w < kWindows; ++w) {
      if (watched == windows_[static_cast<std::size_t>(w)].surface) selectWindow(w);
    }
  }
  return QDialog::eventFilter(watched, e);
}

// QDialog's accept and reject both end here, so playback stops when the dialog closes, even if the
// form object lives on.
void TLocalReplayForm::done(int result) {
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
  QDialog::done(result);
}

// Returns a window to idle; calling it on an idle window does no harm, as both the feed and the
// port are tested. The duration is left as it was and is set again by the next playFile().
void TLocalReplayForm::stopWindow(int window) {
  Window& win = windows_[static_cast<std::size_t>(window)];
  int port = win.port;
  if (win.feed) {
    // The thread is joined before the stream is closed, so it cannot write to a closed port.
    win.feed->stop();
    // The feed may have opened a stream whose message has not been handled yet. Its port is then
    // known just to the feed, and without this line the stream would stay open.
    if (port < 0) port = win.feed->port();
    win.feed.reset();
  }
  if (port >= 0) {
    PlayControl(port, win.surface->handle(), kPlayStop, 0);
    CloseStream(&port);
  }
  win.port = -1;
  win.state = kIdle;
  win.speed = 0;
  win.file = -1;
  win.line->setPosition(0);
  win.line->setMarks({});
  win.line->setLabels(QString(), QString());
  win.surface->update();
}

void TLocalReplayForm::StopAllClick() {
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
  tick();
}

void TLocalReplayForm::PauseClick() {
  pausePlay(selectedControl());
  // Updates the time lines at once instead of at the next timer beat.
  tick();
}

void TLocalReplayForm::StepForwardClick() {
  stepForward(selectedControl());
  tick();
}

void TLocalReplayForm::SlowClick() {
  playSlower(selectedControl());
  tick();
}

void TLocalReplayForm::FastClick() {
  playFaster(selectedControl());
  tick();
}

// Needs an open stream and a disk manager. The name is a DOS path: its folder is created through
// TDiskManager, while the picture is written to the mapped real path.
void TLocalReplayForm::CaptureClick() {
  const Window& s = sel();
  if (s.port < 0 || disks_ == nullptr) return;
  const std::string dos = disks_->MakePlaybackSnapshotName(selected_);
  if (dos.empty()) return;
  const auto real = platform::mapDosPath(dos);
  // Cuts the name at its last backslash to get the folder: D:\X\a.bmp gives D:\X.
  if (!real || TDiskManager::ForceFolders(dos.substr(0, dos.rfind('\\'))) != 0) {
    say(QStringLiteral("无法创建抓图目录"));
    return;
  }
  const QString file = QString::fromStdString(real->string());
  say(CaptureBMP(s.port, real->string().c_str()) == 0 ? QStringLiteral("抓图已保存到 %1").arg(file)
                                                      : QStringLiteral("抓图失败：%1").arg(file));
}

// Offers the selected window's file, or the current list item when that window is idle; with
// neither, the form opens with an empty source.
void TLocalReplayForm::ExportClick() {
  const Window& s = sel();
  QString source;
  if (s.file >= 0) {
    source = files_[static_cast<std::size_t>(s.file)].realPath;
  } else if (list_->currentItem() != nullptr &&
             list_->currentItem()->data(0, kFileRole).isValid()) {
    source =
        files_[static_cast<std::size_t>(list_->currentItem()->data(0, kFileRole).toInt())].realPath;
  }
  const double at = positionSeconds(selected_);
  auto* form = new TClipExportForm(source, this);
  // The form deletes itself on closing, since open() returns at once and no pointer to it is kept.
  form->setAttribute(Qt::WA_DeleteOnClose);
  // An idle window gives -1, which leaves the form's start field as it is.
  if (at > 0) {
    if (auto* from = form->findChild<QDoubleSpinBox*>(QStringLiteral("ed_From"))) {
      from->setValue(at);
    }
  }
  form->open();
}

// Seconds from the start of the file: base 150 plus 30 played gives 180, capped at the duration.
// Gives -1 without a file, and counts nothing as played while no port is open or the player's
// query fails.
double TLocalReplayForm::positionSeconds(int window) const {
  const Window& win = windows_[static_cast<std::size_t>(window)];
  if (win.file < 0) return -1;
  std::int32_t a = 0, b = 0, c = 0;
  const double played =
      win.port >= 0 && GetSetPosTimeFrame(win.port, kPlayPosTime, &a, &b, &c) == 0 ? b : 0;
  return std::min(win.base + played, win.duration);
}

QString TLocalReplayForm::statusText() const {
  return status_->text();
}

// The text stays until the next say() or until fillList() writes the file count.
void TLocalReplayForm::say(const QString& text) {
  status_->setText(text);
}

// Moves the time lines of the laid-out windows. The duration test skips streams that are not open
// yet and keeps the division from meeting zero; 180 of 600 seconds gives 0.3.
void TLocalReplayForm::tick() {
  for (int w = 0; w < laidOut_; ++w) {
    Window& win = windows_[static_cast<std::size_t>(w)];
    if (win.file < 0 || win.duration <= 0) continue;
    win.line->setPosition(positionSeconds(w) / win.duration);
  }
}

}  // namespace playback
