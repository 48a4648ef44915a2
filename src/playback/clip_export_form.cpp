/*
 * Lets the operator pick a recording, a span in seconds and a target, and exports that span on a
 * worker thread. SetSource reads the duration and sets the span limits and a default target from
 * it. StartExport copies the fields and starts the thread, which posts progress and then one end
 * message; event() passes these to the progress bar and to Finish, which joins the thread and
 * shows the outcome. The worker touches no widget and shares just cancelRequested_ and result_
 * with the window.
 */
#include "playback/clip_export_form.h"

#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/messages.h"

namespace {

// The widget is made without a parent; it gets the dialog as its owner once its layout joins the
// dialog's top layout.
template <typename W, typename... Args>
W* named(const char* name, Args&&... args) {
  auto* w = new W(std::forward<Args>(args)...);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QDoubleSpinBox* secondsBox(const char* name) {
  auto* box = named<QDoubleSpinBox>(name);
  box->setDecimals(1);
  box->setSuffix(QStringLiteral(" 秒"));
  // With the range at 0 to 0 the box can hold nothing but 0 until SetSource learns a duration.
  box->setRange(0, 0);
  return box;
}

}  // namespace

TClipExportForm::TClipExportForm(const QString& source, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TClipExportForm"));
  setWindowTitle(QStringLiteral("导出片段"));
  source_ = named<QLineEdit>("ed_Source");
  sourceBrowse_ = named<QPushButton>("bt_SourceBrowse", QStringLiteral("浏览…"));
  from_ = secondsBox("ed_From");
  to_ = secondsBox("ed_To");
  length_ = named<QLabel>("lb_Length");
  target_ = named<QLineEdit>("ed_Target");
  targetBrowse_ = named<QPushButton>("bt_TargetBrowse", QStringLiteral("浏览…"));
  progress_ = named<QProgressBar>("pb_Progress");
  // The bar counts thousandths, the unit the worker posts in wParam.
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  status_ = named<QLabel>("lb_Status");
  status_->setWordWrap(true);
  export_ = named<QPushButton>("bt_Export", QStringLiteral("导出"));
  cancel_ = named<QPushButton>("bt_Cancel", QStringLiteral("关闭"));
  // Push buttons in a QDialog are auto-default, so Enter could otherwise press a browse or close
  // button instead of the export button.
  for (QPushButton* b : {sourceBrowse_, targetBrowse_, cancel_}) b->setAutoDefault(false);
  export_->setDefault(true);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("录像文件：")), 0, 0);
  grid->addWidget(source_, 0, 1, 1, 3);
  grid->addWidget(sourceBrowse_, 0, 4);
  grid->addWidget(new QLabel(QStringLiteral("开始：")), 1, 0);
  grid->addWidget(from_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("结束：")), 1, 2);
  grid->addWidget(to_, 1, 3);
  grid->addWidget(length_, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("导出到：")), 2, 0);
  grid->addWidget(target_, 2, 1, 1, 3);
  grid->addWidget(targetBrowse_, 2, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(export_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(progress_);
  layout->addWidget(status_);
  layout->addLayout(buttons);
  setMinimumWidth(560);

  setTabOrder(source_, sourceBrowse_);
  setTabOrder(sourceBrowse_, from_);
  setTabOrder(from_, to_);
  setTabOrder(to_, target_);
  setTabOrder(target_, targetBrowse_);
  setTabOrder(targetBrowse_, export_);
  setTabOrder(export_, cancel_);

  connect(sourceBrowse_, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择录像文件"), QFileInfo(source_->text()).path(),
        QStringLiteral("录像文件 (*.MPG *.mpg);;所有文件 (*)"));
    if (!file.isEmpty()) SetSource(file);
  });
  connect(targetBrowse_, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出到"), target_->text(), QStringLiteral("MP4 (*.mp4)"));
    if (!file.isEmpty()) target_->setText(file);
  });
  // Qt emits editingFinished on Enter and also when the field loses focus, which can happen as
  // StartExport disables it; the Running() test keeps that from reloading the file mid-export.
  connect(source_, &QLineEdit::editingFinished, this, [this] {
    // Only a new file resets the span: leaving the field unchanged keeps what was set.
    if (!Running() && source_->text() != loaded_) SetSource(source_->text());
  });
  connect(export_, &QPushButton::clicked, this, &TClipExportForm::StartExport);
  connect(cancel_, &QPushButton::clicked, this, &TClipExportForm::reject);

  if (!source.isEmpty()) SetSource(source);
  // The span is what the operator sets most; with no file yet, the file comes first.
  (source.isEmpty() ? static_cast<QWidget*>(source_) : from_)->setFocus();
}

// The worker uses members of this object, and destroying a joinable std::thread terminates the
// program, so the join must come first. It blocks until exportClip returns; the flag makes the
// next progress callback ask for a stop.
TClipExportForm::~TClipExportForm() {
  cancelRequested_ = true;
  if (worker_.joinable()) worker_.join();
}

