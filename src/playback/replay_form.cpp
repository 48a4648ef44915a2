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
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "platform/drives.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/player/play_sdk.h"
#include "playback/file_list_filter.h"
#include "playback/file_service_wire.h"
#include "playback/replay_text_table.h"
#include "settings/address_box_return.h"
#include "settings/arithmetic.h"
#include "storage/disk_manager.h"
#include "view/video_surface.h"

namespace playback {
namespace {

constexpr int kDefaultPort = 51000;
constexpr int kLowestPort = 1024;
constexpr int kDefaultVolume = 50000;
constexpr int kMaxVolume = 65534;
constexpr int kPositionMax = 1000;
constexpr int kTimerMs = 500;
constexpr int kNameColumn = 6;
constexpr int kSizeRole = Qt::UserRole + 1;
// Status-line notes of how a wait for the server ended.
const char* const kNoConnectionNote = "%1秒内连接不上服务器";
const char* const kTimedOutNote = "服务器%1秒没有应答";
const char* const kStoppedNote = "已停止等待服务器";
const char* const kListCutNote = "文件太多：只列出收到的前%1个";
const char* const kEndedShortText =
    "服务器在列表所示大小之前结束了文件：已保存%1 KB（%2字节），列表为%3 KB。";

QString T(const char* english) {
  return TranslateText(QString::fromLatin1(english));
}

QString playedTimeText(std::int32_t seconds) {
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Forwards the messages of one network operation to the window while the operation lives. A
// finished operation's relay goes quietly: what it had still queued is dropped with it.
class MessageRelay : public QObject {
 public:
  MessageRelay(QObject* parent, std::function<void(int, qintptr, qintptr)> to)
      : QObject(parent), to_(std::move(to)) {}
  void retire() { to_ = nullptr; }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != platform::WindowMessage::eventType()) return QObject::event(e);
    const auto* m = static_cast<platform::WindowMessage*>(e);
    if (to_) {
      const auto to = to_;  // the handler may retire this relay
      to(m->message(), m->wParam(), m->lParam());
    }
    return true;
  }

 private:
  std::function<void(int, qintptr, qintptr)> to_;
};

}  // namespace

// A client thread and the relay its messages come through.
struct TReplayForm::Operation {
  MessageRelay* relay = nullptr;  // child of the form
  TClientCommThread thread;
  ~Operation() {
    thread.stop();
    relay->retire();
    relay->deleteLater();
  }
};

TReplayForm::TReplayForm(TDiskManager* disks, QWidget* parent) : QDialog(parent), FDisks(disks) {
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
    firstFilter = chosen.isEmpty() || chosen == first;
    return path;
  };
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
  FPlayTimer->start();
}

TReplayForm::~TReplayForm() {
  FPlayTimer->stop();
  FSearch.reset();
  FDownload.reset();
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
}

void TReplayForm::done(int result) {
  // Closing the player stops everything it runs before the window goes.
  FSearch.reset();
  if (FDownload) finishDownload();
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
  QDialog::done(result);
}

