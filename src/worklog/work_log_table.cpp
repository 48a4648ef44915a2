/*
 * Builds the widgets that show work-log records, fills the table row by row, and turns its rows
 * back into text for printing. A view first creates the tree and table, then adds a row per
 * record; printing reads the finished cells, not the records, so paper and screen show the same
 * text. Nothing is kept here between calls: the widgets hold all the state, and the column order
 * is shared by the headings, the rows and the printed lines.
 */
#include "worklog/work_log_table.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "worklog/text_printer.h"
#include "worklog/work_log_event_names.h"
#include "worklog/work_log_line.h"
#include "worklog/work_log_record.h"

namespace {

struct Column {
  const char* title;
  int width;
};
// The order here must match the cells built in appendWorkLogRow, since headings and cells are
// paired only by position. Titles are UTF-8, widths are pixels.
constexpr Column kColumns[] = {
    {"时间", 140},    {"描述", 200},  {"用户", 80},      {"主控通道", 70},
    {"副控通道", 70}, {"报警点", 60}, {"主控地址", 100}, {"副控地址", 100},
};

// Channels are shown counting from 1; a negative byte means none.
QString oneBased(int value) {
  // A stored 0xFF reads back as -1 and gives an empty cell; 0 gives "1".
  return value < 0 ? QString() : QString::number(value + 1);
}

}  // namespace

QSplitter* addWorkLogViews(QWidget* parent, QTreeWidget*& tree, QTableWidget*& table) {
  auto* splitter = new QSplitter(Qt::Horizontal, parent);
  // A splitter lays out its children in order of creation, so the tree must be made before the
  // table to stand on the left. The splitter owns both; the caller's pointers only borrow them.
  tree = new QTreeWidget(splitter);
  tree->setObjectName(QStringLiteral("tv_LogDayList"));
  tree->setHeaderHidden(true);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table = new QTableWidget(splitter);
  setUpWorkLogTable(table);
  // Width gained by resizing goes to the table, while the tree keeps its own.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({170, 830});
  return splitter;
}

void setUpWorkLogTable(QTableWidget* table) {
  table->setObjectName(QStringLiteral("lv_LogRecordList"));
  table->setColumnCount(static_cast<int>(std::size(kColumns)));
  table->setShowGrid(true);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(false);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  table->horizontalHeader()->setStretchLastSection(false);
  for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c) {
    table->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(kColumns[c].title)));
    table->setColumnWidth(c, kColumns[c].width);
  }
  // 140 px holds the time in a small font; with a larger one the seconds would
  // be cut off, so the column grows to fit the text.
  const int timeWidth =
      table->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00:000")) + 16;
  table->setColumnWidth(0, std::max(kColumns[0].width, timeWidth));
}

// Rows are added at the end, so the table keeps the order of the calls. A refused record leaves
// the table untouched, so row numbers can fall behind record indexes.
bool appendWorkLogRow(QTableWidget* table, const TWorkLogRecord& r) {
  const int code = r.eventCode();
  if (code < 0 || code >= kWorkLogEventCount) return false;
  // The server's channel and address come before the client's, as in the headings. The alarm point
  // is shown as stored, without the one added to channels.
  const QString cells[] = {
      formatWorkLogStamp(r.stamp()),
      workLogEventName(code),
      QString::fromStdString(r.userName()),
      oneBased(r.serverChannel()),
      oneBased(r.clientChannel()),
      r.alarmPoint() < 0 ? QString() : QString::number(r.alarmPoint()),
      QString::fromStdString(r.serverAddress()),
      QString::fromStdString(r.clientAddress()),
  };
  const int row = table->rowCount();
  table->insertRow(row);
  for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) {
    table->setItem(row, c, new QTableWidgetItem(cells[c]));
  }
  return true;
}

int workLogTreeLevel(const QTreeWidgetItem* node) {
  int d = 0;
  for (const QTreeWidgetItem* p = node->parent(); p != nullptr; p = p->parent()) ++d;
  return d;
}

void addWorkLogPages(QTreeWidgetItem* day, int count, int pageRecords) {
  // takeChildren hands the old nodes to the caller, so they must be deleted here; pointers to them
  // are invalid afterwards.
  qDeleteAll(day->takeChildren());
  if (pageRecords <= 0) return;
  // 64 bits: the last page's end must not wrap for a count near the int limit.
  for (std::int64_t first = 0; first < count; first += pageRecords) {
    // With count 450 and pageRecords 200 the pages are 1--200, 201--400 and 401--450. A count of 0
    // makes none.
    const std::int64_t last = std::min<std::int64_t>(first + pageRecords, count);
    new QTreeWidgetItem(day, {QStringLiteral("%1--%2").arg(first + 1).arg(last)});
  }
  day->setExpanded(true);
}

QStringList workLogPrintLines(const QTableWidget* table) {
  QStringList lines;
  lines << QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)
        << QStringLiteral(" ");
  for (int row = 0; row < table->rowCount(); ++row) {
    QString line;
    for (int c = 0; c < table->columnCount(); ++c) {
      // A cell never set has no item; its separator is still written, so later columns keep their
      // place.
      const QTableWidgetItem* item = table->item(row, c);
      if (c > 0) line += QStringLiteral("  ");
      if (item != nullptr) line += item->text();
    }
    lines << line;
  }
  return lines;
}

void printWorkLogTable(QWidget* owner, const QTableWidget* table) {
  const PrintResult result =
      printTextLines(workLogPrintLines(table), table->font(), QStringLiteral("WorkLog"));
  // The notice is only for output that ended up as a PDF; paper printing and failures end here
  // without a message.
  if (!result.printed || result.pdfFile.isEmpty()) return;
  const QString text = result.noPrinter
                           ? QStringLiteral("没有找到打印机，日志已保存为 PDF 文件：\n%1")
                           : QStringLiteral("日志已保存为 PDF 文件：\n%1");
  auto* notice = new QMessageBox(QMessageBox::Information, owner->windowTitle(),
                                 text.arg(result.pdfFile), QMessageBox::Ok, owner);
  notice->setObjectName(QStringLiteral("printNotice"));
  // show returns at once, so the box must outlive this function and deletes itself when closed.
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->show();
}
