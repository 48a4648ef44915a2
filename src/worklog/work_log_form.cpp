/*
 * Shows the local log as a tree of dates beside a table of records. The constructor raises the
 * store's viewer flag before it reads the day list, so the indexes kept in the tree and in heads_
 * stay usable until the flag is lowered by closing or destroying the dialog. Choosing a node turns
 * its place in the tree into a range of record indexes, which is read from the store and appended
 * to the table row by row. With a null log the tree stays empty and the flag is never touched.
 */
#include "worklog/work_log_form.h"

#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "worklog/work_log.h"
#include "worklog/work_log_table.h"

namespace {

// Holds the index of a day's first record. Only day nodes carry it, so a page node has to go
// through its parent to find it.
constexpr int kHeadRole = Qt::UserRole;

QToolButton* toolButton(QToolBar* bar, const char* name, const char* text) {
  auto* b = new QToolButton(bar);
  b->setObjectName(QLatin1String(name));
  b->setText(QString::fromUtf8(text));
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->addWidget(b);
  return b;
}

}  // namespace

TWorkLogForm::TWorkLogForm(TWorkLog* log, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      log_(log) {
  setObjectName(QStringLiteral("WorkLogForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("    日志管理"));
  // Raised before buildTree runs: indexes read while the store may still trim could point at other
  // records by the time a node is chosen.
  if (log_ != nullptr) log_->FViewerOpen = true;
  holdsViewerFlag_ = log_ != nullptr;

  auto* bar = new QToolBar(this);
  bt_Manager = toolButton(bar, "bt_Manager", "管理");
  bt_Print = toolButton(bar, "bt_Print", "打印");
  bt_Exit = toolButton(bar, "bt_Exit", "退出");

  pn_LogManager = new QFrame(this);
  pn_LogManager->setObjectName(QStringLiteral("pn_LogManager"));
  pn_LogManager->setFrameShape(QFrame::StyledPanel);
  auto* panel = new QHBoxLayout(pn_LogManager);
  se_LogDays = new QSpinBox(pn_LogManager);
  se_LogDays->setObjectName(QStringLiteral("se_LogDays"));
  // The range comes before the value because a spin box clamps a value to its current range, which
  // starts as 0 to 99.
  se_LogDays->setRange(TWorkLog::kMinKeepDays, TWorkLog::kMaxKeepDays);
  se_LogDays->setValue(log_ != nullptr ? log_->FKeepDays.load() : TWorkLog::kDefaultKeepDays);
  bt_OK = new QPushButton(QStringLiteral("确定"), pn_LogManager);
  bt_OK->setObjectName(QStringLiteral("bt_OK"));
  bt_Cancel = new QPushButton(QStringLiteral("取消"), pn_LogManager);
  bt_Cancel->setObjectName(QStringLiteral("bt_Cancel"));
  panel->addWidget(new QLabel(QStringLiteral("仅保留"), pn_LogManager));
  panel->addWidget(se_LogDays);
  panel->addWidget(new QLabel(QStringLiteral("天的日志记录"), pn_LogManager));
  panel->addWidget(bt_OK);
  panel->addWidget(bt_Cancel);
  panel->addStretch();
  pn_LogManager->hide();

  QSplitter* splitter = addWorkLogViews(this, tv_LogDayList, lv_LogRecordList);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(pn_LogManager);
  layout->addWidget(splitter, 1);
  resize(1060, 560);

  connect(bt_Manager, &QToolButton::clicked, pn_LogManager, &QWidget::show);
  connect(bt_OK, &QPushButton::clicked, this, [this] {
    if (log_ != nullptr) {
      // Assigned before SaveKeepDays, which takes no argument and so can only work from the
      // store's own state.
      log_->FKeepDays = se_LogDays->value();
      log_->SaveKeepDays();
    }
    pn_LogManager->hide();
  });
  connect(bt_Cancel, &QPushButton::clicked, pn_LogManager, &QWidget::hide);
  connect(bt_Print, &QToolButton::clicked, this, &TWorkLogForm::print);
  connect(bt_Exit, &QToolButton::clicked, this, &QDialog::reject);
  connect(tv_LogDayList, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { nodeChosen(current); });

  buildTree();
}

// Covers a form that is destroyed without having been closed; after done this changes nothing.
TWorkLogForm::~TWorkLogForm() {
  releaseViewerFlag();
}

// The exit button, the Esc key and the window's close button all end here, so the flag drops when
// the dialog closes, even if the object lives on.
void TWorkLogForm::done(int result) {
  releaseViewerFlag();
  QDialog::done(result);
}

// holdsViewerFlag_ is true only when log_ is not null, so log_ needs no check of its own. A
// repeated call returns early and cannot lower a flag that another form has raised in the
// meantime.
void TWorkLogForm::releaseViewerFlag() {
  if (!holdsViewerFlag_) return;
  holdsViewerFlag_ = false;
  log_->FViewerOpen = false;
}

// Groups the days by comparing each stamp with the nodes added last, so it relies on days of one
// month being neighbours in the list. After 2024-02-28, the stamp 2024-03-01 keeps the year node
// and gets a new month and a new day node.
void TWorkLogForm::buildTree() {
  tv_LogDayList->clear();
  heads_.clear();
  if (log_ == nullptr) return;
  QStringList stamps;
  QStringList indexes;
  log_->ReadDayList(stamps, indexes);
  QTreeWidgetItem* year = nullptr;
  QTreeWidgetItem* month = nullptr;
  QTreeWidgetItem* day = nullptr;
  for (qsizetype i = 0; i < stamps.size() && i < indexes.size(); ++i) {
    bool ok = false;
    const int head = indexes[i].toInt(&ok);
    // An entry whose index is not a number gets neither a head nor a node.
    if (!ok) continue;
    heads_.push_back(head);
    const QString& stamp = stamps[i];
    const QString y = stamp.mid(0, 4);
    const QString m = stamp.mid(5, 2);
    const QString d = stamp.mid(8, 2);
    if (year == nullptr || year->text(0) != y) {
      year = new QTreeWidgetItem(tv_LogDayList, {y});
      // Without this reset, 2025-03 coming right after 2024-03 would match the old month's text
      // and be hung under 2024.
      month = nullptr;
      day = nullptr;
    }
    if (month == nullptr || month->text(0) != m) {
      month = new QTreeWidgetItem(year, {m});
      day = nullptr;
    }
    // A day node shows the whole date, so its day part is cut out again: "2024-03-05" gives "05".
    if (day == nullptr || day->text(0).mid(8, 2) != d) {
      day = new QTreeWidgetItem(month, {y + QLatin1Char('-') + m + QLatin1Char('-') + d});
      day->setData(0, kHeadRole, head);
    }
  }
}

// With heads 0, 120 and 450 and 500 records in the log, the day at 120 has 330 records and the
// last one 50. An unknown head counts as an empty day. heads_ is filled only when there is a log,
// so log_ is not null once a head is found.
int TWorkLogForm::dayRecordCount(int head) const {
  const auto it = std::find(heads_.begin(), heads_.end(), head);
  if (it == heads_.end()) return 0;
  const int end = std::next(it) != heads_.end() ? *std::next(it) : log_->RecordCount();
  return std::max(0, end - head);
}

void TWorkLogForm::nodeChosen(QTreeWidgetItem* node) {
  if (node == nullptr || log_ == nullptr) return;
  const int level = workLogTreeLevel(node);
  // Levels 0 and 1 are years and months; choosing one leaves the table as it is.
  if (level < 2) return;
  QTreeWidgetItem* dayNode = level == 2 ? node : node->parent();
  const int head = dayNode->data(0, kHeadRole).toInt();
  const int count = dayRecordCount(head);
  if (level == 3) {
    // A page is known only by its position under the day, so page nodes must stay in order and be
    // the day's only children. For head 450, 450 records and page 2, reading starts at 850 and
    // takes min(200, 50) = 50 records.
    const int page = dayNode->indexOfChild(node);
    showRecords(head + kPageRecords * page, std::min(kPageRecords, count - kPageRecords * page));
    return;
  }
  if (count <= kPageRecords) {
    showRecords(head, count);
    return;
  }
  // A long day lists nothing itself: its pages are rebuilt for the count just taken, and the table
  // stays empty until one is chosen.
  addWorkLogPages(dayNode, count, kPageRecords);
  lv_LogRecordList->setRowCount(0);
}

void TWorkLogForm::showRecords(int first, int count) {
  lv_LogRecordList->setRowCount(0);
  // Must come before the cast below, which would turn a negative count into a huge size.
  if (count <= 0) return;
  // Slots the store cannot fill keep the empty code and are skipped like unknown codes.
  std::vector<TWorkLogRecord> records(static_cast<std::size_t>(count), TWorkLogRecord::empty());
  log_->ReadRecords(first, count, records);
  for (const TWorkLogRecord& r : records) appendWorkLogRow(lv_LogRecordList, r);
}

// Works from the rows now in the table, so for a long day only the chosen page is printed.
QStringList TWorkLogForm::printLines() const {
  return workLogPrintLines(lv_LogRecordList);
}

void TWorkLogForm::print() {
  printWorkLogTable(this, lv_LogRecordList);
}