void TReplayForm::buildControls() {
  QFont font(QStringLiteral("SimSun"));
  font.setPixelSize(12);
  setFont(font);
  resize(1120, 720);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  root->setSpacing(2);

  auto* left = new QVBoxLayout;
  left->setSpacing(1);
  root->addLayout(left, 1);
  Panel_Replay = new QWidget(this);
  Panel_Replay->setObjectName(QStringLiteral("Panel_Replay"));
  Panel_Replay->setAutoFillBackground(true);
  QPalette black = Panel_Replay->palette();
  black.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40));
  Panel_Replay->setPalette(black);
  Panel_Replay->installEventFilter(this);
  left->addWidget(Panel_Replay, 1);
  for (int w = 0; w < kWindows; ++w) {
    auto* surface = new view::VideoSurface(Panel_Replay);
    surface->setObjectName(QStringLiteral("PlayWindow%1").arg(w));
    surface->installEventFilter(this);
    surface->hide();
    FChannels[static_cast<size_t>(w)].window = surface;
  }
  for (auto& f : FFrame) {
    f = new QFrame(Panel_Replay);
    f->setAutoFillBackground(true);
    QPalette blue = f->palette();
    blue.setColor(QPalette::Window, Qt::blue);
    f->setPalette(blue);
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  Panel_Tool = new QWidget(this);
  Panel_Tool->setObjectName(QStringLiteral("Panel_Tool"));
  auto* tools = new QHBoxLayout(Panel_Tool);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(1);
  const auto tool = [&](QToolButton*& b, const char* name, void (TReplayForm::*click)()) {
    b = new QToolButton(Panel_Tool);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addWidget(b);
    if (click != nullptr) connect(b, &QToolButton::clicked, this, click);
  };
  tool(ToolButton_Play, "ToolButton_Play", &TReplayForm::PlayClick);
  tool(ToolButton_Pause, "ToolButton_Pause", &TReplayForm::PauseClick);
  tool(ToolButton_Stop, "ToolButton_Stop", &TReplayForm::StopClick);
  tool(ToolButton_StopAll, "ToolButton_StopAll", &TReplayForm::StopAllClick);
  tool(ToolButton_StepForward, "ToolButton_StepForward", &TReplayForm::StepForwardClick);
  tool(ToolButton_Slow, "ToolButton_Slow", &TReplayForm::SlowClick);
  tool(ToolButton_Fast, "ToolButton_Fast", &TReplayForm::FastClick);
  tool(ToolButton_Capture, "ToolButton_Capture", &TReplayForm::CaptureClick);
  tool(ToolButton_Sound, "ToolButton_Sound", &TReplayForm::SoundClick);
  ToolButton_Sound->setCheckable(true);
  TrackBar_Volume = new QSlider(Qt::Horizontal, Panel_Tool);
  TrackBar_Volume->setObjectName(QStringLiteral("TrackBar_Volume"));
  TrackBar_Volume->setRange(0, kMaxVolume);
  TrackBar_Volume->setValue(kDefaultVolume);
  TrackBar_Volume->setFixedWidth(80);
  connect(TrackBar_Volume, &QSlider::valueChanged, this, [this] {
    if (FSoundOn) applySound();
  });
  tools->addWidget(TrackBar_Volume);
  tool(ToolButton_HideList, "ToolButton_HideList", nullptr);
  ToolButton_HideList->hide();
  tool(ToolButton_FullScreen, "ToolButton_FullScreen", &TReplayForm::FullScreenClick);
  tool(ToolButton_Backup, "ToolButton_Backup", &TReplayForm::BackupClick);
  tool(ToolButton_Exit, "ToolButton_Exit", nullptr);
  connect(ToolButton_Exit, &QToolButton::clicked, this, &QDialog::reject);
  tools->addStretch(1);
  left->addWidget(Panel_Tool);

  TrackBar_PlayPos = new QSlider(Qt::Horizontal, this);
  TrackBar_PlayPos->setObjectName(QStringLiteral("TrackBar_PlayPos"));
  TrackBar_PlayPos->setRange(0, kPositionMax);
  TrackBar_PlayPos->setEnabled(false);  // shows the position; seeking a stream is not offered
  left->addWidget(TrackBar_PlayPos);

  StatusBar_Play = new QWidget(this);
  StatusBar_Play->setObjectName(QStringLiteral("StatusBar_Play"));
  auto* status = new QHBoxLayout(StatusBar_Play);
  status->setContentsMargins(0, 0, 0, 0);
  status->setSpacing(2);
  const int stretch[8] = {0, 3, 0, 1, 0, 1, 1, 1};
  for (int i = 0; i < 8; ++i) {
    auto* panel = new QLabel(StatusBar_Play);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->addWidget(panel, stretch[i]);
    FStatusPanels[static_cast<size_t>(i)] = panel;
  }
  left->addWidget(StatusBar_Play);
  ProgressBar_Download = new QProgressBar(this);
  ProgressBar_Download->setObjectName(QStringLiteral("ProgressBar_Download"));
  ProgressBar_Download->hide();
  left->addWidget(ProgressBar_Download);

  Panel_Chooser = new QWidget(this);
  Panel_Chooser->setObjectName(QStringLiteral("Panel_Chooser"));
  Panel_Chooser->setFixedWidth(380);
  root->addWidget(Panel_Chooser);
  auto* chooser = new QVBoxLayout(Panel_Chooser);
  chooser->setContentsMargins(2, 2, 2, 2);
  auto* connection = new QGridLayout;
  chooser->addLayout(connection);
  const auto label = [&](const char* english, const char* name) {
    auto* l = new QLabel(T(english), Panel_Chooser);
    l->setObjectName(QString::fromLatin1(name));
    l->setFixedWidth(TextPixelWidth(l->text()) + 4);
    return l;
  };
  ComboBox_Remote_IP = new QComboBox(Panel_Chooser);
  ComboBox_Remote_IP->setObjectName(QStringLiteral("ComboBox_Remote_IP"));
  ComboBox_Remote_IP->setEditable(true);
  SpinEdit_Remote_Port = new QSpinBox(Panel_Chooser);
  SpinEdit_Remote_Port->setObjectName(QStringLiteral("SpinEdit_Remote_Port"));
  SpinEdit_Remote_Port->setRange(0, 65535);
  Edit_UserName = new QLineEdit(Panel_Chooser);
  Edit_UserName->setObjectName(QStringLiteral("Edit_UserName"));
  Edit_Password = new QLineEdit(Panel_Chooser);
  Edit_Password->setObjectName(QStringLiteral("Edit_Password"));
  Edit_Password->setEchoMode(QLineEdit::Password);
  Button_Connect = new QPushButton(T("Connect"), Panel_Chooser);
  Button_Connect->setObjectName(QStringLiteral("Button_Connect"));
  Button_Connect->setDefault(true);
  settings::pressOnReturn(ComboBox_Remote_IP, Button_Connect);
  connection->addWidget(label("IP Address:", "Label_IP"), 0, 0);
  connection->addWidget(ComboBox_Remote_IP, 0, 1);
  connection->addWidget(label("Port:", "Label_Port"), 1, 0);
  connection->addWidget(SpinEdit_Remote_Port, 1, 1);
  connection->addWidget(label("User Name:", "Label_UserName"), 2, 0);
  connection->addWidget(Edit_UserName, 2, 1);
  connection->addWidget(label("Password:", "Label_Password"), 3, 0);
  connection->addWidget(Edit_Password, 3, 1);
  connection->addWidget(Button_Connect, 4, 1, Qt::AlignRight);
  connect(Button_Connect, &QPushButton::clicked, this, &TReplayForm::Button_ConnectClick);
  connect(Edit_Password, &QLineEdit::returnPressed, this, &TReplayForm::Button_ConnectClick);
  setTabOrder(ComboBox_Remote_IP, SpinEdit_Remote_Port);
  setTabOrder(SpinEdit_Remote_Port, Edit_UserName);
  setTabOrder(Edit_UserName, Edit_Password);
  setTabOrder(Edit_Password, Button_Connect);

  const auto checkList = [&](QListWidget*& list, const char* name, QPushButton*& all,
                             const char* allName, const char* caption, const char* labelName,
                             int height) {
    auto* row = new QHBoxLayout;
    row->addWidget(label(caption, labelName));
    all = new QPushButton(T("Select all"), Panel_Chooser);
    all->setObjectName(QString::fromLatin1(allName));
    row->addStretch(1);
    row->addWidget(all);
    chooser->addLayout(row);
    list = new QListWidget(Panel_Chooser);
    list->setObjectName(QString::fromLatin1(name));
    list->setFixedHeight(height);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    chooser->addWidget(list);
    connect(list, &QListWidget::itemChanged, this, &TReplayForm::requestRebuild);
    QListWidget* l = list;
    QPushButton* b = all;
    connect(all, &QPushButton::clicked, this, [l, b] {
      const bool tick = b->text() == T("Select all");
      for (int i = 0; i < l->count(); ++i)
        l->item(i)->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
      b->setText(tick ? T("Clear all") : T("Select all"));
    });
  };
  checkList(CheckListBox_Channel, "CheckListBox_Channel", Button_SelectAllChannel,
            "Button_SelectAllChannel", "Channel list:1", "Label_ChannelList", 76);
  checkList(CheckListBox_FileType, "CheckListBox_FileType", Button_SelectAllType,
            "Button_SelectAllType", "File type:1", "Label_FileType", 28);
  for (const char* type : {"Manual", "Alarm"}) {
    auto* item = new QListWidgetItem(T(type), CheckListBox_FileType);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  const auto picker = [&](const char* caption, const char* labelName, QDateEdit*& date,
                          const char* dateName, QTimeEdit*& time, const char* timeName) {
    auto* row = new QHBoxLayout;
    row->addWidget(label(caption, labelName));
    date = new QDateEdit(Panel_Chooser);
    date->setObjectName(QString::fromLatin1(dateName));
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date->setCalendarPopup(true);
    time = new QTimeEdit(Panel_Chooser);
    time->setObjectName(QString::fromLatin1(timeName));
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    row->addWidget(date, 1);
    row->addWidget(time, 1);
    chooser->addLayout(row);
    connect(date, &QDateEdit::dateChanged, this, &TReplayForm::requestRebuild);
    connect(time, &QTimeEdit::timeChanged, this, &TReplayForm::requestRebuild);
  };
  picker("Beginning Time:1", "Label_Start", DateTimePicker_StartDate, "DateTimePicker_StartDate",
         DateTimePicker_StartTime, "DateTimePicker_StartTime");
  picker("End Time:1", "Label_End", DateTimePicker_EndDate, "DateTimePicker_EndDate",
         DateTimePicker_EndTime, "DateTimePicker_EndTime");

  ListView_ReplayFile = new QTreeWidget(Panel_Chooser);
  ListView_ReplayFile->setObjectName(QStringLiteral("ListView_ReplayFile"));
  ListView_ReplayFile->setColumnCount(7);
  ListView_ReplayFile->setRootIsDecorated(false);
  ListView_ReplayFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView_ReplayFile->setColumnHidden(kNameColumn, true);
  ListView_ReplayFile->header()->setStretchLastSection(false);
  chooser->addWidget(ListView_ReplayFile, 1);
  connect(ListView_ReplayFile, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) {
            TPlayChannelInfo& info = FChannels[static_cast<size_t>(FSelected)];
            if (item == nullptr || info.state != kIdle || FFetches[static_cast<size_t>(FSelected)])
              return;
            info.remoteName = item->data(kNameColumn, Qt::UserRole).toByteArray().toStdString();
            info.size = item->data(kNameColumn, kSizeRole).toLongLong();
            startStream(FSelected);
          });

  Panel_Info = new QLabel(this);
  Panel_Info->setObjectName(QStringLiteral("Panel_Info"));
  Panel_Info->setAlignment(Qt::AlignCenter);
  Panel_Info->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel_Info->setAutoFillBackground(true);
  Panel_Info->hide();

  FPlayTimer = new QTimer(this);
  FPlayTimer->setObjectName(QStringLiteral("PlayTimer"));
  FPlayTimer->setInterval(kTimerMs);
  connect(FPlayTimer, &QTimer::timeout, this, &TReplayForm::PlayTimer);
}