void TClipExportForm::SetSource(const QString& file) {
  source_->setText(file);
  // Remembered even when the file turns out unreadable, so leaving the field unchanged does not
  // probe it again.
  loaded_ = file;
  const double seconds = platform::recordingDurationSeconds(file.toStdString());
  if (seconds < 0) {
    from_->setRange(0, 0);
    to_->setRange(0, 0);
    length_->clear();
    status_->setText(file.isEmpty() ? QString()
                                    : QStringLiteral("不是可导出的录像文件：%1").arg(file));
    return;
  }
  // Ranges go before values because a spin box clamps to its range: after an unreadable file the
  // range is 0 to 0 and a new end would stay 0. Both are rounded to one decimal, so 12.34 seconds
  // gives an end of 12.3.
  from_->setRange(0, seconds);
  to_->setRange(0, seconds);
  from_->setValue(0);
  to_->setValue(seconds);
  length_->setText(QStringLiteral("时长 %1 秒").arg(seconds, 0, 'f', 1));
  status_->clear();
  // Each readable file replaces the target, also one the operator had typed.
  target_->setText(DefaultTarget());
}

// Only the last suffix is replaced, in the source's own folder: /rec/a.b.MPG gives /rec/a.b.mp4.
QString TClipExportForm::DefaultTarget() const {
  const QFileInfo info(source_->text());
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".mp4"));
}

// Switches the widgets only; the callers set running_ themselves, and do so first.
void TClipExportForm::SetRunning(bool running) {
  for (QWidget* w : std::initializer_list<QWidget*>{source_, sourceBrowse_, from_, to_, target_,
                                                    targetBrowse_, export_}) {
    w->setEnabled(!running);
  }
  cancel_->setText(running ? QStringLiteral("取消") : QStringLiteral("关闭"));
  if (running) cancel_->setFocus();
}

void TClipExportForm::StartExport() {
  if (Running()) return;
  // Assigning to a std::thread that is still joinable terminates the program, so any earlier
  // worker is joined before the assignment below.
  if (worker_.joinable()) worker_.join();
  const std::string from = source_->text().trimmed().toStdString();
  const std::string to = target_->text().trimmed().toStdString();
  if (from.empty()) {
    status_->setText(QStringLiteral("请选择录像文件。"));
    source_->setFocus();
    return;
  }
  if (to.empty()) {
    status_->setText(QStringLiteral("请选择导出的文件。"));
    target_->setFocus();
    return;
  }
  const double a = from_->value();
  const double b = to_->value();
  // Cleared before the thread starts; a cancel left from the previous export would stop this one
  // at its first progress callback.
  cancelRequested_ = false;
  running_ = true;
  progress_->setValue(0);
  status_->setText(QStringLiteral("正在导出…"));
  SetRunning(true);
  // Paths and times are captured by value, so the worker never reads a widget. Capturing this
  // holds because the destructor joins.
  worker_ = std::thread([this, from, to, a, b] {
    int lastShown = -1;
    result_ = platform::exportClip(from, to, a, b, [this, &lastShown](double fraction) {
      // Posts only when the whole thousandth changes: 0.4567 gives 456 and is posted, 0.4569 gives
      // 456 again and is not, which keeps the message queue short.
      const int permille = static_cast<int>(fraction * 1000);
      if (permille != lastShown) {
        lastShown = permille;
        platform::postMessage(this, msg::kClipExportProgress, permille, 0);
      }
      // False asks the export to stop, so a cancel takes effect at the next callback and not at
      // once.
      return !cancelRequested_.load();
    });
    // Must stay the last step: the window reads result_ once this message arrives.
    platform::postMessage(this, msg::kClipExportEnded, 0, 0);
  });
}

void TClipExportForm::Finish() {
  // The wait is short, since the end message is the worker's last act; after the join result_ has
  // no other user.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  SetRunning(false);
  const auto& r = result_;
  // The result decides what is shown, not cancelRequested_: an export that finished before it saw
  // the cancel is reported as done.
  if (r.ok) {
    progress_->setValue(1000);
    status_->setText(QStringLiteral("已导出 %1 秒（从 %2 秒起，%3 幅图像）：%4")
                         .arg(r.durationSeconds, 0, 'f', 1)
                         .arg(r.startSeconds, 0, 'f', 1)
                         .arg(r.pictures)
                         .arg(target_->text()));
  } else if (r.cancelled) {
    progress_->setValue(0);
    status_->setText(QStringLiteral("已取消导出。"));
  } else {
    status_->setText(QStringLiteral("导出失败：%1").arg(QString::fromStdString(r.error)));
  }
}

bool TClipExportForm::event(QEvent* e) {
  if (e->type() == platform::WindowMessage::eventType()) {
    const auto* m = static_cast<platform::WindowMessage*>(e);
    if (m->message() == msg::kClipExportProgress) {
      // Progress that arrives outside a run is swallowed without moving the bar.
      if (Running()) progress_->setValue(static_cast<int>(m->wParam()));
      return true;
    }
    if (m->message() == msg::kClipExportEnded) {
      Finish();
      return true;
    }
  }
  return QDialog::event(e);
}

void TClipExportForm::reject() {
  // QDialog also routes the window's close button here, so closing during an export only requests
  // the stop; Finish later restores the widgets, and a second close then goes through.
  if (Running()) {
    // Escape and "取消" stop a running export; the window stays to say so.
    cancelRequested_ = true;
    return;
  }
  QDialog::reject();
}
