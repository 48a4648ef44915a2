// The remote work log against a scripted server and the simulator.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>

#include "platform/oledate.h"
#include "remote/remote_work_log_form.h"
#include "sim/dvr_sim.h"
#include "sim/remote_admin.h"
#include "tests/remote/remote_admin_fixture.h"
#include "worklog/work_log_record.h"
#include "worklog/work_log_table.h"

using remotetest::noticeText;
using remotetest::ScriptedServer;
using remotetest::shortString;

namespace {

// Tests the remote work log from the connect request to the printed page. A connect is answered by
// a day index, which becomes a tree of years, months and days; choosing a day of up to 50 records
// asks for them at once, a longer day gets page nodes that ask for their own part. Records arrive
// one per message until an end marker, and tm_Timer runs while a listing is awaited, so the tests
// wait for it to stop before they count rows. The helpers build these messages, the fixture
// supplies window and server, and the last test uses the simulator instead.
QByteArray le32(std::int32_t v) {
  QByteArray b(4, '\0');
  std::memcpy(b.data(), &v, 4);
  return b;
}

// Lays out a day index: the number of days at 0, dates as 8-byte doubles from 8, the index of each
// day's first record from 816, the total at 1220. There is room for 101 days, since 8 + 101 * 8 =
// 816 and 816 + 101 * 4 = 1220; the caller must not pass more. The int of a pair is a first index,
// not a count: a day ends where the next one begins, and the last day ends at the total.
QByteArray dayIndex(const std::vector<std::pair<QDate, int>>& days, int total) {
  QByteArray r(remote::kWorkLogDayIndexSize, '\0');
  r.replace(0, 4, le32(static_cast<int>(days.size())));
  for (std::size_t i = 0; i < days.size(); ++i) {
    // The dates carry a time of day, 8:00, which must not show in the day nodes.
    const double d = platform::toOleDate(QDateTime(days[i].first, QTime(8, 0)));
    r.replace(8 + 8 * static_cast<int>(i), 8, QByteArray(reinterpret_cast<const char*>(&d), 8));
    r.replace(816 + 4 * static_cast<int>(i), 4, le32(days[i].second));
  }
  r.replace(1220, 4, le32(total));
  return r;
}

// Builds one record message with a fixed time, addresses and user. A number of -1 means that the
// event has none and leaves its cell empty. With kEmptyEventCode as the code the same message
// serves as the end marker.
QByteArray record(int code, int serverChannel = -1, int clientChannel = -1, int alarmPoint = -1) {
  TWorkLogRecord r;
  r.setStamp(platform::toOleDate(QDateTime(QDate(2008, 5, 2), QTime(8, 0, 5))));
  r.setEventCode(code);
  r.setServerChannel(serverChannel);
  r.setClientChannel(clientChannel);
  r.setAlarmPoint(alarmPoint);
  r.setServerAddressGbk("10.0.0.9");
  r.setClientAddressGbk("10.0.0.77");
  r.setUserNameGbk("admin");
  return QByteArray(reinterpret_cast<const char*>(r.bytes().data()), TWorkLogRecord::kSize);
}

// Three days: 120 records from 1000, exactly 50 from 1120, 51 from 1170.
const std::vector<std::pair<QDate, int>> kDays = {
    {QDate(2008, 5, 1), 1000}, {QDate(2008, 5, 2), 1120}, {QDate(2008, 6, 3), 1170}};
// The last day begins at 1170 and has 51 records, so the total must be 1221; change one of the
// three and the expected pages change too.
constexpr int kTotal = 1221;

// The channel is declared before the window that uses it, so it is destroyed after it.
class RemoteWorkLog : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TRemoteWorkLogForm>(&channel_, nullptr);
    form_->show();
    form_->cb_MainAddr->setEditText(QStringLiteral("127.0.0.1"));
    form_->se_UDPMessageServerPort->setValue(server_.port());
  }
  // Searches all levels of the tree for a node with exactly this text. It gives null while the day
  // is not listed, which lets the tests use it as the condition of a wait.
  QTreeWidgetItem* dayNode(const QString& text) {
    const auto found = form_->tv_LogDayList->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  // Brings the window to the state most tests start from, with the three days of kDays listed. The
  // request is taken off the server here, so the next one a test reads belongs to its own choice.
  void connectWithDays() {
    form_->sp_Connect->click();
    ASSERT_EQ(server_.next().size(), remote::kWorkLogRequestSize);
    server_.answer(dayIndex(kDays, kTotal));
    ASSERT_TRUE(testsupport::waitUntil([&] { return dayNode("2008-06-03") != nullptr; }));
  }
  int rows() const { return form_->lv_LogRecordList->rowCount(); }
  // A cell without an item reads as an empty string, the same as a cell with empty text.
  QString cell(int row, int column) const {
    const QTableWidgetItem* i = form_->lv_LogRecordList->item(row, column);
    return i != nullptr ? i->text() : QString();
  }

  TUDPMessageClient channel_;
  ScriptedServer server_;
  std::unique_ptr<TRemoteWorkLogForm> form_;
};

