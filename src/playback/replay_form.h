#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QRect>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "playback/client_comm_thread.h"
#include "playback/file_list_filter.h"
#include "playback/play_commands.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;
class QTreeView;
class QTimeEdit;
class QVBoxLayout;
class QFrame;
class TDiskManager;

namespace view {
class VideoSurface;
}

namespace playback {

class FileListModel;

// What one play window is doing.
struct TPlayChannelInfo {
  int port = -1;  // the stream player's port; -1 idle
  QString fileName;
  std::string remoteName;
  view::VideoSurface* window = nullptr;
  QRect rect;
  int state =
      -1;  // -1 idle, 1 playing, 2 paused, 3 stepping back, 4 stepping forward, 5 slow, 6 fast
  int speed = -1;  // -4..4 while not idle
  std::int64_t received = 0;
  std::int64_t size = 0;
  int totalFrames = -1;
};

// The remote recording player: connects to a server's file service, lists its recordings of a
// time range filtered by channel, type and time, plays up to 16 of them at once and downloads
// one. Shown modally; closing it stops every stream, search and download first.
class TReplayForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWindows = 16;

  // `disks` names and makes the snapshot folders; without it there are no snapshots.
  explicit TReplayForm(TDiskManager* disks, QWidget* parent = nullptr);
  ~TReplayForm() override;

  // Boxes the operator reads (caption, text, information or warning). Tests replace it.
  std::function<void(const QString& caption, const QString& text, bool information)> showMessage;
  // The save dialog of a download: the chosen path, and whether the first filter was chosen.
  std::function<QString(bool& firstFilter)> chooseSaveFile;
  // How long a search, stream or download waits for one reply of the server.
  int replyTimeoutMs = kDefaultReplyTimeoutMs;

  // The server the connection fields start with (the host fills them from the directory). An
  // empty user name takes the default account, when one is set.
  void setServer(const QString& address, int port, const QString& userName,
                 const QString& password);
  // The account the player offers for servers whose directory entry names none (the demo's
  // simulated DVR knows one). Held in memory only.
  static void setDefaultAccount(const QString& userName, const QString& password);

  const TPlayChannelInfo& channel(int window) const {
    return channels_[static_cast<size_t>(window)];
  }
  int selectedWindow() const { return selected_; }
  int laidOutWindows() const { return laidOut_; }
  QString statusText(int panel) const;
  bool downloading() const { return static_cast<bool>(download_); }
  // How often the file list was rebuilt (for tests and diagnostics).
  int rebuilds() const { return rebuilds_; }
  // True while a search still receives entries (for tests and diagnostics).
  bool searching() const;

  // The commands, as their buttons run them.
  void Button_ConnectClick();
  void PlayClick();
  void PauseClick();
  void StopClick();
  void StopAllClick();
  void StepForwardClick();
  void SlowClick();
  void FastClick();
  void CaptureClick();
  void SoundClick();
  void FullScreenClick();
  void BackupClick();
  void selectWindow(int window);
  void PlayTimer();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void done(int result) override;

 private:
  struct Operation;

  // The widget builder (replay_form_controls.cpp).
  void buildControls();
  void buildPlayArea(QVBoxLayout* left);
  void buildToolBar(QVBoxLayout* left);
  void buildStatusBar(QVBoxLayout* left);
  void buildConnectionFields(QVBoxLayout* chooser);
  void buildCheckLists(QVBoxLayout* chooser);
  void buildPickers(QVBoxLayout* chooser);
  void buildFileList(QVBoxLayout* chooser);
  void translateTexts();
  void resetButtons();
  void enableChooser(bool on);
  void LayoutPlayWindows(int count);
  void placeSelectionFrame();
  // What the chooser's ticks and range let through.
  FileListFilter chosenFilter() const;
  void rebuildFileList();
  void requestRebuild();
  // A search brought more entries: rebuilt at once, or when kRebuildIntervalMs have passed
  // since the last rebuild.
  void scheduleRebuild();
  void fillChannelList(int count);
  // Says in the status line how the last wait for the server ended (shown while no download
  // runs); empty clears it.
  void noteNetwork(const QString& text);
  // Notes a failed connect or a reply that never came.
  void noteWaitEnd(const Operation& op);
  void handleMessage(int message, qintptr wParam, qintptr lParam);
  void searchResult(qintptr wParam, qintptr lParam);
  void streamEvent(qintptr wParam, qintptr lParam);
  // The downloads (replay_form_downloads.cpp); BackupClick starts one.
  void downloadEvent(qintptr wParam, qintptr lParam);
  void startStream(int window);
  void stopWindow(int window);
  void applySound();
  void refreshSelectedStatus();
  void setStatus(int panel, const QString& text);
  QString speedText(int speed) const;
  // The selected window as the shared play commands see it.
  PlayWindowControl selectedControl();
  std::unique_ptr<Operation> makeOperation();
  // A fetch from the server in the connection fields, reporting with `message`.
  std::unique_ptr<Operation> makeFetch(int message);
  void finishDownload();
  void setFullScreen(bool on);
  void say(const QString& english, bool information = false);

