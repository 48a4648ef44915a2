/*
 * Searches a server for recordings, lists them by the chosen channels, types and times, and plays
 * the ticked ones side by side. Searches and fetches run on their own threads and report by
 * messages that end in handleMessage. A search fills list_, which rebuildFileList copies into the
 * model and filters; PlayClick then gives ticked rows to free windows and startStream starts one
 * fetch for each. channels_ and fetches_ share the window index, and a window is free only when
 * its state is kIdle and it has no fetch. PlayTimer shows the selected window's state in the
 * status line and buttons.
 */
#include "playback/replay_form.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "platform/drives.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/player/play_sdk.h"
#include "playback/file_list_filter.h"
#include "playback/file_list_model.h"
#include "playback/file_service_wire.h"
#include "playback/replay_form_parts.h"
#include "playback/replay_text_table.h"
#include "settings/arithmetic.h"
#include "storage/disk_manager.h"
#include "view/video_surface.h"

namespace playback {
namespace {

using namespace replay_parts;

// Both the preset for the port field and, with kLowestPort, part of the input rules:
// Button_ConnectClick refuses 1023 and accepts 1024.
constexpr int kDefaultPort = 51000;
constexpr int kLowestPort = 1024;
// Status-line notes of how a wait for the server ended.
const char* const kNoConnectionNote = "%1秒内连接不上服务器";
const char* const kTimedOutNote = "服务器%1秒没有应答";
const char* const kStoppedNote = "已停止等待服务器";
const char* const kListCutNote = "文件太多：只列出收到的前%1个";

// 3725 seconds give "1:02:05": minutes and seconds are padded to two digits, hours are not.
QString playedTimeText(std::int32_t seconds) {
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

TReplayForm::TReplayForm(TDiskManager* disks, QWidget* parent) : QDialog(parent), disks_(disks) {
  setObjectName(QStringLiteral("TReplayForm"));
  showMessage = [this](const QString& caption, const QString& text, bool information) {
    if (information) {
      QMessageBox::information(this, caption, text);
    } else {
      QMessageBox::warning(this, caption, text);
    }
  };
  chooseSaveFile = [this](bool& firstFilter) {
    const QString first = QStringLiteral("录象文件(*.mpg)");
    QString chosen;
    const QString path = QFileDialog::getSaveFileName(
        this, T("Save File Name"), QString(), first + QStringLiteral(";;所有文件(*.*)"), &chosen);
    // A dialog that reports no chosen filter counts as the first one, so the flag is false only
    // when another filter was picked.
    firstFilter = chosen.isEmpty() || chosen == first;
    return path;
  };
  // The controls must exist first, since the calls after this one translate, disable and fill
  // them.
  buildControls();
  translateTexts();
  enableChooser(false);
  const QDate today = QDate::currentDate();
  DateTimePicker_StartDate->setDate(today);
  DateTimePicker_StartTime->setTime(QTime(0, 0, 0));
  DateTimePicker_EndDate->setDate(today);
  DateTimePicker_EndTime->setTime(QTime(23, 59, 59));
  resetButtons();
  ComboBox_Remote_IP->setEditText(QString());
  Edit_UserName->clear();
  Edit_Password->clear();
  SpinEdit_Remote_Port->setValue(kDefaultPort);
  ToolButton_Backup->show();
  LayoutPlayWindows(4);
  ComboBox_Remote_IP->setFocus();
  playTimer_->start();
}

// Repeats the stops of done(), because the form can be destroyed without being closed. A second
// stopWindow finds port -1 and no fetch, and so makes no player calls.
TReplayForm::~TReplayForm() {
  playTimer_->stop();
  search_.reset();
  download_.reset();
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
}

void TReplayForm::done(int result) {
  // Closing the player stops everything it runs before the window goes.
  search_.reset();
  if (download_) finishDownload();
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
  QDialog::done(result);
}

// A finished search stays in search_, so the pointer alone does not mean that one is running;
// searchResult still reads from it how the wait ended.
bool TReplayForm::searching() const {
  return search_ && !search_->thread.finished();
}

QString TReplayForm::statusText(int panel) const {
  return panel >= 0 && panel < 8 ? statusPanels_[static_cast<size_t>(panel)]->text() : QString();
}

namespace {
// UI thread only.
QString gDefaultUserName;
QString gDefaultPassword;
}  // namespace

void TReplayForm::setDefaultAccount(const QString& userName, const QString& password) {
  gDefaultUserName = userName;
  gDefaultPassword = password;
}

void TReplayForm::setServer(const QString& address, int port, const QString& userName,
                            const QString& password) {
  ComboBox_Remote_IP->setEditText(address);
  SpinEdit_Remote_Port->setValue(port);
  // Name and password are replaced as a pair: with an empty name the given password is ignored
  // too, so a default name is not combined with a password meant for another account.
  const bool named = !userName.isEmpty();
  Edit_UserName->setText(named ? userName : gDefaultUserName);
  Edit_Password->setText(named ? password : gDefaultPassword);
}

void TReplayForm::noteNetwork(const QString& text) {
  netNote_ = text;
  // While a download runs, panel 7 belongs to its text. The note is kept in netNote_, and
  // PlayTimer shows it once download_ is gone.
  if (!download_) setStatus(7, netNote_);
}

// Writes a note only for a failed connection or a timeout; after another kind of end the earlier
// note stays. The division drops part seconds, so 2500 ms reads as 2.
void TReplayForm::noteWaitEnd(const Operation& op) {
  if (op.thread.connectFailed()) {
    noteNetwork(
        QString::fromUtf8(kNoConnectionNote).arg(platform::tcpcomm::kConnectTimeoutSeconds));
  } else if (op.thread.timedOut()) {
    noteNetwork(QString::fromUtf8(kTimedOutNote).arg(op.thread.replyTimeoutMs / 1000));
  }
}

// The panel index is not checked here, unlike in statusText, so callers must pass 0 to 7.
void TReplayForm::setStatus(int panel, const QString& text) {
  statusPanels_[static_cast<size_t>(panel)]->setText(text);
}

void TReplayForm::say(const QString& text, bool information) {
  showMessage(information ? T("Information") : T("Warning"), text, information);
}

// The address, port, account and connect button are not in this list, so they stay usable while
// the chooser is locked and the operator can correct them.
void TReplayForm::enableChooser(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           CheckListBox_Channel, Button_SelectAllChannel, CheckListBox_FileType,
           Button_SelectAllType, DateTimePicker_StartDate, DateTimePicker_StartTime,
           DateTimePicker_EndDate, DateTimePicker_EndTime, ListView_ReplayFile}) {
    w->setEnabled(on);
  }
}

void TReplayForm::resetButtons() {
  // Play stays enabled for an idle window, because PlayClick can start ticked files there; the
  // other buttons need a stream.
  ToolButton_Play->setEnabled(true);
  for (QToolButton* b : {ToolButton_Pause, ToolButton_Stop, ToolButton_StepForward, ToolButton_Slow,
                         ToolButton_Fast, ToolButton_Capture}) {
    b->setEnabled(false);
  }
}

QString TReplayForm::speedText(int speed) const {
  if (speed == 0) return T("1X Play");
  // Speed 1 reads as 2X Fast and -4 as 5X Slow, since 0 already stands for 1X.
  return QString::number(std::abs(speed) + 1) + (speed > 0 ? T("X Fast") : T("X Slow"));
}

std::unique_ptr<TReplayForm::Operation> TReplayForm::makeOperation() {
  auto op = std::make_unique<Operation>();
  op->relay =
      new MessageRelay(this, [this](int m, qintptr w, qintptr l) { handleMessage(m, w, l); });
  // The thread reports to the relay of its own operation, which passes the message on to
  // handleMessage. This has to be set before the caller starts the thread.
  op->thread.window = op->relay;
  return op;
}

// Prepares a fetch without starting it, so the caller can still add its own fields. Address and
// port are read from the controls at the moment of the call, not taken from the search that filled
// the list.
std::unique_ptr<TReplayForm::Operation> TReplayForm::makeFetch(int message) {
  auto op = makeOperation();
  TClientCommThread& t = op->thread;
  t.operation = TClientCommThread::FetchFile;
  t.info.address = ComboBox_Remote_IP->currentText().trimmed();
  t.info.port = SpinEdit_Remote_Port->value();
  t.message = message;
  t.replyTimeoutMs = replyTimeoutMs;
  return op;
}

// --- layout ---

void TReplayForm::LayoutPlayWindows(int count) {
  QRect area = Panel_Replay->rect();
  if (fullScreen_) area.adjust(1, 0, -1, 0);
  // TRect's right and bottom lie one past the last pixel, while QRect::right() names the last
  // pixel itself: an area at 0 with width 400 needs 400 here, but right() would give 399.
  const settings::TRect box{area.left(), area.top(), area.left() + area.width(),
                            area.top() + area.height()};
  std::array<settings::TRect, kWindows> rects{};
  // The split may return another number of cells than was asked for. That number is capped at
  // kWindows and split again, so that rects and laidOut_ describe the same layout.
  int cells = settings::TArithmetic::GetSplitRects(box, std::clamp(count, 1, kWindows), rects);
  if (cells <= 0) return;
  cells = std::min(cells, kWindows);
  settings::TArithmetic::GetSplitRects(box, cells, rects);
  laidOut_ = cells;
  for (int w = 0; w < kWindows; ++w) {
    TPlayChannelInfo& info = channels_[static_cast<size_t>(w)];
    const settings::TRect& r = rects[static_cast<size_t>(w)];
    if (w < cells) {
      // The split leaves a one-pixel seam at the right and the bottom of every cell.
      info.rect = QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    }
    // With a window enlarged only that one is visible. The other laid-out windows still get their
    // cell geometry while hidden, so they are in place when the grid comes back.
    const bool visible = enlarged_ >= 0 ? w == enlarged_ : w < cells;
    if (enlarged_ == w) {
      info.window->setGeometry(area);
    } else if (w < cells) {
      info.window->setGeometry(info.rect);
    }
    info.window->setVisible(visible);
  }
  // Without this the selection could stay on a window the new layout hides, and the frame would be
  // drawn around nothing visible.
  if (selected_ >= cells && enlarged_ < 0) selected_ = 0;
  placeSelectionFrame();
}

// The frame is four one-pixel strips along the inner edges of the selected window. They are raised
// on each call so that the play windows, which are their siblings, do not cover them. With a
// single visible window there is nothing to tell apart, and the strips are hidden.
void TReplayForm::placeSelectionFrame() {
  const bool single = laidOut_ <= 1 || enlarged_ >= 0;
  const QRect g = channels_[static_cast<size_t>(selected_)].window->geometry();
  selectionFrame_[0]->setGeometry(g.left(), g.top(), g.width(), 1);
  selectionFrame_[1]->setGeometry(g.left(), g.bottom(), g.width(), 1);
  selectionFrame_[2]->setGeometry(g.left(), g.top(), 1, g.height());
  selectionFrame_[3]->setGeometry(g.right(), g.top(), 1, g.height());
  for (QFrame* f : selectionFrame_) {
    f->setVisible(!single);
    f->raise();
  }
}

void TReplayForm::selectWindow(int window) {
  if (window < 0 || window >= kWindows) return;
  selected_ = window;
  placeSelectionFrame();
  // Sound follows the selection, so it is switched here, and PlayTimer is called directly so that
  // status and buttons do not show the previous window until the next tick.
  applySound();
  PlayTimer();
}

void TReplayForm::setFullScreen(bool on) {
  if (on == fullScreen_) return;
  // Set before the window calls below: showNormal causes a WindowStateChange event, and event()
  // would call back into this method if the flag were still true.
  fullScreen_ = on;
  if (on) {
    // Has to be read before showMaximized changes it; the way back restores it after showNormal.
    normalGeometry_ = geometry();
    Panel_Tool->hide();
    Panel_Chooser->hide();
    TrackBar_PlayPos->hide();
    StatusBar_Play->hide();
    showMaximized();
  } else {
    Panel_Tool->show();
    Panel_Chooser->show();
    TrackBar_PlayPos->show();
    StatusBar_Play->show();
    showNormal();
    if (normalGeometry_.isValid()) setGeometry(normalGeometry_);
  }
  LayoutPlayWindows(laidOut_);
}

void TReplayForm::FullScreenClick() {
  setFullScreen(true);
}

bool TReplayForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Panel_Replay && e->type() == QEvent::Resize) {
    LayoutPlayWindows(laidOut_);
    return false;
  }
  for (int w = 0; w < kWindows; ++w) {
    if (watched != channels_[static_cast<size_t>(w)].window) continue;
    if (e->type() == QEvent::MouseButtonPress) {
      const auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::RightButton) {
        setFullScreen(false);
      } else if (m->button() == Qt::LeftButton) {
        selectWindow(w);
      }
    } else if (e->type() == QEvent::MouseButtonDblClick) {
      // Any double click while a window is enlarged returns to the grid. Enlarging leaves laidOut_
      // unchanged, so the same layout comes back. The events are not consumed, and the window
      // still receives them.
      enlarged_ = enlarged_ >= 0 ? -1 : w;
      if (enlarged_ >= 0) selected_ = w;
      LayoutPlayWindows(laidOut_);
    }
    return false;
  }
  return QDialog::eventFilter(watched, e);
}

