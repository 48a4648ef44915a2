// The disk message window and the local disk view under the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/drives.h"
#include "platform/messages.h"
#include "storage/capture_set.h"
#include "storage/clear_data_msg_form.h"
#include "storage/disk_manager.h"
#include "storage/disk_view_form.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using testsupport::waitUntil;

// Checks the disk message window and the local disk view against a temporary data root and a fixed
// clock. Messages are reported to a TDiskManager, taken up by the window, and kept between windows
// in the log file whose path diskLog gives. The disk view is checked through its static row
// builder and through a form given its own space probe. The last test compares nothing: it draws
// both windows to image files, and only when asked.
fs::path diskLog() {
  return *platform::mapDosPath("C:\\Kestrova\\Disk\\DiskLog.txt");
}

// Member order matters: root is built before disk and destroyed after it, so the manager lives
// wholly inside the temporary data root. The fixed clock makes the stamp of a line predictable.
struct FormRig {
  testsupport::ScopedDataRoot root;
  TDiskManager disk{"C:\\Kestrova\\", [] { return 1; }};
  FormRig() {
    platform::ensureDefaultDrives();
    disk.SetClock([] { return TLocalTime{2009, 3, 5, 14, 2, 11}; });
  }
};

TEST(ClearDataMSGFormTest, KeepsTheNewestLinesAndPopsUpWhenAsked) {
  // Keep is the limit set in the window, held the lines already in the log, added the new reports,
  // after the expected total. With 60 held and a limit of 50, trimming leaves 50 and three reports
  // make 53; with 10 held nothing is trimmed, giving 13.
  struct Case {
    int keep;
    int held;
    int added;
    int after;
  };
  // Trimming happens before the new lines come in, so the window may hold a few more.
  const Case cases[] = {{50, 60, 3, 53}, {50, 10, 3, 13}, {100, 100, 1, 101}};
  for (const Case& c : cases) {
    // A new rig for each case gives it an empty data root, so the log of one case is not read by
    // the next.
    FormRig rig;
    {
      // The log must be complete before the form is built, because the form reads it on
      // construction. The inner block closes the stream and so flushes it.
      fs::create_directories(diskLog().parent_path());
      std::ofstream out(diskLog());
      for (int i = 0; i < c.held; ++i) out << "old " << i << "\n";
    }
    TClearDataMSGForm form(rig.disk, "C:\\Kestrova\\");
    ASSERT_EQ(form.Lines().size(), c.held);
    EXPECT_FALSE(form.isVisible());
    form.se_MaxCounts->setValue(c.keep);
    // Reported before the window is attached, so that one message brings them in as a batch. Taken
    // singly, with a trim before each, the first case would end at 51 rather than 53.
    for (int i = 0; i < c.added; ++i) {
      rig.disk.ReportFileFailure(TDiskManager::kCreateFailedText, "E:\\x" + std::to_string(i));
    }
    rig.disk.SetMessageWindow(&form);
    platform::postMessage(&form, msg::kNewDiskMessages, -1, 'E');
    ASSERT_TRUE(waitUntil([&] { return form.isVisible(); }));
    const QStringList lines = form.Lines();
    ASSERT_EQ(lines.size(), c.after);
    // A line ends with the DOS path and then the real path in brackets; the last of three reports
    // is E:\x2.
    EXPECT_TRUE(lines.back().endsWith(
        QStringLiteral("E:\\x%1 (%2)")
            .arg(c.added - 1)
            .arg(QString::fromStdString(
                platform::mapDosPath("E:\\x" + std::to_string(c.added - 1))->string()))));
    EXPECT_EQ(form.DataErrorMemo->toPlainText().split('\n').size(), c.after);
  }
}

TEST(ClearDataMSGFormTest, TheTextSurvivesARestartAndAutoShowCanBeOff) {
  FormRig rig;
  {
    TClearDataMSGForm form(rig.disk, "C:\\Kestrova\\");
    EXPECT_TRUE(fs::is_directory(diskLog().parent_path())) << "made on creation";
    EXPECT_EQ(form.se_MaxCounts->value(), 100);
    EXPECT_EQ(form.se_MaxCounts->minimum(), 50);
    EXPECT_EQ(form.se_MaxCounts->maximum(), 500);
    EXPECT_TRUE(form.DataErrorMemo->isReadOnly());
    EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral("    清盘及写盘故障信息")));
    form.cb_AutoShow->setChecked(false);
    rig.disk.ReportFileFailure(TDiskManager::kWriteFailedText, "D:\\a.MPG");
    // Called directly, since this manager was given no window to notify.
    form.TakeNewMessages();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Lines().size(), 1);
  }  // saved when destroyed
  TClearDataMSGForm again(rig.disk, "C:\\Kestrova\\");
  ASSERT_EQ(again.Lines().size(), 1);
  EXPECT_TRUE(again.Lines()[0].startsWith(QStringLiteral("2009-03-05 14:02:11    写文件失败！")));
  // A log that cannot be written keeps the memo; the next save tries again.
  fs::remove(diskLog());
  // A directory under the log's own name makes opening it for writing fail, whatever rights the
  // test runs with.
  fs::create_directory(diskLog());
  EXPECT_FALSE(again.SaveLog());
  EXPECT_EQ(again.Lines().size(), 1);
  fs::remove(diskLog());
  EXPECT_TRUE(again.SaveLog());
}