  TDiskManager* disks_;
  std::array<TPlayChannelInfo, kWindows> channels_;
  std::array<std::unique_ptr<Operation>, kWindows> fetches_;
  std::unique_ptr<Operation> search_;
  std::unique_ptr<Operation> download_;
  std::shared_ptr<TRemoteFileList> list_ = std::make_shared<TRemoteFileList>();
  int selected_ = 0;
  int laidOut_ = 4;
  int enlarged_ = -1;  // the window a double click enlarged, -1 none
  bool fullScreen_ = false;
  QRect normalGeometry_;
  bool soundOn_ = false;
  bool grownForDownload_ = false;
  std::int64_t downloadListedBytes_ = 0;
  QString downloadPath_;  // where the running download is written
  bool rebuildQueued_ = false;
  QTimer* rebuildTimer_ = nullptr;
  QElapsedTimer lastRebuild_;
  int rebuilds_ = 0;
  QString netNote_;

  QWidget* Panel_Replay = nullptr;
  std::array<QFrame*, 4> selectionFrame_{};
  QWidget* Panel_Tool = nullptr;
  QWidget* Panel_Chooser = nullptr;
  QToolButton* ToolButton_Play = nullptr;
  QToolButton* ToolButton_Pause = nullptr;
  QToolButton* ToolButton_Stop = nullptr;
  QToolButton* ToolButton_StopAll = nullptr;
  QToolButton* ToolButton_StepForward = nullptr;
  QToolButton* ToolButton_Slow = nullptr;
  QToolButton* ToolButton_Fast = nullptr;
  QToolButton* ToolButton_Capture = nullptr;
  QToolButton* ToolButton_Sound = nullptr;
  QSlider* TrackBar_Volume = nullptr;
  QToolButton* ToolButton_HideList = nullptr;
  QToolButton* ToolButton_FullScreen = nullptr;
  QToolButton* ToolButton_Backup = nullptr;
  QToolButton* ToolButton_Exit = nullptr;
  QSlider* TrackBar_PlayPos = nullptr;
  QWidget* StatusBar_Play = nullptr;
  std::array<QLabel*, 8> statusPanels_{};
  QProgressBar* ProgressBar_Download = nullptr;
  QComboBox* ComboBox_Remote_IP = nullptr;
  QSpinBox* SpinEdit_Remote_Port = nullptr;
  QLineEdit* Edit_UserName = nullptr;
  QLineEdit* Edit_Password = nullptr;
  QPushButton* Button_Connect = nullptr;
  QListWidget* CheckListBox_Channel = nullptr;
  QPushButton* Button_SelectAllChannel = nullptr;
  QListWidget* CheckListBox_FileType = nullptr;
  QPushButton* Button_SelectAllType = nullptr;
  QDateEdit* DateTimePicker_StartDate = nullptr;
  QTimeEdit* DateTimePicker_StartTime = nullptr;
  QDateEdit* DateTimePicker_EndDate = nullptr;
  QTimeEdit* DateTimePicker_EndTime = nullptr;
  QTreeView* ListView_ReplayFile = nullptr;
  FileListModel* fileModel_ = nullptr;  // the list's rows, child of the form
  QLabel* Panel_Info = nullptr;
  QTimer* playTimer_ = nullptr;
};

}  // namespace playback