TEST_F(RemoteWorkLog, ConnectAsksForTheDaysAndBuildsTheTree) {
  // The name has 11 characters and its field holds 10, so the request carries "operator12".
  form_->ED_UserName->setText(QStringLiteral("operator123"));
  form_->ED_Password->setText(QStringLiteral("pw"));
  form_->sp_Connect->click();
  EXPECT_EQ(server_.next(),
            shortString(8, "WorkLog") + shortString(10, "operator12") + shortString(10, "pw"));
  EXPECT_EQ(form_->statusText(), QStringLiteral("正在连接中，请稍候！"));
  EXPECT_TRUE(form_->waiting());
  server_.answer(dayIndex(kDays, kTotal));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !form_->waiting(); }));
  EXPECT_TRUE(form_->statusText().isEmpty());
  QTreeWidget* tree = form_->tv_LogDayList;
  // Three days in two months of one year give one top node. May holds two days and June one, and a
  // day node shows the full date.
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* year = tree->topLevelItem(0);
  EXPECT_EQ(year->text(0), QStringLiteral("2008"));
  ASSERT_EQ(year->childCount(), 2);
  EXPECT_EQ(year->child(0)->text(0), QStringLiteral("05"));
  EXPECT_EQ(year->child(0)->childCount(), 2);
  EXPECT_EQ(year->child(1)->child(0)->text(0), QStringLiteral("2008-06-03"));
}

TEST_F(RemoteWorkLog, DaysAndPagesAskForTheirRecords) {
  connectWithDays();
  // A day's count is the next first index minus its own. The second day has 1170 - 1120 = 50
  // records and is asked for at once; the first has 120 and the third 51, so choosing them only
  // adds page nodes. Page 1 of the first day starts at 1000 + 50 = 1050, and its page 2 at 1100
  // with the 20 records left. The last page of the third day is the single record 1220.
  struct Step {
    const char* node;  // a day, or "day/page index"
    int page;
    QByteArray request;  // empty: nothing is sent
    QStringList pages;   // the day's page nodes afterwards
  } steps[] = {
      {"2008-05-02", -1, le32(1120) + le32(50), {}},
      {"2008-06-03", -1, {}, {"1--50", "51--51"}},
      {"2008-05-01", -1, {}, {"1--50", "51--100", "101--120"}},
      {"2008-05-01", 1, le32(1050) + le32(50), {"1--50", "51--100", "101--120"}},
      {"2008-05-01", 2, le32(1100) + le32(20), {"1--50", "51--100", "101--120"}},
      {"2008-06-03", 1, le32(1220) + le32(1), {"1--50", "51--51"}},
  };
  for (const Step& s : steps) {
    QTreeWidgetItem* day = dayNode(QString::fromUtf8(s.node));
    ASSERT_NE(day, nullptr) << s.node;
    // Page nodes exist only after their day has been chosen, so in the table the step of a long
    // day comes before the steps of its pages.
    form_->tv_LogDayList->setCurrentItem(s.page < 0 ? day : day->child(s.page));
    if (s.request.isEmpty()) {
      EXPECT_TRUE(server_.quiet()) << s.node;
    } else {
      // Compared as hex text so that a failure prints readable bytes.
      EXPECT_EQ(server_.next().toHex(' '), s.request.toHex(' ')) << s.node << " " << s.page;
      EXPECT_EQ(form_->statusText(), QStringLiteral("正在连接中，请稍候！"));
      EXPECT_FALSE(form_->waiting()) << "the window stays usable while a page loads";
    }
    QStringList pages;
    for (int i = 0; i < day->childCount(); ++i) pages << day->child(i)->text(0);
    EXPECT_EQ(pages, s.pages) << s.node;
  }
}

