// The remote administration commands of the "其它功能" menu, each window reaching the announced
// server through the form's own message channel.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "host/kestrova_form.h"
#include "remote/remote_ctrl_form.h"
#include "remote/remote_disk_view_form.h"
#include "remote/remote_work_log_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "tests/support/form_over_sim.h"
#include "tests/support/test_support.h"
#include "worklog/work_log.h"
#include "worklog/work_log_record.h"

namespace {

class RemoteMenu : public testsupport::FormOverSim {
 protected:
  // Looks the action up by object name among the menu's children; an unknown name gives null,
  // which the test rules out before it calls drive().
  QAction* action(const char* name) {
    return form_->pm_OtherFunction->findChild<QAction*>(QLatin1String(name));
  }
  // Triggers the command and drives the modal window it opens; false when none opened.
  bool drive(const char* name, const std::function<void(QDialog*)>& check) {
    bool opened = false;
    auto* poll = new QTimer(form_.get());
    poll->setInterval(20);
    // trigger() blocks while the modal window is open, so this timer does the work from inside the
    // window's event loop. It looks again every 20 ms until a modal dialog is active, so the
    // window need not be up at the first tick.
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      // Stopped before `check` runs, because the waits inside `check` process events and a running
      // timer would enter `check` a second time.
      poll->stop();
      opened = true;
      check(dialog);
      // Ends the modal loop so that trigger() returns. This line is reached even when an ASSERT
      // inside `check` fails, since that leaves only the `check` lambda.
      dialog->reject();
    });
    poll->start();
    action(name)->trigger();
    poll->deleteLater();
    return opened;
  }
  // Takes the port from the running simulator, so the value shown in the window is compared with
  // the one really in use.
  int messagePort() const { return sim::portOf(dvr_->ports(), sim::Port::UDPMessageServerPort); }
};

TEST_F(RemoteMenu, EachWindowOpensOnTheAnnouncedServerAndShowsItsAnswer) {
  for (const char* name : {"N16", "N21", "N27"}) {
    ASSERT_NE(action(name), nullptr) << name;
    EXPECT_TRUE(action(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(drive("N16", [&](QDialog* d) {
    auto* f = qobject_cast<TRemoteDiskViewForm*>(d);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cb_MainAddr->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f->se_UDPMessageServerPort->value(), messagePort());
    f->sp_Connect->click();
    // The answer comes in through the event loop, which this nested wait keeps running while the
    // window is open.
    EXPECT_TRUE(testsupport::waitUntil([&] { return f->ListView->topLevelItemCount() >= 2; }));
  }));
  EXPECT_TRUE(drive("N21", [&](QDialog* d) {
    auto* f = qobject_cast<TRemoteCtrlForm*>(d);
    ASSERT_NE(f, nullptr);
    f->sb_Connect->click();
    EXPECT_TRUE(testsupport::waitUntil([&] { return f->lv_Channel->topLevelItemCount() == 4; }));
  }));
  // Taken before the remote log window opens, so that the wait at the end can tell its new line
  // from the older ones.
  const int before = gWorkLog->RecordCount();
  EXPECT_TRUE(drive("N27", [&](QDialog* d) {
    auto* f = qobject_cast<TRemoteWorkLogForm*>(d);
    ASSERT_NE(f, nullptr);
    f->sp_Connect->click();
    EXPECT_TRUE(testsupport::waitUntil([&] { return f->tv_LogDayList->topLevelItemCount() > 0; }));
    // KESTROVA_SHOTS=DIR: a picture of the window with a day's first page listed, for docs/.
    if (const QByteArray dir = qgetenv("KESTROVA_SHOTS"); !dir.isEmpty()) {
      f->tv_LogDayList->expandAll();
      // Follows the first child down to an item without children, whatever the depth of the tree.
      // Making that item current is what fills the record list waited for below.
      QTreeWidgetItem* leaf = f->tv_LogDayList->topLevelItem(0);
      while (leaf != nullptr && leaf->childCount() > 0) leaf = leaf->child(0);
      if (leaf != nullptr) f->tv_LogDayList->setCurrentItem(leaf);
      testsupport::waitUntil([&] { return f->lv_LogRecordList->rowCount() > 0; });
      // The condition never holds, so this is a plain pause of 300 ms with the event loop running,
      // which gives the window time to paint before it is grabbed.
      testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(300));
      f->grab().save(QString::fromUtf8(dir) + QStringLiteral("/remote-work-log.png"));
    }
  }));
  // Entering the remote log is an event of the local one.
  ASSERT_TRUE(testsupport::waitUntil([&] { return gWorkLog->RecordCount() > before; }));
  // One element gives the read room for a single record. The newest one has index RecordCount() -
  // 1, for example 11 when there are 12.
  std::vector<TWorkLogRecord> last(1, TWorkLogRecord::empty());
  gWorkLog->ReadRecords(gWorkLog->RecordCount() - 1, 1, last);
  EXPECT_EQ(last[0].eventCode(), 34);
}

}  // namespace