TEST(ClearDataMSGFormTest, TheDeleteOldestChoiceIsOffAndStoredWhenTicked) {
  FormRig rig;
  TCaptureSet settings;
  {
    // Made before the capture settings: the box waits for them.
    TClearDataMSGForm form(rig.disk, "C:\\Kestrova\\");
    EXPECT_FALSE(form.cb_DeleteOldest->isEnabled());
    rig.disk.SetCaptureSet(&settings);
    form.show();
    ASSERT_TRUE(form.cb_DeleteOldest->isEnabled());
    EXPECT_FALSE(form.cb_DeleteOldest->isChecked()) << "off by default";
    form.cb_DeleteOldest->click();
    EXPECT_TRUE(settings.DeleteOldestWhenFull());
  }
  // A second settings object sees the choice only if the click reached storage, not just the first
  // object's memory.
  TCaptureSet stored;
  EXPECT_TRUE(stored.DeleteOldestWhenFull());
  TClearDataMSGForm again(rig.disk, "C:\\Kestrova\\");
  EXPECT_TRUE(again.cb_DeleteOldest->isChecked());
}

TEST(DiskViewFormTest, RowsShowCapacityFreeShareAndHoursLeft) {
  struct Case {
    std::uint64_t totalMB;
    std::uint64_t freeMB;
    QStringList row;
  };
  // The hours expected are free megabytes divided by 100, rounded down: 999 gives 9. The share is
  // rounded to nearest, so 99.9% shows as 100%.
  const Case cases[] = {
      {80000, 20000, {"D:\\", "80000", "20000  比例：25%", "200"}},
      {1000, 999, {"D:\\", "1000", "999  比例：100%", "9"}},
      {3, 0, {"D:\\", "3", "0  比例：0%", "0"}},
  };
  for (const Case& c : cases) {
    // DiskSpace takes free before total, the reverse of the order in Case.
    const QStringList row =
        TDiskViewForm::Row('D', {true, c.freeMB * 1024 * 1024, c.totalMB * 1024 * 1024});
    ASSERT_EQ(row.size(), 5);
    // The fifth cell, the drive's real folder, depends on the data root and is left out here.
    EXPECT_EQ(row.mid(0, 4), c.row);
  }
  EXPECT_TRUE(TDiskViewForm::Row('D', {}).isEmpty());
}

TEST(DiskViewFormTest, ListsTheMappedDrivesThatExistWithTheirFolders) {
  testsupport::ScopedDataRoot root;
  platform::ensureDefaultDrives();
  // The probe answers for every letter but C, so whether another drive is listed rests on its
  // folder existing. Shifting by 20 turns megabytes into bytes.
  TDiskViewForm form(nullptr, [](char d) {
    return d == 'C' ? platform::DiskSpace{}
                    : platform::DiskSpace{true, 20000ull << 20, 80000ull << 20};
  });
  EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral("    磁盘信息")));
  // C cannot be read and is left out; D is there; no other drive exists.
  ASSERT_EQ(form.ListView->topLevelItemCount(), 1);
  const QTreeWidgetItem* d = form.ListView->topLevelItem(0);
  EXPECT_EQ(d->text(0), QStringLiteral("D:\\"));
  EXPECT_EQ(d->text(2), QStringLiteral("20000  比例：25%"));
  EXPECT_EQ(d->text(4), QString::fromStdString(platform::driveFolder('D').string()));
  // Creating the folder is what makes drive F exist; the refresh then finds it beside D.
  fs::create_directories(platform::driveFolder('F'));
  form.bt_Refresh->click();
  EXPECT_EQ(form.ListView->topLevelItemCount(), 2);
  EXPECT_EQ(form.ListView->columnWidth(3), 220);
}

}  // namespace

// Writes both windows to $KESTROVA_STORAGE_SCREENSHOTS/{disk-messages,disk-view}.png, for
// looking at by eye.
TEST(StorageFormsScreenshot, DiskMessagesAndDiskView) {
  const char* target = std::getenv("KESTROVA_STORAGE_SCREENSHOTS");
  if (target == nullptr) GTEST_SKIP() << "set KESTROVA_STORAGE_SCREENSHOTS=/tmp/folder";
  FormRig rig;
  TCaptureSet settings;
  settings.SetDeleteOldestWhenFull(true);
  rig.disk.SetCaptureSet(&settings);
  fs::create_directories(platform::driveFolder('E'));
  TClearDataMSGForm messages(rig.disk, "C:\\Kestrova\\");
  rig.disk.SetMessageWindow(&messages);
  rig.disk.ReportFileFailure(TDiskManager::kCreateFailedText,
                             "E:\\DVRDat\\20090305\\3\\CC\\2-0-20090305140211.MPG");
  rig.disk.ReportDriveFull('E');
  rig.disk.ReportFileFailure(TDiskManager::kDeletedOldestText, "E:\\DVRDat\\20090301");
  rig.disk.ReportFileFailure(TDiskManager::kWriteFailedText,
                             "D:\\DVRDat\\20090305\\1\\CC\\0-0-20090305140211.MPG");
  messages.TakeNewMessages();
  ASSERT_TRUE(waitUntil([&] { return messages.isVisible(); }));
  // The target folder must already exist, as saving an image creates no directories.
  messages.grab().save(QString::fromUtf8(target) + QStringLiteral("/disk-messages.png"));
  TDiskViewForm view;
  view.show();
  ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));
  view.grab().save(QString::fromUtf8(target) + QStringLiteral("/disk-view.png"));
}