TEST_F(RemoteWorkLog, RecordsAreListedUpToTheEndMarker) {
  connectWithDays();
  form_->tv_LogDayList->setCurrentItem(dayNode("2008-05-02"));
  ASSERT_EQ(server_.next().size(), remote::kWorkLogPageRequestSize);
  server_.answer(record(12, 0, 2));
  server_.answer(record(20, -1, -1, 3));
  // An event with code 80 gets no row, and neither does the end marker: four messages leave two
  // rows.
  server_.answer(record(80, 1, 1));
  server_.answer(record(TWorkLogRecord::kEmptyEventCode));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !form_->tm_Timer->isActive(); }));
  ASSERT_EQ(rows(), 2);
  // Channels are sent counted from 0 and shown counted from 1, so server channel 0 reads 1 and
  // client channel 2 reads 3. The alarm point is shown as sent: 3 stays 3 in the second row.
  const QStringList first = {
      "2008-05-02 08:00:05:000", "开始预览", "admin", "1", "3", "", "10.0.0.9", "10.0.0.77"};
  for (int c = 0; c < first.size(); ++c) EXPECT_EQ(cell(0, c), first[c]) << c;
  EXPECT_EQ(cell(1, 1), QStringLiteral("开始视频移动报警"));
  EXPECT_EQ(cell(1, 3), QString());
  EXPECT_EQ(cell(1, 4), QString());
  EXPECT_EQ(cell(1, 5), QStringLiteral("3"));
  EXPECT_TRUE(form_->statusText().isEmpty());

  // Printing: the date line, a blank line, then the rows with their columns two blanks apart.
  const QStringList lines = workLogPrintLines(form_->lv_LogRecordList);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[1], QStringLiteral(" "));
  EXPECT_EQ(lines[2], first.join(QStringLiteral("  ")));
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("remote-log.pdf"));
  // The variable sends the printout to a PDF file, so no printer is needed. It is removed right
  // after the click so that it does not reach other tests.
  qputenv("KESTROVA_PRINTER", ("pdf:" + pdf).toUtf8());
  form_->bt_Print->click();
  qunsetenv("KESTROVA_PRINTER");
  // A file that does not exist has size 0 here, so this also checks that it was written.
  EXPECT_GT(QFileInfo(pdf).size(), 0);
}