void TReplayForm::translateTexts() {
  setWindowTitle(QApplication::applicationDisplayName() + QStringLiteral("    ") +
                 T("Playback record of Remote"));
  const std::pair<QToolButton*, const char*> hints[] = {{ToolButton_Play, "Play"},
                                                        {ToolButton_Pause, "Pause"},
                                                        {ToolButton_Stop, "Stop selected channel"},
                                                        {ToolButton_StopAll, "Stop all channels"},
                                                        {ToolButton_StepForward, "Forward frame"},
                                                        {ToolButton_Slow, "Slow Motion"},
                                                        {ToolButton_Fast, "Fast Forward"},
                                                        {ToolButton_Capture, "Capture Image"},
                                                        {ToolButton_Sound, "Switch sound"},
                                                        {ToolButton_HideList, "Hide/show list"},
                                                        {ToolButton_FullScreen, "Full screen"},
                                                        {ToolButton_Backup, "Backup"},
                                                        {ToolButton_Exit, "Exit"}};
  for (const auto& [button, english] : hints) {
    button->setText(T(english));
    button->setToolTip(T(english));
  }
  TrackBar_Volume->setToolTip(T("Adjust volume"));
  FStatusPanels[0]->setText(T("Play File"));
  FStatusPanels[2]->setText(T("Played Time"));
  FStatusPanels[4]->setText(T("Played Frame"));
  ListView_ReplayFile->setHeaderLabels({T("Channel"), T("Beginning Time"), T("End Time"),
                                        T("File type"), T("File Size(KB)"),
                                        T("The length of time(s)"), QString()});
}