bool TReplayForm::event(QEvent* e) {
  if (e->type() == platform::WindowMessage::eventType()) {
    const auto* m = static_cast<platform::WindowMessage*>(e);
    handleMessage(m->message(), m->wParam(), m->lParam());
    return true;
  }
  // Leaving the maximized state by other means, such as the window manager, must also end full
  // screen, or the tool bar and chooser would stay hidden.
  if (e->type() == QEvent::WindowStateChange && fullScreen_ && !isMaximized()) {
    setFullScreen(false);
  }
  return QDialog::event(e);
}

// --- connecting and the file list ---

void TReplayForm::Button_ConnectClick() {
  enableChooser(false);
  CheckListBox_Channel->clear();
  {
    // Unticking the boxes one by one would otherwise emit a change signal for each item.
    const QSignalBlocker quiet(CheckListBox_FileType);
    for (int i = 0; i < CheckListBox_FileType->count(); ++i) {
      CheckListBox_FileType->item(i)->setCheckState(Qt::Unchecked);
    }
  }
  fileModel_->clear();
  const QString address = ComboBox_Remote_IP->currentText().trimmed();
  // The old channels, ticks and rows are already cleared at this point, so a rejected input leaves
  // the chooser empty and locked. An empty password is accepted, an empty user name is not.
  if (address.isEmpty() || SpinEdit_Remote_Port->value() < kLowestPort ||
      Edit_UserName->text().isEmpty()) {
    say(T("Please Check Connect Parameter") + T("!"));
    return;
  }
  Button_Connect->setEnabled(false);
  Panel_Info->setText(T("Connecting, Please wait..."));
  Panel_Info->adjustSize();
  Panel_Info->resize(Panel_Info->width() + 40, Panel_Info->height() + 20);
  Panel_Info->move((width() - Panel_Info->width()) / 2, (height() - Panel_Info->height()) / 2);
  Panel_Info->show();
  Panel_Info->raise();
  // The old search writes into the same list_, so it has to end before the list is cleared;
  // otherwise its late entries could mix with the new result.
  search_.reset();
  list_->clear();
  noteNetwork(QString());
  search_ = makeOperation();
  TClientCommThread& t = search_->thread;
  t.operation = TClientCommThread::SearchFiles;
  t.replyTimeoutMs = replyTimeoutMs;
  t.info.address = address;
  t.info.port = SpinEdit_Remote_Port->value();
  t.info.userName = Edit_UserName->text();
  t.info.password = Edit_Password->text();
  t.info.startTime = QDateTime(DateTimePicker_StartDate->date(), DateTimePicker_StartTime->time());
  t.info.endTime = QDateTime(DateTimePicker_EndDate->date(), DateTimePicker_EndTime->time());
  t.message = msg::kSearchResult;
  // The form reads this list while the search is still adding to it: kMoreEntries messages lead to
  // rebuilds before the final result arrives.
  t.list = list_;
  t.start();
}

