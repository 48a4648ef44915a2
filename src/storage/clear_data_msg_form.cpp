/*
 * Shows the disk manager's message lines in a window and keeps them in a log file between runs.
 * The content lives in lines_: the read-only memo is redrawn from it and the file is written from
 * it. New lines arrive when a posted message reaches event(), which has TakeNewMessages empty the
 * manager's list. The check box for deleting old recordings mirrors the capture settings and is
 * refreshed whenever the window is shown.
 */
#include "storage/clear_data_msg_form.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/drives.h"
#include "platform/messages.h"
#include "storage/capture_set.h"
#include "storage/disk_manager.h"

TClearDataMSGForm* gClearDataMSGForm = nullptr;

namespace {
QString realPath(const std::string& dosPath) {
  const auto p = platform::mapDosPath(dosPath);
  return p ? QString::fromStdString(p->string()) : QString();
}
}  // namespace

TClearDataMSGForm::TClearDataMSGForm(TDiskManager& disk, const std::string& dataPath,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), disk_(disk), logFile_(dataPath + "Disk\\DiskLog.txt") {
  setObjectName(QStringLiteral("ClearDataMSGForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() +
                 QStringLiteral("    清盘及写盘故障信息"));
  resize(640, 360);

  DataErrorMemo = new QPlainTextEdit(this);
  DataErrorMemo->setObjectName(QStringLiteral("DataErrorMemo"));
  DataErrorMemo->setReadOnly(true);
  se_MaxCounts = new QSpinBox(this);
  se_MaxCounts->setObjectName(QStringLiteral("se_MaxCounts"));
  se_MaxCounts->setRange(50, 500);
  se_MaxCounts->setValue(100);
  cb_AutoShow = new QCheckBox(QStringLiteral("自动弹出"), this);
  cb_AutoShow->setObjectName(QStringLiteral("cb_AutoShow"));
  cb_AutoShow->setChecked(true);
  cb_DeleteOldest = new QCheckBox(QStringLiteral("磁盘满时删除最早的录像（当天的除外）"), this);
  cb_DeleteOldest->setObjectName(QStringLiteral("cb_DeleteOldest"));
  showDeleteOldest();
  connect(cb_DeleteOldest, &QCheckBox::toggled, this, [this](bool on) {
    // The settings are fetched at each toggle and not kept, because the disk manager's pointer can
    // be set or cleared after this window is built.
    if (TCaptureSet* set = disk_.CaptureSet(); set != nullptr) set->SetDeleteOldestWhenFull(on);
  });
  bt_Close = new QPushButton(QStringLiteral("关闭"), this);
  bt_Close->setObjectName(QStringLiteral("bt_Close"));
  bt_Close->setDefault(true);
  // Closing by this button only hides the window, so it goes on taking in new lines and saving
  // them.
  connect(bt_Close, &QPushButton::clicked, this, &QWidget::hide);
  // A window, not a dialog: Escape and Return close it as they would a dialog.
  for (const auto key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    connect(shortcut, &QShortcut::activated, this, &QWidget::hide);
  }

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("仅保留"), this));
  row->addWidget(se_MaxCounts);
  row->addWidget(new QLabel(QStringLiteral("条记录"), this));
  row->addSpacing(16);
  row->addWidget(cb_AutoShow);
  row->addSpacing(16);
  row->addWidget(cb_DeleteOldest);
  row->addStretch(1);
  row->addWidget(bt_Close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DataErrorMemo, 1);
  layout->addLayout(row);
  setTabOrder(DataErrorMemo, se_MaxCounts);
  setTabOrder(se_MaxCounts, cb_AutoShow);
  setTabOrder(cb_AutoShow, cb_DeleteOldest);
  setTabOrder(cb_DeleteOldest, bt_Close);

  QFile file(realPath(logFile_));
  if (file.open(QIODevice::ReadOnly)) {
    // SaveLog ends each line with a newline, so the split yields an empty last piece; the loop
    // below drops it together with other blank lines at the end.
    lines_ = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    while (!lines_.isEmpty() && lines_.back().isEmpty()) lines_.pop_back();
  } else {
    // The log could not be opened, as on a first run. Its folder is made here because QSaveFile
    // does not create folders.
    TDiskManager::ForceFolders(dataPath + "Disk");
  }
  showLines();

  Timer1.setInterval(kSaveIntervalMs);
  connect(&Timer1, &QTimer::timeout, this, [this] { SaveLog(); });
  Timer1.start();
}

TClearDataMSGForm::~TClearDataMSGForm() {
  SaveLog();
}

bool TClearDataMSGForm::SaveLog() const {
  const QString path = realPath(logFile_);
  if (path.isEmpty()) return false;
  // QSaveFile writes to a temporary file and replaces the log at commit, so a save that fails
  // halfway leaves the earlier log whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (const QString& line : lines_) {
    file.write(line.toUtf8());
    file.write("\n");
  }
  return file.commit();
}

void TClearDataMSGForm::TakeNewMessages() {
  // The trim comes before the new lines are added, so the memo may run over the limit until the
  // next message: with a limit of 100, 100 old lines and 5 new ones give 105.
  const int keep = se_MaxCounts->value();
  while (lines_.size() > keep) lines_.pop_front();
  // One call takes all waiting lines, so a later message from the same burst may find the list
  // empty.
  for (const std::string& line : disk_.TakeMessages())
    lines_.push_back(QString::fromStdString(line));
  showLines();
  if (cb_AutoShow->isChecked()) {
    show();
    raise();
    bt_Close->setFocus();
  }
}

void TClearDataMSGForm::showLines() {
  DataErrorMemo->setPlainText(lines_.join(QLatin1Char('\n')));
  // The newest line in view.
  DataErrorMemo->moveCursor(QTextCursor::End);
  // Going back to the start of the last line shows a long entry from its time stamp onwards.
  DataErrorMemo->moveCursor(QTextCursor::StartOfBlock);
}

void TClearDataMSGForm::showDeleteOldest() {
  const TCaptureSet* set = disk_.CaptureSet();
  // Without the blocker, setChecked could fire toggled and write the value just read back to the
  // store.
  const QSignalBlocker quiet(cb_DeleteOldest);
  cb_DeleteOldest->setEnabled(set != nullptr);
  cb_DeleteOldest->setChecked(set != nullptr && set->DeleteOldestWhenFull());
}

bool TClearDataMSGForm::event(QEvent* e) {
  // The event is not consumed here; it goes on to QWidget::event, which still has to handle the
  // show.
  if (e->type() == QEvent::Show) showDeleteOldest();
  if (e->type() == platform::WindowMessage::eventType()) {
    const auto* m = static_cast<const platform::WindowMessage*>(e);
    if (m->message() == msg::kNewDiskMessages) {
      TakeNewMessages();
      return true;
    }
  }
  return QWidget::event(e);
}
