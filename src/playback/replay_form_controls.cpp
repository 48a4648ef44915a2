/*
 * Creates the widgets of the remote playback dialog and wires them to its commands. buildControls
 * runs the builders in turn: the play area, tool bar and status bar fill the left column, and the
 * chooser on the right gets the connection fields, check lists, time pickers and file list. Button
 * clicks go straight to the form's command methods, while a changed tick, date or time calls
 * requestRebuild. A double click on a listed recording copies its name and size into the selected
 * window's channel entry and starts the stream there. translateTexts uses widgets from several
 * builders, so it must run after buildControls.
 */
#include "playback/replay_form.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "playback/clip_export_form.h"
#include "playback/file_list_model.h"
#include "playback/replay_form_parts.h"
#include "settings/address_box_return.h"
#include "view/video_surface.h"

// The player's widgets: built once with their object names, layouts, tab order and the
// signals that lead to the form's commands.
namespace playback {
namespace {

using namespace replay_parts;

// A label of the chooser, as wide as its Chinese text.
QLabel* chooserLabel(QWidget* parent, const char* english, const char* name) {
  // The width is measured once, from the text T returns at this moment; a longer text set later
  // would be cut off at this width.
  auto* l = new QLabel(T(english), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFixedWidth(TextPixelWidth(l->text()) + 4);
  return l;
}

}  // namespace

// The order of the steps matters: the four chooser builders parent their widgets to Panel_Chooser,
// so it must exist before they run. Each widget is owned by its Qt parent and goes with the
// dialog, so nothing here needs a delete.
void TReplayForm::buildControls() {
  QFont font(QStringLiteral("SimSun"));
  // A size in pixels rather than points keeps the text in proportion to the fixed pixel widths and
  // heights used below.
  font.setPixelSize(12);
  setFont(font);
  resize(1120, 720);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  root->setSpacing(2);

  auto* left = new QVBoxLayout;
  left->setSpacing(1);
  // Stretch 1 gives the left column all the width the chooser leaves. At 1120 pixels that is 1120
  // - 4 for the margins - 2 for the spacing - 380 = 734.
  root->addLayout(left, 1);
  buildPlayArea(left);
  buildToolBar(left);
  buildStatusBar(left);

  Panel_Chooser = new QWidget(this);
  Panel_Chooser->setObjectName(QStringLiteral("Panel_Chooser"));
  Panel_Chooser->setFixedWidth(380);
  root->addWidget(Panel_Chooser);
  auto* chooser = new QVBoxLayout(Panel_Chooser);
  chooser->setContentsMargins(2, 2, 2, 2);
  buildConnectionFields(chooser);
  buildCheckLists(chooser);
  buildPickers(chooser);
  buildFileList(chooser);

  // This label is in no layout, so whoever shows it must also place it. Being created after the
  // panels, it is stacked above them.
  Panel_Info = new QLabel(this);
  Panel_Info->setObjectName(QStringLiteral("Panel_Info"));
  Panel_Info->setAlignment(Qt::AlignCenter);
  Panel_Info->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel_Info->setAutoFillBackground(true);
  Panel_Info->hide();

  // Only the interval is set here; the timer stays silent until other code starts it.
  playTimer_ = new QTimer(this);
  playTimer_->setObjectName(QStringLiteral("PlayTimer"));
  playTimer_->setInterval(kTimerMs);
  connect(playTimer_, &QTimer::timeout, this, &TReplayForm::PlayTimer);
  rebuildTimer_ = new QTimer(this);
  // Single shot: one start gives one rebuildFileList, and starting it again while it is pending
  // begins the wait anew. No interval is set here, so the caller has to give the delay.
  rebuildTimer_->setSingleShot(true);
  connect(rebuildTimer_, &QTimer::timeout, this, &TReplayForm::rebuildFileList);
}

// Makes all kWindows surfaces at once and keeps them for the life of the dialog; a layout then
// only shows, hides and moves them. Each is stored in channels_ at its own number, so the pointer
// in window is valid for every channel after this call.
void TReplayForm::buildPlayArea(QVBoxLayout* left) {
  Panel_Replay = new QWidget(this);
  Panel_Replay->setObjectName(QStringLiteral("Panel_Replay"));
  Panel_Replay->setAutoFillBackground(true);
  QPalette black = Panel_Replay->palette();
  // Despite the variable's name the colour is a dark grey. It is painted only because
  // autoFillBackground is on; a plain QWidget would otherwise leave its background to its parent.
  black.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40));
  Panel_Replay->setPalette(black);
  Panel_Replay->installEventFilter(this);
  left->addWidget(Panel_Replay, 1);
  for (int w = 0; w < kWindows; ++w) {
    auto* surface = new view::VideoSurface(Panel_Replay);
    surface->setObjectName(QStringLiteral("PlayWindow%1").arg(w));
    surface->installEventFilter(this);
    // Hidden explicitly, so that showing the dialog does not bring up all 16 surfaces; those in
    // use must be shown by a call of their own.
    surface->hide();
    channels_[static_cast<size_t>(w)].window = surface;
  }
  // The marker of the selected window consists of four separate frames. They are created after the
  // surfaces and so lie above them, and they let the mouse through, so that a click on the marker
  // still reaches what is under it.
  for (auto& f : selectionFrame_) {
    f = new QFrame(Panel_Replay);
    f->setAutoFillBackground(true);
    QPalette blue = f->palette();
    blue.setColor(QPalette::Window, Qt::blue);
    f->setPalette(blue);
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

void TReplayForm::buildToolBar(QVBoxLayout* left) {
  Panel_Tool = new QWidget(this);
  Panel_Tool->setObjectName(QStringLiteral("Panel_Tool"));
  auto* tools = new QHBoxLayout(Panel_Tool);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(1);
  // Takes the member pointer by reference and fills it in. Each call appends to the layout, so the
  // order of the calls is the order on the bar. A null click leaves the button without a command.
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
  // The default is set before the signal is connected, so it does not call applySound while the
  // form is still being built.
  TrackBar_Volume->setValue(kDefaultVolume);
  TrackBar_Volume->setFixedWidth(80);
  connect(TrackBar_Volume, &QSlider::valueChanged, this, [this] {
    // With the sound off, a move changes only the slider's own value.
    if (soundOn_) applySound();
  });
  tools->addWidget(TrackBar_Volume);
  tool(ToolButton_HideList, "ToolButton_HideList", nullptr);
  ToolButton_HideList->hide();
  tool(ToolButton_FullScreen, "ToolButton_FullScreen", &TReplayForm::FullScreenClick);
  tool(ToolButton_Backup, "ToolButton_Backup", &TReplayForm::BackupClick);
  // A downloaded recording handed over as an MP4 clip; without a finished download the export
  // window asks for the file.
  auto* exportClip = new QToolButton(Panel_Tool);
  exportClip->setObjectName(QStringLiteral("ToolButton_ExportClip"));
  exportClip->setText(QStringLiteral("导出片段"));
  tools->addWidget(exportClip);
  connect(exportClip, &QToolButton::clicked, this, [this] {
    // downloadPath_ is already set while a download is still writing, so the file's existence
    // alone is not enough: a half-written recording must not be offered. After a download that
    // left no file, or before the first one, an empty path is passed.
    const bool have = !download_ && QFileInfo::exists(downloadPath_);
    auto* form = new TClipExportForm(have ? downloadPath_ : QString(), this);
    // open() returns at once, so the window has to outlive this handler; it is made on the heap
    // and deletes itself when closed.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->open();
  });
  tool(ToolButton_Exit, "ToolButton_Exit", nullptr);
  // reject() ends in the virtual done(), which this class overrides, so Exit takes the same way
  // out as Esc or the title bar's close button.
  connect(ToolButton_Exit, &QToolButton::clicked, this, &QDialog::reject);
  tools->addStretch(1);
  left->addWidget(Panel_Tool);
}

void TReplayForm::buildStatusBar(QVBoxLayout* left) {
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
  // Panels 0, 2 and 4 are captions and keep their natural width. The others share the rest in
  // seven parts: panel 1 gets three, and panels 3, 5, 6 and 7 get one each.
  const int stretch[8] = {0, 3, 0, 1, 0, 1, 1, 1};
  for (int i = 0; i < 8; ++i) {
    auto* panel = new QLabel(StatusBar_Play);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->addWidget(panel, stretch[i]);
    statusPanels_[static_cast<size_t>(i)] = panel;
  }
  left->addWidget(StatusBar_Play);
  ProgressBar_Download = new QProgressBar(this);
  ProgressBar_Download->setObjectName(QStringLiteral("ProgressBar_Download"));
  // A hidden widget takes no room in a layout, so the column closes up here until the bar is
  // shown.
  ProgressBar_Download->hide();
  left->addWidget(ProgressBar_Download);
}

void TReplayForm::buildConnectionFields(QVBoxLayout* chooser) {
  auto* connection = new QGridLayout;
  chooser->addLayout(connection);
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
  // The dialog's default button: Return in the user and password fields presses it (once).
  Button_Connect->setDefault(true);
  settings::pressOnReturn(ComboBox_Remote_IP, Button_Connect);
  connection->addWidget(chooserLabel(Panel_Chooser, "IP Address:", "Label_IP"), 0, 0);
  connection->addWidget(ComboBox_Remote_IP, 0, 1);
  connection->addWidget(chooserLabel(Panel_Chooser, "Port:", "Label_Port"), 1, 0);
  connection->addWidget(SpinEdit_Remote_Port, 1, 1);
  connection->addWidget(chooserLabel(Panel_Chooser, "User Name:", "Label_UserName"), 2, 0);
  connection->addWidget(Edit_UserName, 2, 1);
  connection->addWidget(chooserLabel(Panel_Chooser, "Password:", "Label_Password"), 3, 0);
  connection->addWidget(Edit_Password, 3, 1);
  connection->addWidget(Button_Connect, 4, 1, Qt::AlignRight);
  connect(Button_Connect, &QPushButton::clicked, this, &TReplayForm::Button_ConnectClick);
  // Each call links just two widgets, the second after the first, so the chain has to be built
  // from front to back. A field added in between needs the link it splits replaced by two.
  setTabOrder(ComboBox_Remote_IP, SpinEdit_Remote_Port);
  setTabOrder(SpinEdit_Remote_Port, Edit_UserName);
  setTabOrder(Edit_UserName, Edit_Password);
  setTabOrder(Edit_Password, Button_Connect);
}

// Builds both lists with one lambda, which fills the members through its reference parameters. The
// channel list is left empty here, while the file types are fixed and added at once.
void TReplayForm::buildCheckLists(QVBoxLayout* chooser) {
  const auto checkList = [&](QListWidget*& list, const char* name, QPushButton*& all,
                             const char* allName, const char* caption, const char* labelName,
                             int height) {
    auto* row = new QHBoxLayout;
    row->addWidget(chooserLabel(Panel_Chooser, caption, labelName));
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
    // itemChanged also fires for changes made by code, so "Select all" on a list of 16 unticked
    // channels calls requestRebuild 16 times. The request must stay cheap and gather such bursts.
    connect(list, &QListWidget::itemChanged, this, &TReplayForm::requestRebuild);
    QListWidget* l = list;
    QPushButton* b = all;
    connect(all, &QPushButton::clicked, this, [l, b] {
      // The button's caption is its only state. The first click finds "Select all", ticks every
      // item and changes the caption to "Clear all"; the next click unticks them. Ticking items by
      // hand leaves the caption as it is.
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
  // The list is already connected, so these changes call requestRebuild before the pickers,
  // fileModel_ and rebuildTimer_ exist. It must therefore not use any of them directly.
  for (const char* type : {"Manual", "Alarm"}) {
    auto* item = new QListWidgetItem(T(type), CheckListBox_FileType);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // A list item shows a check box only once it has a check state, so even the unticked state
    // must be set.
    item->setCheckState(Qt::Unchecked);
  }
}

// Each end of the time range is a pair of widgets, one for the date and one for the time, each
// with its own change signal. Setting both from code can thus request two rebuilds.
void TReplayForm::buildPickers(QVBoxLayout* chooser) {
  const auto picker = [&](const char* caption, const char* labelName, QDateEdit*& date,
                          const char* dateName, QTimeEdit*& time, const char* timeName) {
    auto* row = new QHBoxLayout;
    row->addWidget(chooserLabel(Panel_Chooser, caption, labelName));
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
}

void TReplayForm::buildFileList(QVBoxLayout* chooser) {
  ListView_ReplayFile = new QTreeView(Panel_Chooser);
  ListView_ReplayFile->setObjectName(QStringLiteral("ListView_ReplayFile"));
  fileModel_ = new FileListModel(this);
  // The model has to be set before the column is hidden below, because without a model the header
  // has no columns and the call would do nothing.
  ListView_ReplayFile->setModel(fileModel_);
  // Every row is one line: the view then lays out a long list without asking each row.
  ListView_ReplayFile->setUniformRowHeights(true);
  ListView_ReplayFile->setRootIsDecorated(false);
  ListView_ReplayFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView_ReplayFile->setColumnHidden(FileListModel::kNameColumn, true);
  ListView_ReplayFile->header()->setStretchLastSection(false);
  // Columns are fitted to the rows in view and a sample around them, not to a whole search.
  ListView_ReplayFile->header()->setResizeContentsPrecision(100);
  chooser->addWidget(ListView_ReplayFile, 1);
  connect(ListView_ReplayFile, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) {
            TPlayChannelInfo& info = channels_[static_cast<size_t>(selected_)];
            // A window takes a new recording only when it is idle and has no fetch left in
            // fetches_; otherwise the double click is ignored and the running stream goes on.
            if (!index.isValid() || info.state != kIdle || fetches_[static_cast<size_t>(selected_)])
              return;
            // The row is used as it comes, because the view sits directly on fileModel_. With a
            // sorting or filtering proxy between them it would first have to be mapped back. Both
            // fields are filled before startStream, which is given only the window number.
            info.remoteName = fileModel_->remoteName(index.row());
            info.size = fileModel_->sizeBytes(index.row());
            startStream(selected_);
          });
}

// Sets the texts of the title, tool bar, caption panels and list header. The chooser's labels and
// buttons get theirs when they are built, so calling this again does not change them.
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
  statusPanels_[0]->setText(T("Play File"));
  statusPanels_[2]->setText(T("Played Time"));
  statusPanels_[4]->setText(T("Played Frame"));
  // The texts go by position, so their order must match the model's columns.
  fileModel_->setHeaderTexts({T("Channel"), T("Beginning Time"), T("End Time"), T("File type"),
                              T("File Size(KB)"), T("The length of time(s)"), QString()});
}

}  // namespace playback
