#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/message_numbers.h"
#include "platform/player/clip_export.h"

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "导出片段": a span of one recording file (the recorder's own or a downloaded one) written to an
// MP4 that any player opens, without re-encoding. The export runs on a worker thread of the
// window's own; its progress and its end reach the window as posted messages. While it runs,
// "取消" (and Escape) stops it and nothing is left behind; closing the window stops it too.
class TClipExportForm : public QDialog {
  Q_OBJECT

 public:
  // `source` may be empty: the operator then picks a file with "浏览…".
  explicit TClipExportForm(const QString& source = QString(), QWidget* parent = nullptr);
  ~TClipExportForm() override;

  void SetSource(const QString& file);
  bool Running() const { return running_; }
  // The last export's result, once it has ended (Running() false).
  const platform::ClipExportResult& LastResult() const { return result_; }

 protected:
  bool event(QEvent* e) override;
  void reject() override;

 private:
  void StartExport();
  void Finish();
  void SetRunning(bool running);
  QString DefaultTarget() const;

  QLineEdit* source_ = nullptr;
  QString loaded_;  // the file the span and target were set from
  QPushButton* sourceBrowse_ = nullptr;
  QDoubleSpinBox* from_ = nullptr;
  QDoubleSpinBox* to_ = nullptr;
  QLabel* length_ = nullptr;
  QLineEdit* target_ = nullptr;
  QPushButton* targetBrowse_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* cancel_ = nullptr;

  std::thread worker_;
  // written by the UI thread, read by the worker
  std::atomic<bool> cancelRequested_{false};
  // UI thread: from the start of an export until its end message is handled
  bool running_ = false;
  // written by the worker before it posts msg::kClipExportEnded, read by the UI thread after it
  platform::ClipExportResult result_;
};