// wParam is negative on failure and otherwise the number of channels. Zero channels bring up a
// message only when lParam is 1.
void TReplayForm::searchResult(qintptr wParam, qintptr lParam) {
  Panel_Info->hide();
  Button_Connect->setEnabled(true);
  if (wParam < 0 && search_) noteWaitEnd(*search_);
  if (wParam == kSearchBrokeMidway) {
    say(T("Find Record File Failed") + T("!"));
  } else if (wParam < 0) {
    say(T("Connect server failure") + T("!"));
  } else if (wParam > 0) {
    // The 0 in lParam marks this as the end of a search, and wParam carries the channel count: 8
    // makes handleMessage list channels 1 to 8 and unlock the chooser.
    platform::postMessage(this, msg::kRebuildFileList, wParam, 0);
  } else if (lParam == 1) {
    say(T("No useable channel") + T("!"));
  }
}

void TReplayForm::requestRebuild() {
  // A tick of "select all" changes every item: one rebuild serves them all.
  if (rebuildQueued_) return;
  // Stays set until handleMessage receives the message with lParam 1; a change after that queues a
  // new rebuild.
  rebuildQueued_ = true;
  platform::postMessage(this, msg::kRebuildFileList, 0, 1);
}

void TReplayForm::scheduleRebuild() {
  // A running timer is left alone. Restarting it for every batch of entries could put the rebuild
  // off for as long as entries keep coming.
  if (rebuildTimer_->isActive()) return;
  // If a quarter of the interval has passed since the last rebuild, the timer waits the other
  // three quarters. With no earlier rebuild, or one longer ago than the interval, the wait is 0.
  const qint64 since = lastRebuild_.isValid() ? lastRebuild_.elapsed() : kRebuildIntervalMs;
  rebuildTimer_->start(
      static_cast<int>(std::clamp<qint64>(kRebuildIntervalMs - since, 0, kRebuildIntervalMs)));
}