TEST_F(RemoteWorkLog, NoAnswerFailsOnlyWhileNoDayIsListedAndLateRecordsAreDropped) {
  form_->tm_Timer->setInterval(100);
  form_->sp_Connect->click();
  ASSERT_EQ(server_.next().size(), remote::kWorkLogRequestSize);
  ASSERT_TRUE(testsupport::waitUntil([&] { return form_->timedOut(); }));
  EXPECT_EQ(form_->tv_LogDayList->topLevelItemCount(), 0);
  EXPECT_EQ(noticeText(form_.get()), QStringLiteral("连接失败！"));
  EXPECT_FALSE(form_->waiting());
  remotetest::closeNotices(form_.get());

  // The long interval keeps the connect from running out of time before its answer; the short one
  // returns afterwards, for the page request alone.
  form_->tm_Timer->setInterval(5000);
  connectWithDays();
  form_->tm_Timer->setInterval(100);
  form_->tv_LogDayList->setCurrentItem(dayNode("2008-05-02"));
  ASSERT_EQ(server_.next().size(), remote::kWorkLogPageRequestSize);
  ASSERT_TRUE(testsupport::waitUntil([&] { return form_->timedOut(); }));
  // With days in the tree an unanswered page is no failed connection, so no notice appears.
  EXPECT_TRUE(noticeText(form_.get()).isEmpty());
  server_.answer(record(12, 0, 0));
  // The wait is meant to fail: for 300 ms the late record must not turn into a row.
  EXPECT_FALSE(testsupport::waitUntil([&] { return rows() > 0; }, std::chrono::milliseconds(300)));

  form_->tm_Timer->setInterval(5000);
  form_->tv_LogDayList->setCurrentItem(dayNode("2008-06-03"));
  // The day has 51 records, so choosing it sends nothing and the next request on the server is the
  // one for its second page.
  form_->tv_LogDayList->setCurrentItem(dayNode("2008-06-03")->child(1));
  EXPECT_EQ(server_.next(), le32(1220) + le32(1));
  server_.answer(record(12, 0, 0));
  // After a dropped record a new choice must list again. The row appears without an end marker
  // having been sent.
  EXPECT_TRUE(testsupport::waitUntil([&] { return rows() == 1; }));
}

TEST_F(RemoteWorkLog, TheListingOfAPageChosenBeforeTheLastIsDropped) {
  connectWithDays();
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> chosen;  // (day, page or -1), quickly one by one
    std::vector<std::vector<QByteArray>> answers;     // the records of each request, in order
    QStringList listed;                               // the event names listed in the end
  };
  // The answers must match the requests one for one. In the first case 2008-06-03 has pages and
  // sends nothing when chosen, so three choices make two requests. In the second the page is asked
  // for twice with equal answers, and two rows must remain, not four. In the third each choice
  // sends a request, and only the listing of the last may stay.
  const Case cases[] = {
      {"another page",
       {{"2008-05-02", -1}, {"2008-06-03", -1}, {"2008-06-03", 1}},
       {{record(12, 0, 0), record(20, -1, -1, 1)}, {record(13, 0, 0)}},
       {QStringLiteral("停止预览")}},
      {"the same page again",
       {{"2008-05-01", 1}, {"2008-05-01", -1}, {"2008-05-01", 1}},
       {{record(12, 0, 0), record(13, 0, 0)}, {record(12, 0, 0), record(13, 0, 0)}},
       {QStringLiteral("开始预览"), QStringLiteral("停止预览")}},
      {"three quick choices",
       {{"2008-05-02", -1}, {"2008-06-03", 0}, {"2008-06-03", 1}},
       {{record(12, 0, 0)}, {record(20, -1, -1, 1)}, {record(13, 0, 0)}},
       {QStringLiteral("停止预览")}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The choices follow one another with no answer in between, so the earlier listings arrive
    // when their page is no longer the chosen one.
    for (const auto& [day, page] : k.chosen) {
      QTreeWidgetItem* node = dayNode(QString::fromUtf8(day));
      ASSERT_NE(node, nullptr);
      // The page nodes are missing until the day has been opened once; a day with pages sends no
      // request for this.
      if (page >= 0 && node->childCount() == 0) form_->tv_LogDayList->setCurrentItem(node);
      form_->tv_LogDayList->setCurrentItem(page < 0 ? node : node->child(page));
    }
    // Every request is answered whole, in order, as the server does.
    for (const std::vector<QByteArray>& answer : k.answers) {
      ASSERT_EQ(server_.next().size(), remote::kWorkLogPageRequestSize);
      for (const QByteArray& r : answer) server_.answer(r);
      server_.answer(record(TWorkLogRecord::kEmptyEventCode));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !form_->tm_Timer->isActive(); }));
    // Anything still on its way would have come by now.
    testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    QStringList listed;
    for (int row = 0; row < rows(); ++row) listed << cell(row, 1);
    // Joined into one string, so a failure shows both listings whole, with order and number of
    // rows.
    EXPECT_EQ(listed.join(QLatin1Char('|')).toStdString(),
              k.listed.join(QLatin1Char('|')).toStdString());
    // No choice may have sent more requests than the case has answers.
    EXPECT_TRUE(server_.quiet(50));
  }
}

