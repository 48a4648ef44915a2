#pragma once

#include <QDialog>
#include <QStringList>
#include <vector>

class QFrame;
class QSpinBox;
class QTableWidget;
class QToolButton;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TWorkLog;

// The local work-log viewer: a tree of days (year, month, day, and 200-record pages of a long
// day) and the records of the chosen day or page, with printing and the keep-days setting.
// While it exists the store trims nothing, so the record indexes it holds stay valid. Built
// once: records appended while it is open appear the next time it is opened.
//
// The main window opens it modally: TWorkLogForm form(gWorkLog, this); form.exec();
class TWorkLogForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPageRecords = 200;

  explicit TWorkLogForm(TWorkLog* log, QWidget* parent = nullptr);
  ~TWorkLogForm() override;

  // What bt_Print prints: the current date and time, a blank line, then one line per listed
  // row, its columns in order, each after the first preceded by two blanks.
  QStringList printLines() const;

  void done(int result) override;

 private:
  void buildTree();
  void nodeChosen(QTreeWidgetItem* node);
  void showRecords(int first, int count);
  // Records of the day whose head is `head`, up to the next head or the end of the log.
  int dayRecordCount(int head) const;
  void print();
  // Closing, then deleting, must clear the store's flag once only.
  void releaseViewerFlag();

  TWorkLog* const log_;
  // The day heads from the store, in the order of the day nodes.
  std::vector<int> heads_;
  bool holdsViewerFlag_ = false;

  QToolButton* bt_Manager = nullptr;
  QToolButton* bt_Print = nullptr;
  QToolButton* bt_Exit = nullptr;
  QFrame* pn_LogManager = nullptr;
  QSpinBox* se_LogDays = nullptr;
  QPushButton* bt_OK = nullptr;
  QPushButton* bt_Cancel = nullptr;
  QTreeWidget* tv_LogDayList = nullptr;
  QTableWidget* lv_LogRecordList = nullptr;
};