QString TReplayForm::statusText(int panel) const {
  return panel >= 0 && panel < 8 ? FStatusPanels[static_cast<size_t>(panel)]->text() : QString();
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
  const bool named = !userName.isEmpty();
  Edit_UserName->setText(named ? userName : gDefaultUserName);
  Edit_Password->setText(named ? password : gDefaultPassword);
}

void TReplayForm::noteNetwork(const QString& text) {
  FNetNote = text;
  if (!FDownload) setStatus(7, FNetNote);
}

void TReplayForm::noteWaitEnd(const Operation& op) {
  if (op.thread.connectFailed()) {
    noteNetwork(
        QString::fromUtf8(kNoConnectionNote).arg(platform::tcpcomm::kConnectTimeoutSeconds));
  } else if (op.thread.timedOut()) {
    noteNetwork(QString::fromUtf8(kTimedOutNote).arg(op.thread.FReplyTimeoutMs / 1000));
  }
}

void TReplayForm::setStatus(int panel, const QString& text) {
  FStatusPanels[static_cast<size_t>(panel)]->setText(text);
}

void TReplayForm::say(const QString& text, bool information) {
  showMessage(information ? T("Information") : T("Warning"), text, information);
}

void TReplayForm::enableChooser(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           CheckListBox_Channel, Button_SelectAllChannel, CheckListBox_FileType,
           Button_SelectAllType, DateTimePicker_StartDate, DateTimePicker_StartTime,
           DateTimePicker_EndDate, DateTimePicker_EndTime, ListView_ReplayFile}) {
    w->setEnabled(on);
  }
}

void TReplayForm::resetButtons() {
  ToolButton_Play->setEnabled(true);
  for (QToolButton* b : {ToolButton_Pause, ToolButton_Stop, ToolButton_StepForward, ToolButton_Slow,
                         ToolButton_Fast, ToolButton_Capture}) {
    b->setEnabled(false);
  }
}

QString TReplayForm::speedText(int speed) const {
  if (speed == 0) return T("1X Play");
  return QString::number(std::abs(speed) + 1) + (speed > 0 ? T("X Fast") : T("X Slow"));
}

std::unique_ptr<TReplayForm::Operation> TReplayForm::makeOperation() {
  auto op = std::make_unique<Operation>();
  op->relay =
      new MessageRelay(this, [this](int m, qintptr w, qintptr l) { handleMessage(m, w, l); });
  op->thread.FWindow = op->relay;
  return op;
}

// --- layout ---

void TReplayForm::LayoutPlayWindows(int count) {
  QRect area = Panel_Replay->rect();
  if (FFullScreen) area.adjust(1, 0, -1, 0);
  const settings::TRect box{area.left(), area.top(), area.left() + area.width(),
                            area.top() + area.height()};
  std::array<settings::TRect, kWindows> rects{};
  int cells = settings::TArithmetic::GetSplitRects(box, std::clamp(count, 1, kWindows), rects);
  if (cells <= 0) return;
  cells = std::min(cells, kWindows);
  settings::TArithmetic::GetSplitRects(box, cells, rects);
  FLaidOut = cells;
  for (int w = 0; w < kWindows; ++w) {
    TPlayChannelInfo& info = FChannels[static_cast<size_t>(w)];
    const settings::TRect& r = rects[static_cast<size_t>(w)];
    if (w < cells) {
      // The split leaves a one-pixel seam at the right and the bottom of every cell.
      info.rect = QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    }
    const bool visible = FEnlarged >= 0 ? w == FEnlarged : w < cells;
    if (FEnlarged == w) {
      info.window->setGeometry(area);
    } else if (w < cells) {
      info.window->setGeometry(info.rect);
    }
    info.window->setVisible(visible);
  }
  if (FSelected >= cells && FEnlarged < 0) FSelected = 0;
  placeSelectionFrame();
}

