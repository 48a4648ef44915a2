#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <vector>

#include "platform/message_numbers.h"
#include "playback/local_recording_list.h"
#include "playback/play_commands.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TDiskManager;
class TWorkLog;

namespace view {
class VideoSurface;
}

namespace playback {

class TLocalFileFeed;
class TLocalTimeLine;

// "本地录像回放": the recordings our own recorder wrote, listed by day, channel and start time
// from the drives' recording folders and the work log, played one or up to 16 at once through
// the stream player the remote player uses (a local file is fed to it from disk), each with a
// time line of its channel's alarms that seeks when clicked, and "导出片段" for the chosen file.
class TLocalReplayForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWindows = 16;
  static constexpr int kFeedMessage = msg::kLocalFeedEvent;

  // `log` gives the ends and alarm marks; `disks` names the snapshot folders. Either may be
  // null.
  TLocalReplayForm(TWorkLog* log, TDiskManager* disks, QWidget* parent = nullptr);
  ~TLocalReplayForm() override;

  // Scans the drives again and rebuilds the list.
  void Refresh();
  const std::vector<LocalRecording>& files() const { return files_; }

  // The commands, as their buttons run them.
  void PlayClick();
  void PauseClick();
  void StopAllClick();
  void StepForwardClick();
  void SlowClick();
  void FastClick();
  void CaptureClick();
  void ExportClick();
  // Plays the file of the list's index `file` from `share` (0..1) in window `window`.
  void playFile(int window, int file, double share = 0);
  void seek(int window, double share);
  void selectWindow(int window);

  int port(int window) const { return windows_[static_cast<std::size_t>(window)].port; }
  int selectedWindow() const { return selected_; }
  // The played position of the window in seconds from its file's start, -1 while idle.
  double positionSeconds(int window) const;
  TLocalTimeLine* timeLine(int window) const {
    return windows_[static_cast<std::size_t>(window)].line;
  }
  view::VideoSurface* surface(int window) const {
    return windows_[static_cast<std::size_t>(window)].surface;
  }
  QString statusText() const;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void done(int result) override;

 private:
  struct Window {
    QWidget* cell = nullptr;
    view::VideoSurface* surface = nullptr;
    TLocalTimeLine* line = nullptr;
    std::unique_ptr<TLocalFileFeed> feed;
    int port = -1;
    int file = -1;
    int state = kIdle;  // a PlayState
    int speed = 0;
    double duration = 0;  // seconds of the file; 0 until its feed has measured it
    double share = 0;     // where its feed began, as a share of the file
    double base = 0;      // the same in seconds
  };

  void buildControls();
  void fillList();
  void layoutWindows(int count);
  void stopWindow(int window);
  // The feed has opened the window's stream: the file's length is known.
  void streamOpened(Window& win, int port);
  void tick();
  void say(const QString& text);
  Window& sel() { return windows_[static_cast<std::size_t>(selected_)]; }
  // The selected window as the shared play commands see it.
  PlayWindowControl selectedControl();

  TWorkLog* const log_;
  TDiskManager* const disks_;
  std::vector<LocalRecording> files_;
  std::array<Window, kWindows> windows_;
  int selected_ = 0;
  int laidOut_ = 1;

  QTreeWidget* list_ = nullptr;
  QWidget* area_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace playback