void TReplayForm::fillChannelList(int count) {
  // The list is built anew, so ticks are remembered by item text and set again for channels that
  // still exist.
  std::set<QString> ticked;
  for (int i = 0; i < CheckListBox_Channel->count(); ++i) {
    if (CheckListBox_Channel->item(i)->checkState() == Qt::Checked) {
      ticked.insert(CheckListBox_Channel->item(i)->text());
    }
  }
  const QSignalBlocker quiet(CheckListBox_Channel);
  CheckListBox_Channel->clear();
  for (int n = 1; n <= count; ++n) {
    auto* item = new QListWidgetItem(QString::number(n), CheckListBox_Channel);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked.count(item->text()) != 0 ? Qt::Checked : Qt::Unchecked);
  }
}

FileListFilter TReplayForm::chosenFilter() const {
  std::set<int> channels;
  for (int i = 0; i < CheckListBox_Channel->count(); ++i) {
    // Rows follow the channel numbers from 1, as fillChannelList adds them, so row 0 stands for
    // channel 1.
    if (CheckListBox_Channel->item(i)->checkState() == Qt::Checked) channels.insert(i + 1);
  }
  QStringList types;
  for (int i = 0; i < CheckListBox_FileType->count(); ++i) {
    if (CheckListBox_FileType->item(i)->checkState() == Qt::Checked) {
      types << CheckListBox_FileType->item(i)->text();
    }
  }
  FileListFilter filter =
      rangeOf(DateTimePicker_StartDate->date(), DateTimePicker_StartTime->time(),
              DateTimePicker_EndDate->date(), DateTimePicker_EndTime->time());
  filter.channels = std::move(channels);
  filter.types = std::move(types);
  return filter;
}

