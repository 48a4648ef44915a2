/*
 * Drives the log viewer through its widgets, found by object name, over a real log file. Each test
 * writes the log with openLog, builds the form with makeForm, selects nodes in the day tree and
 * then reads the record table, the log's public settings, the store or a printed PDF. The form
 * points to the log and the log to its file, so a form must be gone before its log is replaced.
 * Some tests also run the background writer to see how an open viewer affects trimming.
 */
#include "worklog/work_log_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QProcess>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>

#include "platform/store.h"
#include "tests/support/test_support.h"
#include "tests/worklog/log_fixture.h"
#include "worklog/thread_write_log_record.h"
#include "worklog/work_log.h"
#include "worklog/work_log_event_names.h"
#include "worklog/work_log_line.h"

namespace {

using namespace std::chrono_literals;
using wltest::Bytes;
using wltest::DayPlan;

const QDate kMarch5(2024, 3, 5);

// The tree as indented lines, depth first.
QStringList treeLines(const QTreeWidget* tree) {
  QStringList out;
  // A std::function rather than auto, because the lambda calls itself through the captured name.
  const std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item,
                                                                    int level) {
    out << QString(level * 2, QLatin1Char(' ')) + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), level + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return out;
}

// Searches all levels, since days sit below year and month. Gives null when the day is not in the
// tree.
QTreeWidgetItem* dayNode(QTreeWidget* tree, const QString& day) {
  const auto found = tree->findItems(day, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

QString simplified(const QString& s) {
  return s.simplified();
}

class WorkLogFormTest : public ::testing::Test {
 protected:
  // Replaces the log, so a form made over the previous one must be reset first.
  void openLog(const Bytes& bytes) {
    wltest::writeFile(wltest::defaultLogFile(), bytes);
    log_ = std::make_unique<TWorkLog>();
  }
  // Destroy an existing form before calling this again: the assignment would build the new form
  // first, and the old one's destructor would then clear the FViewerOpen flag the new one had set.
  void makeForm() {
    form_ = std::make_unique<TWorkLogForm>(log_.get());
    // Both widgets belong to the form, so these pointers dangle after form_.reset() until makeForm
    // runs again.
    tree_ = form_->findChild<QTreeWidget*>("tv_LogDayList");
    list_ = form_->findChild<QTableWidget*>("lv_LogRecordList");
    ASSERT_NE(tree_, nullptr);
    ASSERT_NE(list_, nullptr);
  }
  // Uses EXPECT because ASSERT macros work only in functions returning void; a missing button is
  // reported by name and returned as null.
  QAbstractButton* button(const char* name) {
    auto* b = form_->findChild<QAbstractButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  // Selecting the node is what makes the form react, as a click in the tree would.
  void choose(const QString& day) {
    QTreeWidgetItem* node = dayNode(tree_, day);
    ASSERT_NE(node, nullptr) << day.toStdString();
    tree_->setCurrentItem(node);
  }
  // page counts from 0, so page 2 is the node for records 401 onwards.
  void choosePage(const QString& day, int page) {
    QTreeWidgetItem* node = dayNode(tree_, day);
    ASSERT_NE(node, nullptr);
    ASSERT_LT(page, node->childCount());
    tree_->setCurrentItem(node->child(page));
  }
  // Empty both for a day without page nodes and for a day not in the tree.
  QStringList pageTexts(const QString& day) {
    QStringList out;
    if (QTreeWidgetItem* node = dayNode(tree_, day)) {
      for (int i = 0; i < node->childCount(); ++i) out << node->child(i)->text(0);
    }
    return out;
  }
  QString cell(int row, int column) {
    const QTableWidgetItem* item = list_->item(row, column);
    return item != nullptr ? item->text() : QStringLiteral("<none>");
  }

  // Reverse destruction takes the form first, then the log it uses, then the data root with the
  // file.
  testsupport::ScopedDataRoot root_;
  std::unique_ptr<TWorkLog> log_;
  std::unique_ptr<TWorkLogForm> form_;
  QTreeWidget* tree_ = nullptr;
  QTableWidget* list_ = nullptr;
};

TEST_F(WorkLogFormTest, TheTreeGroupsDaysByYearAndMonth) {
  openLog({});
  makeForm();
  EXPECT_EQ(tree_->topLevelItemCount(), 0) << "an empty log gives an empty tree";
  EXPECT_EQ(list_->rowCount(), 0);

  form_.reset();
  // The dates cross a year end and a month end and put two days in one month, so each grouping
  // level both splits and joins.
  openLog(wltest::buildLog({{QDate(2023, 12, 31), 3, {}},
                            {QDate(2024, 1, 1), 2, {}},
                            {QDate(2024, 1, 15), 1, {}},
                            {QDate(2024, 2, 1), 1, {}}}));
  makeForm();
  EXPECT_EQ(treeLines(tree_),
            QStringList({"2023", "  12", "    2023-12-31", "2024", "  01", "    2024-01-01",
                         "    2024-01-15", "  02", "    2024-02-01"}));
  // Top-level item 1 is 2024, the second year.
  tree_->setCurrentItem(tree_->topLevelItem(1));  // a year node shows nothing
  EXPECT_EQ(list_->rowCount(), 0);
  choose("2024-01-01");
  EXPECT_EQ(list_->rowCount(), 2);
  EXPECT_EQ(cell(0, 0), "2024-01-01 08:00:00:000");
}

TEST_F(WorkLogFormTest, LongDaysArePagedBy200Records) {
  // An empty pages list means the day has no page nodes and lists its records itself.
  struct Case {
    int records;
    bool lastDay;  // the count then comes from the end of the log, else from the next head
    QStringList pages;
    std::vector<int> rowsPerPage;
  };
  // 200 records still fit without pages, while 201 need a second page with a single row. Both
  // lengths run in the middle and at the end of the log.
  const Case cases[] = {
      {200, false, {}, {200}},
      {200, true, {}, {200}},
      {201, false, {"1--200", "201--201"}, {200, 1}},
      {201, true, {"1--200", "201--201"}, {200, 1}},
      {450, false, {"1--200", "201--400", "401--450"}, {200, 200, 50}},
      {450, true, {"1--200", "201--400", "401--450"}, {200, 200, 50}},
  };
  for (const auto& c : cases) {
    const QString day = QStringLiteral("2024-03-06");
    // The five records before it put the day's head at index 5, so an index taken from the start
    // of the log instead of the day would show.
    std::vector<DayPlan> plan = {{kMarch5, 5, {}}, {kMarch5.addDays(1), c.records, {}}};
    if (!c.lastDay) plan.push_back({kMarch5.addDays(2), 3, {}});
    // The form must go before openLog replaces the log it points to.
    form_.reset();
    openLog(wltest::buildLog(plan));
    makeForm();
    const std::string what = std::to_string(c.records) + (c.lastDay ? " last" : " middle");
    choose(day);
    EXPECT_EQ(pageTexts(day), c.pages) << what;
    if (c.pages.isEmpty()) {
      EXPECT_EQ(list_->rowCount(), c.rowsPerPage[0]) << what;
      continue;
    }
    EXPECT_TRUE(dayNode(tree_, day)->isExpanded());
    EXPECT_EQ(list_->rowCount(), 0) << "nothing listed until a page is chosen";
    for (std::size_t p = 0; p < c.rowsPerPage.size(); ++p) {
      choosePage(day, static_cast<int>(p));
      EXPECT_EQ(list_->rowCount(), c.rowsPerPage[p]) << what << " page " << p;
    }
    // The last page is the current node here, so this is a real change of selection and the form
    // handles the day once more.
    choose(day);  // choosing the day again rebuilds the same pages
    EXPECT_EQ(pageTexts(day), c.pages);
  }
}

TEST_F(WorkLogFormTest, TheThirdPageListsFromHeadPlus400AndHidesUnknownCodes) {
  // Names exist for codes 0 to 74. The four exceptions are the first code past them, the largest
  // signed byte and two negative ones, all within records 400 to 449 of the third page.
  const auto unknownAt = [](int i) {
    switch (i) {
      case 410:
        return 75;
      case 420:
        return 127;
      case 430:
        return -100;
      case 440:
        return -56;  // byte 200
      default:
        return i % 75;
    }
  };
  // The first day's 7 records put the second day's third page at log index 7 + 400 = 407.
  openLog(wltest::buildLog(
      {{kMarch5, 7, {}}, {kMarch5.addDays(1), 450, {}}, {kMarch5.addDays(2), 450, unknownAt}}));
  makeForm();
  choose("2024-03-06");
  choosePage("2024-03-06", 2);
  ASSERT_EQ(list_->rowCount(), 50);
  // Record i of a day is stamped 08:00:00 + i seconds: head + 400 is 08:06:40.
  EXPECT_EQ(cell(0, 0), "2024-03-06 08:06:40:000");
  EXPECT_EQ(cell(49, 0), "2024-03-06 08:07:29:000");

  choose("2024-03-07");
  choosePage("2024-03-07", 2);
  // 50 records less the 4 unknown codes; hidden records take no row.
  ASSERT_EQ(list_->rowCount(), 46);
  QStringList times;
  for (int r = 0; r < list_->rowCount(); ++r) times << cell(r, 0);
  EXPECT_FALSE(times.contains("2024-03-07 08:06:50:000"));  // record 410, code 75
  EXPECT_TRUE(times.contains("2024-03-07 08:06:51:000"));
  // Record 400 has code 400 % 75 = 25.
  EXPECT_EQ(cell(0, 1), workLogEventName(400 % 75));
}

TEST_F(WorkLogFormTest, RowsShowTheRecordFields) {
  openLog({});
  // Between them the lines cover set fields, fields at -1, and zeros, which must not be taken for
  // absent.
  const char* lines[] = {
      "2024-03-05 10:11:12;14;3;7;-1;192.168.1.20;10.0.0.9;操作员;",
      "2024-03-05 10:11:13;21;-1;-1;5;;;;",
      "2024-03-05 10:11:14;0;-1;0;0;;;;",
  };
  for (const char* l : lines) ASSERT_TRUE(log_->AppendRecord(*parseWorkLogLine(l)));
  makeForm();
  const QStringList headers = {"时间",     "描述",   "用户",     "主控通道",
                               "副控通道", "报警点", "主控地址", "副控地址"};
  const int widths[] = {140, 200, 80, 70, 70, 60, 100, 100};
  ASSERT_EQ(list_->columnCount(), 8);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(list_->horizontalHeaderItem(c)->text(), headers[c]);
    // Column 0 may be wider than its nominal width and is checked separately below.
    if (c > 0) {
      EXPECT_EQ(list_->columnWidth(c), widths[c]);
    }
  }
  // The time column is 140 px unless the font needs more for the whole text.
  EXPECT_GE(list_->columnWidth(0), widths[0]);
  // Strictly less, because text exactly as wide as the column would leave no room for the cell's
  // margins.
  EXPECT_LT(list_->fontMetrics().horizontalAdvance(QStringLiteral("2024-03-05 10:11:12:000")),
            list_->columnWidth(0));
  choose("2024-03-05");
  ASSERT_EQ(list_->rowCount(), 3);
  // Channels are shown counting from 1 and in the opposite order to the line: 3;7 appears as 8 and
  // 4. Alarm points are shown as stored, so 0 stays 0. A value of -1 gives an empty cell.
  const QStringList expected[] = {
      {"2024-03-05 10:11:12:000", "预览失败", "操作员", "8", "4", "", "192.168.1.20", "10.0.0.9"},
      {"2024-03-05 10:11:13:000", "开始探头报警", "", "", "", "5", "", ""},
      {"2024-03-05 10:11:14:000", "启动系统", "", "1", "", "0", "", ""},
  };
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 8; ++c) EXPECT_EQ(cell(r, c), expected[r][c]) << r << "," << c;
  }
  EXPECT_EQ(list_->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(list_->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(list_->showGrid());
}

TEST_F(WorkLogFormTest, TheViewerHoldsOffTrimmingWhileItExists) {
  openLog(wltest::buildLog(wltest::consecutiveDays(kMarch5, 2, 2)));
  makeForm();
  // Constructing the form is enough to set the flag; it has not been shown yet.
  EXPECT_TRUE(log_->FViewerOpen);
  EXPECT_TRUE(form_->windowTitle().endsWith(QStringLiteral("    日志管理")));
  EXPECT_TRUE(form_->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
  form_->show();
  button("bt_Exit")->click();
  EXPECT_FALSE(form_->isVisible());
  // Closing clears the flag although the form object still exists.
  EXPECT_FALSE(log_->FViewerOpen);
  form_.reset();
  EXPECT_FALSE(log_->FViewerOpen);
  makeForm();
  EXPECT_TRUE(log_->FViewerOpen);
  // This form was never shown or closed, so here the destructor alone has to clear the flag.
  form_.reset();
  EXPECT_FALSE(log_->FViewerOpen);
}

TEST_F(WorkLogFormTest, TheKeepDaysPanelSetsAndStoresTheDays) {
  openLog({});
  log_->FKeepDays = 30;
  makeForm();
  auto* panel = form_->findChild<QFrame*>("pn_LogManager");
  auto* days = form_->findChild<QSpinBox*>("se_LogDays");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(days, nullptr);
  // A child widget counts as visible only when its window is, so without this the panel checks
  // would prove nothing.
  form_->show();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(days->value(), 30);
  EXPECT_EQ(days->minimum(), 10);
  EXPECT_EQ(days->maximum(), 90);

  button("bt_Manager")->click();
  EXPECT_TRUE(panel->isVisible());
  // The edited value must reach neither the log nor the store when the panel is cancelled.
  days->setValue(45);
  button("bt_Cancel")->click();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(log_->FKeepDays, 30);
  // A size of -1 means that no value is stored.
  EXPECT_EQ(
      platform::store().dataSize(platform::kLocalMachine, "SOFTWARE\\VORLX\\WorkLog", "WorkLog"),
      -1);

  button("bt_Manager")->click();
  days->setValue(45);
  button("bt_OK")->click();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(log_->FKeepDays, 45);
  // The day count is stored as a single byte, which holds the spin box's whole range of 10 to 90.
  std::uint8_t stored = 0;
  EXPECT_EQ(platform::store().readBinary(platform::kLocalMachine, "SOFTWARE\\VORLX\\WorkLog",
                                         "WorkLog", &stored, 1),
            1);
  EXPECT_EQ(stored, 45);
}

TEST_F(WorkLogFormTest, ConfirmedDaysAreTrimmedToOnceTheViewerCloses) {
  // Keeping 45 of 47 days takes two trims, one for each idle pass after the viewer closes.
  const auto plan = wltest::consecutiveDays(kMarch5, 47, 2);
  openLog(wltest::buildLog(plan));
  makeForm();
  form_->show();
  TThreadWriteLogRecord writer(log_.get(), 1ms);
  writer.Start();
  // The first idle pass must be over before a line is added, so that each later line matches the
  // next pass number.
  ASSERT_TRUE(testsupport::waitUntil([&] { return writer.idlePasses() >= 1; }));
  button("bt_Manager")->click();
  form_->findChild<QSpinBox*>("se_LogDays")->setValue(45);
  button("bt_OK")->click();
  // Dated on the newest day, so the line brings about an idle pass without adding a day.
  writer.AddLine(
      workLogLine(QDateTime(plan.back().date, QTime(20, 0)), 34, -1, -1, -1, "", "", ""));
  ASSERT_TRUE(testsupport::waitUntil([&] { return writer.idlePasses() >= 2; }));
  EXPECT_EQ(log_->DayCount(), 47) << "nothing is trimmed while the viewer is open";

  form_->close();
  // Passes 3 and 4 remove one day each; pass 5 shows that trimming stops at 45.
  for (std::uint64_t pass = 3; pass <= 5; ++pass) {
    writer.AddLine(
        workLogLine(QDateTime(plan.back().date, QTime(20, 0)), 35, -1, -1, -1, "", "", ""));
    ASSERT_TRUE(testsupport::waitUntil([&] { return writer.idlePasses() >= pass; }));
  }
  EXPECT_EQ(log_->DayCount(), 45);
  // Stopped before the file is read, so no write can be under way during the check.
  writer.Stop();
  EXPECT_TRUE(wltest::chainIsValid(wltest::readFile(wltest::defaultLogFile())));
}

// The printed lines, as pdftotext reads them back, blank lines and page breaks left out.
QStringList pdfLines(const QString& pdf) {
  // The last argument "-" sends the text to standard output. -layout keeps the columns of a row on
  // one line.
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  // A failure or a 30 second timeout returns one marker line, which then appears in the failed
  // comparison.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {QStringLiteral("<pdftotext failed>")};
  QStringList out;
  for (QString line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    // pdftotext puts a form feed before the first line of a following page, where it would spoil
    // that row.
    line.remove(QLatin1Char('\f'));
    // Runs of spaces are collapsed because their number in the extracted text depends on the page
    // layout; the expected lines get the same treatment.
    if (!line.trimmed().isEmpty()) out << simplified(line);
  }
  return out;
}

// Changes an environment variable for one scope and puts it back in the destructor, which also
// runs when an assertion leaves the test early.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QString& value) : name_(name) {
    // Copied before the change, since setenv or unsetenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null QString removes the variable; an empty one that is not null sets it to empty text.
    if (value.isNull()) {
      unsetenv(name);
    } else {
      setenv(name, value.toLocal8Bit().constData(), 1);
    }
  }
  ~ScopedEnv() {
    // old_ stays empty when the variable did not exist, so it is removed again.
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  std::string old_;
};

TEST_F(WorkLogFormTest, PrintingWritesTheListedRowsToAPdf) {
  openLog({});
  const char* lines[] = {
      "2024-03-05 10:11:12;14;3;7;-1;192.168.1.20;10.0.0.9;操作员;",
      "2024-03-05 10:11:13;21;-1;-1;5;;;;",
  };
  for (const char* l : lines) ASSERT_TRUE(log_->AppendRecord(*parseWorkLogLine(l)));
  // Enough rows for several pages.
  for (int i = 0; i < 198; ++i) {
    const QString line = QStringLiteral("2024-03-05 11:%1:%2;%3;%4;0;-1;10.1.1.%5;;;")
                             .arg(i / 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 75)
                             .arg(i % 49)
                             .arg(i);
    ASSERT_TRUE(log_->AppendRecord(*parseWorkLogLine(line.toStdString())));
  }
  makeForm();
  choose("2024-03-05");
  ASSERT_EQ(list_->rowCount(), 200);
  const QString pdf = QString::fromStdString((root_.path() / "out.pdf").string());
  // Must be in place before the print button is clicked; the "pdf:" prefix names the output file.
  ScopedEnv env("KESTROVA_PRINTER", QStringLiteral("pdf:") + pdf);
  form_->show();
  button("bt_Print")->click();

  const QStringList printed = pdfLines(pdf);
  const QStringList expected = form_->printLines();
  // One line at the top, a blank one, then the 200 rows.
  ASSERT_EQ(expected.size(), 202);
  EXPECT_EQ(expected[1], " ");
  ASSERT_EQ(printed.size(), 201) << printed.join('\n').toStdString();  // the blank line is lost
  EXPECT_FALSE(printed[0].isEmpty());
  // Columns are joined by two spaces, so the empty alarm point leaves four between 4 and the
  // address.
  EXPECT_EQ(expected[2],
            "2024-03-05 10:11:12:000  预览失败  操作员  8  4    192.168.1.20  10.0.0.9");
  for (int i = 1; i < printed.size(); ++i) {
    // The lost blank line shifts everything by one: printed[1] is expected[2], the first row.
    EXPECT_EQ(printed[i], simplified(expected[i + 1])) << "row " << i;
  }
  auto* notice = form_->findChild<QMessageBox*>("printNotice");
  ASSERT_NE(notice, nullptr);
  // The click has already returned and the notice is still up, so it does not block the viewer.
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->text().contains(pdf));
}

TEST_F(WorkLogFormTest, WithoutAPrinterThePrintoutBecomesAPdfInTheDataRoot) {
  // With a default printer there would be no fallback to check.
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a printer";
  openLog(wltest::buildLog(wltest::consecutiveDays(kMarch5, 1, 3)));
  makeForm();
  choose("2024-03-05");
  // The null string removes the variable, so a setting from outside cannot choose the output.
  ScopedEnv env("KESTROVA_PRINTER", QString());
  button("bt_Print")->click();
  const QDir folder(QString::fromStdString((root_.path() / "print").string()));
  // The name is matched by pattern, since the part after "WorkLog-" is not known here.
  const QStringList pdfs = folder.entryList({QStringLiteral("WorkLog-*.pdf")}, QDir::Files);
  ASSERT_EQ(pdfs.size(), 1);
  // The top line and three rows; pdfLines leaves out the blank line between.
  EXPECT_EQ(pdfLines(folder.filePath(pdfs[0])).size(), 1 + 3);
  auto* notice = form_->findChild<QMessageBox*>("printNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->text().contains(QStringLiteral("没有找到打印机")));
  EXPECT_TRUE(notice->text().contains(folder.filePath(pdfs[0])));
}

// Writes the viewer over a varied log to $KESTROVA_WORKLOG_SCREENSHOT, for looking at by eye.
TEST_F(WorkLogFormTest, Screenshot) {
  const char* target = std::getenv("KESTROVA_WORKLOG_SCREENSHOT");
  if (target == nullptr) GTEST_SKIP() << "set KESTROVA_WORKLOG_SCREENSHOT=/tmp/file.png";
  openLog(wltest::buildLog({{QDate(2024, 2, 28), 3, {}}, {QDate(2024, 3, 4), 2, {}}}));
  const int codes[] = {0, 12, 15, 21, 22, 13, 16, 34, 66, 64, 25, 9, 10};
  int s = 0;
  for (const int code : codes) {
    // s grows by 37 seconds a record, so the 13 records run from 09:10:00 to 09:17:24. Code 0 gets
    // no channels, and only code 21 gets an alarm point.
    const QString line = QStringLiteral("2024-03-05 09:%1:%2;%3;%4;%5;%6;192.168.1.%7;;管理员;")
                             .arg(s / 60 + 10)
                             .arg(s % 60, 2, 10, QLatin1Char('0'))
                             .arg(code)
                             .arg(code == 0 ? -1 : s % 16)
                             .arg(code == 0 ? -1 : s % 8)
                             .arg(code == 21 ? 3 : -1)
                             .arg(20 + s % 3);
    s += 37;
    ASSERT_TRUE(log_->AppendRecord(*parseWorkLogLine(line.toStdString())));
  }
  // 450 records give this day three page nodes in the tree.
  for (int i = 0; i < 450; ++i) {
    TWorkLogRecord r = *parseWorkLogLine("2024-03-06 08:00:00;12;0;0;-1;10.0.0.1;;;");
    ASSERT_TRUE(log_->AppendRecord(r));
  }
  makeForm();
  form_->show();
  // Choosing this day builds its page nodes; choosing the other one afterwards fills the table, so
  // the picture shows both.
  choose("2024-03-06");
  choose("2024-03-05");
  button("bt_Manager")->click();
  // Comes after the page nodes exist, so they are expanded into view as well.
  tree_->expandAll();
  const QPixmap shot = form_->grab();
  // Qt takes the image format from the file name's extension.
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(target)));
}

}  // namespace