TEST_F(RemoteWorkLog, ALyingDayIndexMakesNoMorePagesThanADayCanHold) {
  // The index holds a single day, so its count is the total minus its first index, limited to
  // 100000. A total of 51 gives two pages, the second asking for record 50 alone. The largest
  // total gives 100000 / 50 = 2000 pages, the last starting at 1999 * 50 = 99950 and labelled from
  // 99951. A first index that is negative or beyond the total counts as a day without records.
  struct Case {
    const char* what;
    int first;
    int total;
    int pages;
    QString lastPage;    // the text of the last page node
    QByteArray request;  // what choosing the day (or, with pages, its last page) asks for
    QString status;      // the status line once the day is chosen
  } cases[] = {
      {"total 0", 0, 0, 0, {}, {}, QStringLiteral("该日没有记录。")},
      {"total 50", 0, 50, 0, {}, le32(0) + le32(50), QStringLiteral("正在连接中，请稍候！")},
      {"total 51", 0, 51, 2, QStringLiteral("51--51"), le32(50) + le32(1), {}},
      {"total 2147483647", 0, INT32_MAX, remote::kMaxDayPages, QStringLiteral("99951--100000"),
       le32(99950) + le32(50), QStringLiteral("该日记录超过 100000 条，只列出前 100000 条。")},
      {"negative first index", -10, 100, 0, {}, {}, QStringLiteral("该日没有记录。")},
      {"first index past the total", 500, 100, 0, {}, {}, QStringLiteral("该日没有记录。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form_->sp_Connect->click();
    ASSERT_EQ(server_.next().size(), remote::kWorkLogRequestSize);
    server_.answer(dayIndex({{QDate(2008, 5, 1), c.first}}, c.total));
    ASSERT_TRUE(testsupport::waitUntil([&] { return dayNode("2008-05-01") != nullptr; }));
    // The same window connects again for each case, so the day node is looked up anew.
    QTreeWidgetItem* day = dayNode("2008-05-01");
    form_->tv_LogDayList->setCurrentItem(day);
    ASSERT_EQ(day->childCount(), c.pages);
    if (c.pages > 0) {
      // The status is read before a page is chosen, because asking for a page puts its own text
      // there.
      EXPECT_EQ(form_->statusText(), c.status);
      EXPECT_EQ(day->child(c.pages - 1)->text(0), c.lastPage);
      form_->tv_LogDayList->setCurrentItem(day->child(c.pages - 1));
    } else if (c.request.isEmpty()) {
      EXPECT_EQ(form_->statusText(), c.status);
    }
    if (c.request.isEmpty()) {
      EXPECT_TRUE(server_.quiet());
    } else {
      EXPECT_EQ(server_.next().toHex(' '), c.request.toHex(' '));
      // The end marker finishes the listing, so that the next case does not connect while this one
      // is still loading.
      server_.answer(record(TWorkLogRecord::kEmptyEventCode));
      ASSERT_TRUE(testsupport::waitUntil([&] { return !form_->tm_Timer->isActive(); }));
    }
  }
}

TEST_F(RemoteWorkLog, FloodsOfIndexesAndRecordsNeverGrowTheWindow) {
  connectWithDays();
  // Day indexes nobody asked for never rebuild the tree.
  const QByteArray other = dayIndex({{QDate(2010, 1, 1), 0}}, INT32_MAX);
  for (int i = 0; i < 5000; ++i) server_.answer(other);
  EXPECT_TRUE(testsupport::waitUntil([&] { return form_->unaskedReplies() >= 100; }));
  testsupport::waitUntil([&] { return false; }, std::chrono::milliseconds(200));
  EXPECT_NE(dayNode("2008-06-03"), nullptr);
  EXPECT_EQ(dayNode("2010-01-01"), nullptr);

  // A page of 50 answered with thousands of records lists 50.
  form_->tv_LogDayList->setCurrentItem(dayNode("2008-05-02"));
  ASSERT_EQ(server_.next().size(), remote::kWorkLogPageRequestSize);
  // The counter still holds the index messages from above, so the records are counted from here.
  const std::uint64_t before = form_->unaskedReplies();
  // No end marker is sent: the number of records asked for has to end the listing by itself.
  for (int i = 0; i < 5000; ++i) server_.answer(record(12, 0, 0));
  EXPECT_TRUE(testsupport::waitUntil([&] { return form_->unaskedReplies() >= before + 100; }));
  testsupport::waitUntil([&] { return false; }, std::chrono::milliseconds(200));
  // 50 unless the kernel dropped some of the first ones under the flood.
  EXPECT_LE(rows(), 50);
  // Without this an empty list would satisfy the upper bound too.
  EXPECT_GT(rows(), 0);
}

TEST(RemoteWorkLogSim, TheSimulatorsLogIsBrowsedDayByDay) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(4);
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  TUDPMessageClient channel;
  TRemoteWorkLogForm form(&channel, nullptr);
  form.show();
  form.cb_MainAddr->setEditText(QStringLiteral("127.0.0.1"));
  form.se_UDPMessageServerPort->setValue(sim::portOf(dvr.ports(), sim::Port::UDPMessageServerPort));
  form.sp_Connect->click();
  // The dates are taken from the simulator, not written here, so the test depends only on the
  // number of records each day has.
  const auto days = dvr.remoteAdmin()->logDays();
  ASSERT_EQ(days.size(), 7u);
  // Finds the node of the simulator's nth day, or null while the index has not arrived.
  auto node = [&](int day) {
    const auto found = form.tv_LogDayList->findItems(
        days[static_cast<std::size_t>(day)].first.toString(QStringLiteral("yyyy-MM-dd")),
        Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.back();
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return node(6) != nullptr; }));
  auto rows = [&] { return form.lv_LogRecordList->rowCount(); };

  form.tv_LogDayList->setCurrentItem(node(1));  // exactly 50
  // Both conditions are needed: the row count alone may be reached before the end marker, and a
  // stopped timer alone does not say that the records came.
  EXPECT_TRUE(testsupport::waitUntil([&] { return !form.tm_Timer->isActive() && rows() == 50; }));
  form.tv_LogDayList->setCurrentItem(node(2));  // 51: pages
  ASSERT_EQ(node(2)->childCount(), 2);
  EXPECT_EQ(node(2)->child(1)->text(0), QStringLiteral("51--51"));
  form.tv_LogDayList->setCurrentItem(node(2)->child(1));
  // The list held 50 rows before, so a single row can only come from the new page.
  EXPECT_TRUE(testsupport::waitUntil([&] { return !form.tm_Timer->isActive() && rows() == 1; }));
  form.tv_LogDayList->setCurrentItem(node(3));  // 120, one of an event nobody names
  form.tv_LogDayList->setCurrentItem(node(3)->child(0));
  // The first page asks for 50 records; the one with the unnamed event is among them and gets no
  // row, which leaves 49.
  EXPECT_TRUE(testsupport::waitUntil([&] { return !form.tm_Timer->isActive() && rows() == 49; }));
}

}  // namespace
