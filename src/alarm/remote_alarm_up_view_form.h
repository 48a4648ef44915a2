#pragma once

#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "alarm/alarm_report.h"

class QCheckBox;
class QSpinBox;
class QTableWidget;
class QTimer;
class QToolButton;
class TNetClient;
namespace settings {
class TNetClientSet;
}
class TPreview;
class TThreadAlarmAudio;
class TThreadOpenAllForAlarmUp;
class TThreadPlaySound;

// F_RemoteAlarmUpView: the stay-on-top list of every alarm report from the servers, the remote
// alarm tone for a set time, and switching the selected panel to an alarming channel. The alarm
// engine queues each report (EnqueueReport) and posts 0x408 with wParam 0; each message shows
// the oldest queued report. Created with the form and living as long as it.
//
// Threads. UI thread only.
class TRemoteAlarmUpViewForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxRows = 500;
  // Reports waiting beyond this are dropped (and counted): a flood cannot use up memory.
  static constexpr int kMaxQueued = 1000;
  static constexpr int kDefaultSoundSeconds = 60;

  struct Links {
    TThreadAlarmAudio* Audio = nullptr;  // null: no tone
    TPreview* Preview = nullptr;         // null: "连接所选" does nothing
    TNetClient* NetClient = nullptr;     // null: "连接所选" does nothing
    const settings::TNetClientSet* Directory = nullptr;
    TThreadOpenAllForAlarmUp* Opener = nullptr;  // null: nothing is opened
    // The control's form: the window pops up only while the form is visible.
    QWidget* Form = nullptr;
    std::string DataFolder = "C:\\Kestrova\\";
  };

  explicit TRemoteAlarmUpViewForm(const Links& links, QWidget* parent = nullptr);
  ~TRemoteAlarmUpViewForm() override;

  // Copies the report into the queue; false (nothing queued) for an empty address or a full
  // queue.
  bool EnqueueReport(const TAlarmReport& report);
  int QueuedReports() const { return static_cast<int>(queue_.size()); }
  std::uint64_t DroppedReports() const { return dropped_; }
  // The last sound played by LoadSoundFile (null before the first).
  const TThreadPlaySound* Player() const { return player_.get(); }

  // Ends the remote alarm tone now (its timer, "声音提示" switched off, "报警静音").
  void StopTone();
  // "连接所选" (also a double-click on a row).
  void ConnectSelected();
  // Loads file as the remote alarm sound: "CA.WAV" in the data folder (of any case) is replaced
  // by a copy, the old one kept until the copy is whole, and played once. False when the file
  // could not be copied.
  bool LoadSoundFile(const QString& file);

  QTableWidget* lv_AlarmList = nullptr;
  QCheckBox* cb_AutoPopup = nullptr;
  QCheckBox* cb_AutoConnect = nullptr;
  QCheckBox* cb_Sound = nullptr;
  QSpinBox* se_SoundTime = nullptr;
  QToolButton* bt_Connect = nullptr;
  QToolButton* bt_Clear = nullptr;
  QToolButton* bt_Close = nullptr;
  QToolButton* bt_LoadSound = nullptr;
  QTimer* SoundTimer = nullptr;

 protected:
  bool event(QEvent* e) override;

 private:
  void showOldest();
  void addRow(const TAlarmReport& report);
  void focusNewestRow();
  void placeBesideForm();
  void chooseSoundFile();

  Links links_;
  std::deque<TAlarmReport> queue_;
  std::uint64_t dropped_ = 0;
  bool focusPending_ = false;
  bool placed_ = false;
  std::unique_ptr<TThreadPlaySound> player_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TRemoteAlarmUpViewForm* gRemoteAlarmUpViewForm;