void TReplayForm::rebuildFileList() {
  // This rebuild reads everything received so far, so a delayed one still waiting is no longer
  // needed.
  rebuildTimer_->stop();
  lastRebuild_.restart();
  ++rebuilds_;
  // Only entries the model lacks are fetched: with 40 held, reading starts at index 40. This
  // relies on list_ and the model being cleared together, as Button_ConnectClick does.
  fileModel_->append(list_->entriesFrom(fileModel_->entryCount()));
  if (list_->cut()) noteNetwork(QString::fromUtf8(kListCutNote).arg(list_->limit()));

  // The ticks, the row the operator is on and the row at the top of the view survive the
  // rebuild: a list that jumps while files are ticked loses the tick.
  const int current = fileModel_->entryOf(ListView_ReplayFile->currentIndex().row());
  // Remembered as entry numbers, because filtering changes row numbers; rowOf finds the new row,
  // or a negative one if the entry is filtered out.
  const int top = fileModel_->entryOf(ListView_ReplayFile->indexAt(QPoint(0, 0)).row());
  const int scrolled = ListView_ReplayFile->verticalScrollBar()->value();
  fileModel_->refilter(chosenFilter());
  for (int c = 0; c < FileListModel::kNameColumn; ++c) {
    ListView_ReplayFile->resizeColumnToContents(c);
  }
  if (fileModel_->rowOf(current) >= 0) {
    ListView_ReplayFile->setCurrentIndex(fileModel_->index(fileModel_->rowOf(current), 0));
  }
  // Done after the current row is set, since setting it can scroll the view. If the former top
  // entry is filtered out, the old scroll bar value is the nearest substitute.
  if (fileModel_->rowOf(top) >= 0) {
    ListView_ReplayFile->scrollTo(fileModel_->index(fileModel_->rowOf(top), 0),
                                  QAbstractItemView::PositionAtTop);
  } else {
    ListView_ReplayFile->verticalScrollBar()->setValue(scrolled);
  }
}