void TReplayForm::placeSelectionFrame() {
  const bool single = FLaidOut <= 1 || FEnlarged >= 0;
  const QRect g = FChannels[static_cast<size_t>(FSelected)].window->geometry();
  FFrame[0]->setGeometry(g.left(), g.top(), g.width(), 1);
  FFrame[1]->setGeometry(g.left(), g.bottom(), g.width(), 1);
  FFrame[2]->setGeometry(g.left(), g.top(), 1, g.height());
  FFrame[3]->setGeometry(g.right(), g.top(), 1, g.height());
  for (QFrame* f : FFrame) {
    f->setVisible(!single);
    f->raise();
  }
}

void TReplayForm::selectWindow(int window) {
  if (window < 0 || window >= kWindows) return;
  FSelected = window;
  placeSelectionFrame();
  applySound();
  PlayTimer();
}

void TReplayForm::setFullScreen(bool on) {
  if (on == FFullScreen) return;
  FFullScreen = on;
  if (on) {
    FNormalGeometry = geometry();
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
    if (FNormalGeometry.isValid()) setGeometry(FNormalGeometry);
  }
  LayoutPlayWindows(FLaidOut);
}

void TReplayForm::FullScreenClick() {
  setFullScreen(true);
}

bool TReplayForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Panel_Replay && e->type() == QEvent::Resize) {
    LayoutPlayWindows(FLaidOut);
    return false;
  }
  for (int w = 0; w < kWindows; ++w) {
    if (watched != FChannels[static_cast<size_t>(w)].window) continue;
    if (e->type() == QEvent::MouseButtonPress) {
      const auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::RightButton) {
        setFullScreen(false);
      } else if (m->button() == Qt::LeftButton) {
        selectWindow(w);
      }
    } else if (e->type() == QEvent::MouseButtonDblClick) {
      FEnlarged = FEnlarged >= 0 ? -1 : w;
      if (FEnlarged >= 0) FSelected = w;
      LayoutPlayWindows(FLaidOut);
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
  if (e->type() == QEvent::WindowStateChange && FFullScreen && !isMaximized()) {
    setFullScreen(false);
  }
  return QDialog::event(e);
}

// --- connecting and the file list ---

void TReplayForm::Button_ConnectClick() {
  enableChooser(false);
  CheckListBox_Channel->clear();
  {
    const QSignalBlocker quiet(CheckListBox_FileType);
    for (int i = 0; i < CheckListBox_FileType->count(); ++i) {
      CheckListBox_FileType->item(i)->setCheckState(Qt::Unchecked);
    }
  }
  ListView_ReplayFile->clear();
  const QString address = ComboBox_Remote_IP->currentText().trimmed();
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
  FSearch.reset();
  FList->clear();
  noteNetwork(QString());
  FSearch = makeOperation();
  TClientCommThread& t = FSearch->thread;
  t.FOperation = TClientCommThread::SearchFiles;
  t.FReplyTimeoutMs = replyTimeoutMs;
  t.FInfo.address = address;
  t.FInfo.port = SpinEdit_Remote_Port->value();
  t.FInfo.userName = Edit_UserName->text();
  t.FInfo.password = Edit_Password->text();
  t.FInfo.startTime = QDateTime(DateTimePicker_StartDate->date(), DateTimePicker_StartTime->time());
  t.FInfo.endTime = QDateTime(DateTimePicker_EndDate->date(), DateTimePicker_EndTime->time());
  t.FMessage = kMsgSearchResult;
  t.FList = FList;
  t.start();
}

void TReplayForm::searchResult(qintptr wParam, qintptr lParam) {
  Panel_Info->hide();
  Button_Connect->setEnabled(true);
  if (wParam < 0 && FSearch) noteWaitEnd(*FSearch);
  if (wParam == kSearchBrokeMidway) {
    say(T("Find Record File Failed") + T("!"));
  } else if (wParam < 0) {
    say(T("Connect server failure") + T("!"));
  } else if (wParam > 0) {
    platform::postMessage(this, kMsgRebuildList, wParam, 0);
  } else if (lParam == 1) {
    say(T("No useable channel") + T("!"));
  }
}

void TReplayForm::requestRebuild() {
  // A tick of "select all" changes every item: one rebuild serves them all.
  if (FRebuildQueued) return;
  FRebuildQueued = true;
  platform::postMessage(this, kMsgRebuildList, 0, 1);
}

