#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <string>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TDiskManager;

// F_ClearDataMSGForm: the disk message window. It lives as long as the form, hidden until the
// disk manager tells it about new lines (message 1046), which it moves into its memo, keeping
// about se_MaxCounts of them, and pops up when cb_AutoShow is checked. The text survives
// restarts in <data>\Disk\DiskLog.txt, saved every minute and when the window is destroyed.
class TClearDataMSGForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSaveIntervalMs = 60'000;

  // dataPath: the data folder ("C:\Kestrova\"). Loads DiskLog.txt, or makes its folder.
  TClearDataMSGForm(TDiskManager& disk, const std::string& dataPath, QWidget* parent = nullptr);
  // Saves the memo.
  ~TClearDataMSGForm() override;

  // The memo's lines, top first.
  QStringList Lines() const { return lines_; }
  // Writes the memo to DiskLog.txt; false when it could not (the next save tries again).
  bool SaveLog() const;
  // What message 1046 does: trim the memo to se_MaxCounts, move the new lines in, show.
  void TakeNewMessages();

  // The components, named as the operator's tools and the tests find them.
  QPlainTextEdit* DataErrorMemo = nullptr;
  QSpinBox* se_MaxCounts = nullptr;
  QCheckBox* cb_AutoShow = nullptr;
  // A capture setting shown where disk problems are read: a drive without room has its oldest
  // days deleted (stored at once; off by default).
  QCheckBox* cb_DeleteOldest = nullptr;
  QPushButton* bt_Close = nullptr;
  QTimer Timer1;

 protected:
  bool event(QEvent* e) override;

 private:
  void showLines();
  // The box shows the stored choice (the capture settings may be made after this window).
  void showDeleteOldest();

  TDiskManager& disk_;
  std::string logFile_;  // drive-letter path of DiskLog.txt
  QStringList lines_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TClearDataMSGForm* gClearDataMSGForm;