void TReplayForm::handleMessage(int message, qintptr wParam, qintptr lParam) {
  switch (message) {
    case msg::kSearchResult:
      searchResult(wParam, lParam);
      break;
    case msg::kRebuildFileList:
      // lParam tells the senders apart: 0 is a finished search with its channel count,
      // kMoreEntries is a batch from a running search and gets throttled, and other values are
      // changes of the chooser, which rebuild at once.
      if (lParam == 0 && wParam > 0) {
        fillChannelList(static_cast<int>(std::min<qintptr>(wParam, wire::kMaxChannels)));
        enableChooser(true);
      } else if (lParam == 0) {
        break;
      } else if (lParam == kMoreEntries) {
        scheduleRebuild();
        break;
      } else {
        rebuildQueued_ = false;
      }
      rebuildFileList();
      break;
    case msg::kRemoteStreamEvent:
      streamEvent(wParam, lParam);
      break;
    case msg::kDownloadEvent:
      downloadEvent(wParam, lParam);
      break;
    default:
      break;
  }
}

// --- playing ---

PlayWindowControl TReplayForm::selectedControl() {
  TPlayChannelInfo& sel = channels_[static_cast<size_t>(selected_)];
  return {sel.port, sel.window->handle(), sel.state, sel.speed};
}

void TReplayForm::PlayClick() {
  // A held, slow or fast stream in the selected window takes precedence: the click returns it to
  // 1x and ticked files wait for another click.
  if (canResume(selectedControl())) {
    if (resumePlay(selectedControl())) setStatus(6, speedText(0));
    return;
  }
  std::vector<int> assigned;
  int next = 0;
  for (int row = 0; row < fileModel_->rowCount(); ++row) {
    if (!fileModel_->ticked(row)) continue;
    // Cleared even if no window is left for the file, so the loop runs on through all rows and no
    // tick remains for the next click.
    fileModel_->setTicked(row, false);
    // A window whose fetch has not yet delivered a port is still kIdle, so fetches_ must be
    // checked too. With windows 0 and 2 busy, three ticked files go to 1, 3 and 4, and the layout
    // below is asked for 5 windows.
    while (next < kWindows && (channels_[static_cast<size_t>(next)].state != kIdle ||
                               fetches_[static_cast<size_t>(next)])) {
      ++next;
    }
    if (next >= kWindows) continue;
    TPlayChannelInfo& info = channels_[static_cast<size_t>(next)];
    info.remoteName = fileModel_->remoteName(row);
    info.size = fileModel_->sizeBytes(row);
    assigned.push_back(next++);
  }
  if (assigned.empty()) return;
  enlarged_ = -1;
  LayoutPlayWindows(assigned.back() + 1);
  selected_ = 0;
  placeSelectionFrame();
  // Started after the layout, because startStream copies the window's geometry into the fetch.
  for (int w : assigned) startStream(w);
}

void TReplayForm::startStream(int window) {
  TPlayChannelInfo& info = channels_[static_cast<size_t>(window)];
  // Only the display name is converted from GBK; the fetch sends the server's own bytes in
  // remoteName.
  info.fileName = QString::fromStdString(platform::gbkToUtf8(info.remoteName));
  info.received = 0;
  info.totalFrames = -1;
  auto op = makeFetch(msg::kRemoteStreamEvent);
  TClientCommThread& t = op->thread;
  t.stream.remoteName = info.remoteName;
  t.stream.windowIndex = window;
  t.stream.window = info.window->handle();
  const QRect g = info.window->geometry();
  t.stream.left = g.left();
  t.stream.top = g.top();
  t.stream.right = g.left() + g.width();
  t.stream.bottom = g.top() + g.height();
  t.start();
  fetches_[static_cast<size_t>(window)] = std::move(op);
}