void TReplayForm::fillChannelList(int count) {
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

void TReplayForm::rebuildFileList() {
  std::set<int> channels;
  for (int i = 0; i < CheckListBox_Channel->count(); ++i) {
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
  std::vector<FileRow> rows;
  const QLocale locale;
  for (const TRemoteFileRecord& e : FList->snapshot()) {
    if (listable(e, filter)) rows.push_back(fileRowOf(e, locale));
  }
  std::sort(rows.begin(), rows.end(), rowBefore);
  if (FList->cut()) noteNetwork(QString::fromUtf8(kListCutNote).arg(FList->limit()));

  // The ticks, the row the operator is on and the row at the top of the view survive the
  // rebuild: a list that jumps while files are ticked loses the tick.
  const auto keyOf = [](const QTreeWidgetItem* item) {
    return item != nullptr ? item->data(kNameColumn, Qt::UserRole).toByteArray() : QByteArray();
  };
  std::set<QByteArray> ticked;
  for (int i = 0; i < ListView_ReplayFile->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = ListView_ReplayFile->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) ticked.insert(keyOf(item));
  }
  const QByteArray current = keyOf(ListView_ReplayFile->currentItem());
  const QByteArray top = keyOf(ListView_ReplayFile->itemAt(0, 0));
  const int scrolled = ListView_ReplayFile->verticalScrollBar()->value();

  ListView_ReplayFile->setUpdatesEnabled(false);
  ListView_ReplayFile->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  QTreeWidgetItem* currentItem = nullptr;
  QTreeWidgetItem* topItem = nullptr;
  for (const FileRow& r : rows) {
    auto* item = new QTreeWidgetItem(r.texts);
    item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    const QByteArray key = QByteArray::fromStdString(r.remoteName);
    item->setCheckState(0, ticked.count(key) != 0 ? Qt::Checked : Qt::Unchecked);
    item->setText(kNameColumn, QString::fromStdString(platform::gbkToUtf8(r.remoteName)));
    item->setData(kNameColumn, Qt::UserRole, key);
    item->setData(kNameColumn, kSizeRole, static_cast<qlonglong>(r.sizeBytes));
    if (currentItem == nullptr && !current.isEmpty() && key == current) currentItem = item;
    if (topItem == nullptr && !top.isEmpty() && key == top) topItem = item;
    items.push_back(item);
  }
  ListView_ReplayFile->addTopLevelItems(items);
  for (int c = 0; c < kNameColumn; ++c) ListView_ReplayFile->resizeColumnToContents(c);
  if (currentItem != nullptr) ListView_ReplayFile->setCurrentItem(currentItem);
  if (topItem != nullptr) {
    ListView_ReplayFile->scrollToItem(topItem, QAbstractItemView::PositionAtTop);
  } else {
    ListView_ReplayFile->verticalScrollBar()->setValue(scrolled);
  }
  ListView_ReplayFile->setUpdatesEnabled(true);
}

void TReplayForm::handleMessage(int message, qintptr wParam, qintptr lParam) {
  switch (message) {
    case kMsgSearchResult:
      searchResult(wParam, lParam);
      break;
    case kMsgRebuildList:
      if (lParam == 0 && wParam > 0) {
        fillChannelList(static_cast<int>(std::min<qintptr>(wParam, wire::kMaxChannels)));
        enableChooser(true);
      } else if (lParam == 0) {
        break;
      } else {
        FRebuildQueued = false;
      }
      rebuildFileList();
      break;
    case kMsgStreamEvent:
      streamEvent(wParam, lParam);
      break;
    case kMsgDownloadEvent:
      downloadEvent(wParam, lParam);
      break;
    default:
      break;
  }
}

// --- playing ---

void TReplayForm::PlayClick() {
  TPlayChannelInfo& sel = FChannels[static_cast<size_t>(FSelected)];
  if (sel.port >= 0 && (sel.state == kPaused || sel.state == kSteppingForward ||
                        sel.state == kSteppingBack || sel.state == kSlow || sel.state == kFast)) {
    if (PlayControl(sel.port, sel.window->handle(), sel.state == kPaused ? kPlayResume : kPlayPlay,
                    0) == 0) {
      sel.state = kPlaying;
      sel.speed = 0;
      setStatus(6, speedText(0));
    }
    return;
  }
  std::vector<int> assigned;
  int next = 0;
  for (int i = 0; i < ListView_ReplayFile->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = ListView_ReplayFile->topLevelItem(i);
    if (item->checkState(0) != Qt::Checked) continue;
    item->setCheckState(0, Qt::Unchecked);
    while (next < kWindows && (FChannels[static_cast<size_t>(next)].state != kIdle ||
                               FFetches[static_cast<size_t>(next)])) {
      ++next;
    }
    if (next >= kWindows) continue;
    TPlayChannelInfo& info = FChannels[static_cast<size_t>(next)];
    info.remoteName = item->data(kNameColumn, Qt::UserRole).toByteArray().toStdString();
    info.size = item->data(kNameColumn, kSizeRole).toLongLong();
    assigned.push_back(next++);
  }
  if (assigned.empty()) return;
  FEnlarged = -1;
  LayoutPlayWindows(assigned.back() + 1);
  FSelected = 0;
  placeSelectionFrame();
  for (int w : assigned) startStream(w);
}

void TReplayForm::startStream(int window) {
  TPlayChannelInfo& info = FChannels[static_cast<size_t>(window)];
  info.fileName = QString::fromStdString(platform::gbkToUtf8(info.remoteName));
  info.received = 0;
  info.totalFrames = -1;
  auto op = makeOperation();
  TClientCommThread& t = op->thread;
  t.FOperation = TClientCommThread::FetchFile;
  t.FInfo.address = ComboBox_Remote_IP->currentText().trimmed();
  t.FInfo.port = SpinEdit_Remote_Port->value();
  t.FMessage = kMsgStreamEvent;
  t.FReplyTimeoutMs = replyTimeoutMs;
  t.FStream.remoteName = info.remoteName;
  t.FStream.windowIndex = window;
  t.FStream.window = info.window->handle();
  const QRect g = info.window->geometry();
  t.FStream.left = g.left();
  t.FStream.top = g.top();
  t.FStream.right = g.left() + g.width();
  t.FStream.bottom = g.top() + g.height();
  t.start();
  FFetches[static_cast<size_t>(window)] = std::move(op);
}

void TReplayForm::streamEvent(qintptr wParam, qintptr lParam) {
  if (lParam == kStreamProgress) {
    const int window = static_cast<int>(wParam / 65536);
    if (window >= 0 && window < kWindows)
      FChannels[static_cast<size_t>(window)].received += wParam % 65536;
    return;
  }
  const int window = static_cast<int>(wParam);
  if (window < 0 || window >= kWindows) return;
  TPlayChannelInfo& info = FChannels[static_cast<size_t>(window)];
  if (lParam >= 0) {
    info.port = static_cast<int>(lParam);
    info.state = kPlaying;
    info.speed = 0;
    applySound();
    if (window == FSelected) {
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
  if (FFetches[static_cast<size_t>(window)] && lParam == kFetchFailed) {
    noteWaitEnd(*FFetches[static_cast<size_t>(window)]);
  }
  FFetches[static_cast<size_t>(window)].reset();
  if (lParam == kFetchRefused) {
    const QString name = info.fileName;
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
  TPlayChannelInfo& info = FChannels[static_cast<size_t>(window)];
  if (info.port >= 0) PlayControl(info.port, info.window->handle(), kPlayStop, 0);
  int port = info.port;
  if (auto& op = FFetches[static_cast<size_t>(window)]) {
    op->thread.stop();
    if (port < 0) port = op->thread.streamPort();
    op.reset();
  }
  if (port >= 0) CloseStream(&port);
  info.port = -1;
  info.state = kIdle;
  info.speed = -1;
  info.received = 0;
  info.totalFrames = -1;
  info.window->update();
}

void TReplayForm::StopClick() {
  stopWindow(FSelected);
  PlayTimer();
}

void TReplayForm::StopAllClick() {
  // A search still waiting for the server ends here too.
  if (FSearch && !FSearch->thread.finished()) {
    FSearch.reset();
    Panel_Info->hide();
    Button_Connect->setEnabled(true);
    noteNetwork(QString::fromUtf8(kStoppedNote));
  }
  for (int w = 0; w < kWindows; ++w) stopWindow(w);
  FEnlarged = -1;
  LayoutPlayWindows(4);
  PlayTimer();
}

void TReplayForm::PauseClick() {
  TPlayChannelInfo& sel = FChannels[static_cast<size_t>(FSelected)];
  if (sel.port < 0) return;
  if (PlayControl(sel.port, sel.window->handle(), kPlayPause, 0) == 0) sel.state = kPaused;
}

void TReplayForm::StepForwardClick() {
  TPlayChannelInfo& sel = FChannels[static_cast<size_t>(FSelected)];
  if (sel.port < 0) return;
  PauseClick();
  if (PlayControl(sel.port, sel.window->handle(), kPlayStepForward, 0) == 0) {
    sel.state = kSteppingForward;
  }
}

void TReplayForm::SlowClick() {
  TPlayChannelInfo& sel = FChannels[static_cast<size_t>(FSelected)];
  if (sel.port < 0 || sel.speed <= -4) return;
  if (PlayControl(sel.port, sel.window->handle(), kPlaySlow, sel.speed - 1) != 0) return;
  --sel.speed;
  sel.state = sel.speed == 0 ? kPlaying : kSlow;
  setStatus(6, speedText(sel.speed));
}

void TReplayForm::FastClick() {
  TPlayChannelInfo& sel = FChannels[static_cast<size_t>(FSelected)];
  if (sel.port < 0 || sel.speed >= 4) return;
  if (PlayControl(sel.port, sel.window->handle(), kPlayFast, sel.speed + 1) != 0) return;
  ++sel.speed;
  sel.state = sel.speed == 0 ? kPlaying : kFast;
  setStatus(6, speedText(sel.speed));
}

void TReplayForm::SoundClick() {
  FSoundOn = !FSoundOn;
  ToolButton_Sound->setChecked(FSoundOn);
  applySound();
}

void TReplayForm::applySound() {
  const int volume = TrackBar_Volume->value();
  for (int w = 0; w < kWindows; ++w) {
    const TPlayChannelInfo& info = FChannels[static_cast<size_t>(w)];
    if (info.port < 0) continue;
    OpenCloseAudio(info.port, FSoundOn && w == FSelected ? 1 : 0, volume);
  }
}

void TReplayForm::CaptureClick() {
  const TPlayChannelInfo& sel = FChannels[static_cast<size_t>(FSelected)];
  if (sel.port < 0 || FDisks == nullptr) return;
  const std::string dos = FDisks->MakePlaybackSnapshotName(FSelected);
  if (dos.empty()) return;  // every name of this second is taken
  const std::string folder = dos.substr(0, dos.rfind('\\'));
  const auto real = platform::mapDosPath(dos);
  if (!real || TDiskManager::ForceFolders(folder) != 0) {
    say(T("Cannot create directory") + T("!"), true);
    return;
  }
  CaptureBMP(sel.port, real->string().c_str());
}

// --- downloading ---

void TReplayForm::BackupClick() {
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < ListView_ReplayFile->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = ListView_ReplayFile->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked && row == nullptr) row = item;
    item->setCheckState(0, Qt::Unchecked);
  }
  if (row == nullptr) return;
  bool firstFilter = true;
  QString path = chooseSaveFile(firstFilter);
  if (path.trimmed().isEmpty()) return;
  if (firstFilter && !path.trimmed().endsWith(QStringLiteral(".mpg")))
    path += QStringLiteral(".mpg");
  if (FDownload) return;
  setStatus(7, T("Downloading"));
  platform::LogFile file =
      platform::LogFile::open(path.toStdString(), platform::LogFile::Mode::kCreateTruncate);
  if (!file.isOpen()) {
    setStatus(7, QString());
    return;
  }
  const std::int64_t size = row->data(kNameColumn, kSizeRole).toLongLong();
  ProgressBar_Download->setRange(0,
                                 static_cast<int>(std::min<std::int64_t>(size / 1024, INT32_MAX)));
  ProgressBar_Download->setValue(0);
  FGrownForDownload = !isMaximized() && !isMinimized() && !FFullScreen;
  ProgressBar_Download->show();
  if (FGrownForDownload) resize(width(), height() + ProgressBar_Download->sizeHint().height() + 1);
  FDownload = makeOperation();
  TClientCommThread& t = FDownload->thread;
  t.FOperation = TClientCommThread::FetchFile;
  t.FInfo.address = ComboBox_Remote_IP->currentText().trimmed();
  t.FInfo.port = SpinEdit_Remote_Port->value();
  t.FMessage = kMsgDownloadEvent;
  t.FReplyTimeoutMs = replyTimeoutMs;
  t.FStream.remoteName = row->data(kNameColumn, Qt::UserRole).toByteArray().toStdString();
  t.FTargetFile = std::move(file);
  t.FExpectedBytes = size;
  FDownloadListedBytes = size;
  t.start();
}

void TReplayForm::finishDownload() {
  FDownload.reset();
  ProgressBar_Download->hide();
  if (FGrownForDownload) resize(width(), height() - ProgressBar_Download->sizeHint().height() - 1);
  FGrownForDownload = false;
  setStatus(7, FNetNote);
}

void TReplayForm::downloadEvent(qintptr wParam, qintptr lParam) {
  if (lParam >= 0) {
    ProgressBar_Download->setValue(static_cast<int>(std::min<qintptr>(wParam / 1024, INT32_MAX)));
    return;
  }
  if (FDownload && lParam == kFetchFailed) noteWaitEnd(*FDownload);
  finishDownload();
  if (lParam != kFetchEnded) {
    say(T("Download recorder files failure") + T("!"));
    return;
  }
  QString text = T("Finish downloading recorder files") + T(".");
  // The server's close is the end of the file, also before the listed size (which is whole
  // kilobytes, so a little short is no news): the operator learns what was kept.
  const std::int64_t written = wParam;
  if ((written + 1023) / 1024 < FDownloadListedBytes / 1024) {
    text += QStringLiteral("\n") + QString::fromUtf8(kEndedShortText)
                                       .arg(written / 1024)
                                       .arg(written)
                                       .arg(FDownloadListedBytes / 1024);
  }
  say(text, true);
}

// --- status ---

void TReplayForm::PlayTimer() {
  setStatus(7, FDownload ? T("Downloading") : FNetNote);
  TPlayChannelInfo& sel = FChannels[static_cast<size_t>(FSelected)];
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
  ToolButton_Play->setEnabled(held || slowOrFast);
  ToolButton_Pause->setEnabled(sel.state == kPlaying || slowOrFast);
  ToolButton_Stop->setEnabled(true);
  for (QToolButton* b2 :
       {ToolButton_StepForward, ToolButton_Slow, ToolButton_Fast, ToolButton_Capture}) {
    b2->setEnabled(true);
  }
}

}  // namespace playback
