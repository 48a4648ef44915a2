#pragma once

#include <QStringList>

class QSplitter;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TWorkLogRecord;

// The pieces every work-log view shares, local or a server's: the record list with its eight
// columns, one row per listed record, the day's page nodes, and printing the list.

// The day tree (tv_LogDayList) on the left of the record list (set up as below), in a splitter
// that gives the list the room.
QSplitter* addWorkLogViews(QWidget* parent, QTreeWidget*& tree, QTableWidget*& table);
// Names the table lv_LogRecordList and gives it the columns "时间" .. "副控地址".
void setUpWorkLogTable(QTableWidget* table);
// One row for a record whose event code is 0..74; false (and no row) for any other code.
bool appendWorkLogRow(QTableWidget* table, const TWorkLogRecord& record);

// 0 for a top-level node, 1 for its children, and so on.
int workLogTreeLevel(const QTreeWidgetItem* node);
// Replaces the children of a day node of `count` records by page nodes of pageRecords each
// ("1--50", "51--100", ..., the last one holding the rest) and expands it.
void addWorkLogPages(QTreeWidgetItem* day, int count, int pageRecords);

// What printing the table prints: the current date and time, a line of one blank, then one
// line per row, its columns joined with two blanks.
QStringList workLogPrintLines(const QTableWidget* table);
// Prints those lines with the table's font; where the output became a PDF, tells the operator
// in a window-modal box over owner (objectName "printNotice"). Errors end the printout quietly.
void printWorkLogTable(QWidget* owner, const QTableWidget* table);