void TReplayForm::streamEvent(qintptr wParam, qintptr lParam) {
  if (lParam == kStreamProgress) {
    // Progress packs the window and the byte count into one number: 132532 is 2 * 65536 + 1460, so
    // window 2 received 1460 bytes. The other events carry the plain window index.
    const int window = static_cast<int>(wParam / 65536);
    if (window >= 0 && window < kWindows)
      channels_[static_cast<size_t>(window)].received += wParam % 65536;
    return;
  }
  const int window = static_cast<int>(wParam);
  if (window < 0 || window >= kWindows) return;
  TPlayChannelInfo& info = channels_[static_cast<size_t>(window)];
  // A value of zero or more is the port of the opened stream; the negative ones say how the fetch
  // ended.
  if (lParam >= 0) {
    info.port = static_cast<int>(lParam);
    info.state = kPlaying;
    info.speed = 0;
    // The new port has had no audio setting yet; this mutes it unless it is the selected window
    // with sound on.
    applySound();
    if (window == selected_) {
      resetButtons();
      setStatus(1, QStringLiteral(" ") + info.fileName);
      setStatus(3, QStringLiteral("0:00:00"));
      setStatus(5, QStringLiteral("0"));
      setStatus(6, speedText(0));
      PlayTimer();
    }
    return;
  }
  // The fetch has ended; its thread is done.
  if (fetches_[static_cast<size_t>(window)] && lParam == kFetchFailed) {
    // Must come before the reset below, since the reason is read from the fetch's thread.
    noteWaitEnd(*fetches_[static_cast<size_t>(window)]);
  }
  fetches_[static_cast<size_t>(window)].reset();
  if (lParam == kFetchRefused) {
    const QString name = info.fileName;
    // The window is made idle before the message box opens, because the box runs an event loop in
    // which timer ticks and messages still arrive.
    stopWindow(window);
    say(T("Play Rempote File") + QStringLiteral(" ") + name + QStringLiteral(" ") + T("Failed") +
        T("!"));
  } else if (lParam == kFetchFailed) {
    stopWindow(window);
    say(T("Communicate Failed") + T("!"));
  }
  // kFetchEnded: every byte has come; the window plays on to the end of what it holds.
}

void TReplayForm::stopWindow(int window) {
  TPlayChannelInfo& info = channels_[static_cast<size_t>(window)];
  if (info.port >= 0) PlayControl(info.port, info.window->handle(), kPlayStop, 0);
  int port = info.port;
  if (auto& op = fetches_[static_cast<size_t>(window)]) {
    op->thread.stop();
    // The thread may have opened a stream whose port message has not reached streamEvent. Taking
    // the port from the thread after stopping it keeps that stream from being left open.
    if (port < 0) port = op->thread.streamPort();
    op.reset();
  }
  // Closed only after the fetch is gone, so no thread is still feeding the stream.
  if (port >= 0) CloseStream(&port);
  info.port = -1;
  info.state = kIdle;
  info.speed = -1;
  info.received = 0;
  info.totalFrames = -1;
  info.window->update();
}

void TReplayForm::StopClick() {
  stopWindow(selected_);
  PlayTimer();
}

void TReplayForm::StopAllClick() {
  // A search still waiting for the server ends here too.
  if (search_ && !search_->thread.finished()) {
    search_.reset();
    Panel_Info->hide();
    // A dropped search does not reach searchResult, which would otherwise hide the panel and
    // enable this button.
    Button_Connect->setEnabled(true);
    noteNetwork(QString::fromUtf8(kStoppedNote));
  }
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
  enlarged_ = -1;
  LayoutPlayWindows(4);
  PlayTimer();
}

void TReplayForm::PauseClick() {
  // Only the state changes here; the buttons follow at the next PlayTimer.
  pausePlay(selectedControl());
}

void TReplayForm::StepForwardClick() {
  stepForward(selectedControl());
}

void TReplayForm::SlowClick() {
  if (playSlower(selectedControl()))
    setStatus(6, speedText(channels_[static_cast<size_t>(selected_)].speed));
}

void TReplayForm::FastClick() {
  if (playFaster(selectedControl()))
    setStatus(6, speedText(channels_[static_cast<size_t>(selected_)].speed));
}

void TReplayForm::SoundClick() {
  soundOn_ = !soundOn_;
  ToolButton_Sound->setChecked(soundOn_);
  applySound();
}

// Goes over every open port, because a change of selection must silence the previous window as
// well as open the new one. Volume is passed to the muted ports too.
void TReplayForm::applySound() {
  const int volume = TrackBar_Volume->value();
  for (int w = 0; w < kWindows; ++w) {
    const TPlayChannelInfo& info = channels_[static_cast<size_t>(w)];
    if (info.port < 0) continue;
    OpenCloseAudio(info.port, soundOn_ && w == selected_ ? 1 : 0, volume);
  }
}

void TReplayForm::CaptureClick() {
  const TPlayChannelInfo& sel = channels_[static_cast<size_t>(selected_)];
  if (sel.port < 0 || disks_ == nullptr) return;
  const std::string dos = disks_->MakePlaybackSnapshotName(selected_);
  if (dos.empty()) return;  // every name of this second is taken
  const std::string folder = dos.substr(0, dos.rfind('\\'));
  const auto real = platform::mapDosPath(dos);
  // The folder is created from the drive-letter path, while the picture is written to the real
  // path it maps to; the capture needs both.
  if (!real || TDiskManager::ForceFolders(folder) != 0) {
    say(T("Cannot create directory") + T("!"), true);
    return;
  }
  const QString file = QString::fromStdString(real->string());
  if (CaptureBMP(sel.port, real->string().c_str()) != 0) {
    noteNetwork(QStringLiteral("抓图失败：%1").arg(file));
    return;
  }
  noteNetwork(QStringLiteral("抓图已保存到 %1").arg(file));
}

// --- status ---

void TReplayForm::PlayTimer() {
  setStatus(7, download_ ? T("Downloading") : netNote_);
  TPlayChannelInfo& sel = channels_[static_cast<size_t>(selected_)];
  // A window still waiting for its port counts as idle here, so its panels stay empty until
  // streamEvent sets port and state.
  if (sel.state == kIdle || sel.port < 0) {
    resetButtons();
    for (int p : {1, 3, 5, 6}) setStatus(p, QString());
    TrackBar_PlayPos->setValue(0);
    return;
  }
  setStatus(1, QStringLiteral(" ") + sel.fileName);
  std::int32_t a = 0, b = 0, c = 0;
  setStatus(3, GetSetPosTimeFrame(sel.port, kPlayPosTime, &a, &b, &c) == 0 ? playedTimeText(b)
                                                                           : QString());
  std::int32_t played = 0, total = 0;
  const bool havePlayed = GetSetPosTimeFrame(sel.port, kPlayPosFrames, &a, &b, &played) == 0;
  setStatus(5, havePlayed ? QString::number(played) : QString());
  const bool haveTotal = GetSetPosTimeFrame(sel.port, kPlayPosTotalFrames, &a, &b, &total) == 0;
  sel.totalFrames = haveTotal ? total : -1;
  // The product is taken in 64 bits because played * kPositionMax may not fit in 32. 250 of 1000
  // frames puts the slider at a quarter of kPositionMax. At the end, or when a count is
  // unavailable, it goes to the far right.
  if (havePlayed && haveTotal && total > 0 && played < total) {
    TrackBar_PlayPos->setValue(
        static_cast<int>(static_cast<std::int64_t>(played) * kPositionMax / total));
  } else {
    TrackBar_PlayPos->setValue(kPositionMax);
  }
  setStatus(6, speedText(sel.speed));
  const bool slowOrFast = sel.state == kSlow || sel.state == kFast;
  const bool held =
      sel.state == kPaused || sel.state == kSteppingForward || sel.state == kSteppingBack;
  // Disabled while the selected window plays at 1x; to start ticked files the operator first
  // selects an idle window.
  ToolButton_Play->setEnabled(held || slowOrFast);
  ToolButton_Pause->setEnabled(sel.state == kPlaying || slowOrFast);
  ToolButton_Stop->setEnabled(true);
  for (QToolButton* b2 :
       {ToolButton_StepForward, ToolButton_Slow, ToolButton_Fast, ToolButton_Capture}) {
    b2->setEnabled(true);
  }
}

}  // namespace playback
