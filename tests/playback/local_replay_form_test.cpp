// The client's own recordings: the list built from the drives' recording folders and the work
// log, a file played through the stream player, its time line's alarm marks and seeking, and
// "导出片段" from the window.
#include "playback/local_replay_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "platform/oledate.h"
#include "platform/player/play_sdk.h"
#include "playback/clip_export_form.h"
#include "playback/local_time_line.h"
#include "sim/recording_library.h"
#include "tests/support/test_support.h"
#include "view/video_surface.h"
#include "worklog/work_log.h"

namespace {

using namespace std::chrono_literals;
using playback::LocalRecording;
using testsupport::waitUntil;
namespace fs = std::filesystem;

const QDateTime kStart(QDate(2027, 1, 1), QTime(8, 30, 0));

// Drives C (the work log), D and a mapped F in folders of this test's own.
struct Drives {
  QTemporaryDir c, d, f;
  Drives() {
    ::setenv("KESTROVA_DRIVE_C", c.path().toUtf8().constData(), 1);
    ::setenv("KESTROVA_DRIVE_D", d.path().toUtf8().constData(), 1);
    ::setenv("KESTROVA_DRIVE_F", f.path().toUtf8().constData(), 1);
  }
  ~Drives() {
    for (const char* v : {"KESTROVA_DRIVE_C", "KESTROVA_DRIVE_D", "KESTROVA_DRIVE_F"})
      ::unsetenv(v);
  }
};

// Writes `bytes` (a recording of `seconds` when empty) at drive folder / relative path.
void writeFile(const QTemporaryDir& drive, const QString& relative, int seconds = 0,
               const std::string& bytes = {}) {
  const fs::path p = fs::path(drive.path().toStdString()) / relative.toStdString();
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  if (seconds > 0) {
    sim::SimRecording r;
    r.channel = 1;
    r.durationSeconds = seconds;
    const auto data = sim::RecordingReader::readAll(r);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  } else {
    out << bytes;
  }
}

void logEvent(TWorkLog& log, const QDateTime& t, int code, int slot) {
  TWorkLogRecord r;
  r.setStamp(platform::toOleDate(t));
  r.setEventCode(code);
  r.setClientChannel(slot);
  r.setServerChannel(slot);
  ASSERT_TRUE(log.AppendRecord(r));
}

TEST(LocalRecordingList, ComesFromEveryDrivesFoldersAndTheWorkLog) {
  Drives drives;
  writeFile(drives.d, "DVRDat/20270101/1/CC/0-0-20270101083000.MPG", 0, "a");
  writeFile(drives.d, "DVRDat/20270101/1/CC/0-0-20270101084000.MPG", 0, "b");
  writeFile(drives.d, "DVRDat/20270101/3/AC/2-1-20270101083100.MPG", 0, "c");
  writeFile(drives.f, "DVRDat/20261231/2/CC/1-0-20261231235000.mpg", 0, "d");
  // With no stop in the log, the file ends where it was last written.
  {
    QFile f(QDir(drives.f.path())
                .filePath(QStringLiteral("DVRDat/20261231/2/CC/1-0-20261231235000.mpg")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 12, 31), QTime(23, 55)),
                              QFileDevice::FileModificationTime));
  }
  // Not recordings of the tree: another slot's name, a snapshot, a bad day, slot folders out of
  // range, a bad time, the wrong kind in the kind's folder.
  for (const char* junk :
       {"DVRDat/20270101/1/CC/1-0-20270101083000.MPG", "DVRDat/20270101/1/PB/000_20270101.bmp",
        "DVRDat/2027x101/1/CC/0-0-20270101083000.MPG", "DVRDat/20270101/0/CC/-1-0-x.MPG",
        "DVRDat/20270101/50/CC/49-0-20270101083000.MPG",
        "DVRDat/20270101/1/CC/0-0-20271301083000.MPG",
        "DVRDat/20270101/1/CC/0-1-20270101083000.MPG", "DVRDat/20270101/1/CC/0-0-2027.MPG"}) {
    writeFile(drives.d, QString::fromLatin1(junk), 0, "x");
  }
  TWorkLog log;
  logEvent(log, kStart.addSecs(-3600), 20, 0);  // before any file of slot 0
  logEvent(log, kStart, 15, 0);                 // recording started
  logEvent(log, kStart.addSecs(120), 20, 0);    // motion on slot 0
  logEvent(log, kStart.addSecs(130), 19, 2);    // video loss on slot 2
  logEvent(log, kStart.addSecs(200), 21, 1);    // another slot: no mark on slot 0
  logEvent(log, kStart.addSecs(300), 16, 0);    // stopped: the first file's end
  logEvent(log, kStart.addSecs(400), 21, 0);    // after the first file's end
  logEvent(log, kStart.addSecs(610), 16, 2);    // slot 2's end

  const auto files = playback::scanLocalRecordings(playback::readRecordingEvents(log));
  ASSERT_EQ(files.size(), 4u);
  const struct {
    const char* dos;
    int slot;
    int kind;
    QDateTime start;
    QDateTime end;  // invalid: not from the log
    std::vector<QDateTime> alarms;
  } want[] = {
      {"F:\\DVRDat\\20261231\\2\\CC\\1-0-20261231235000.mpg",
       1,
       0,
       QDateTime(QDate(2026, 12, 31), QTime(23, 50)),
       {},
       {}},
      {"D:\\DVRDat\\20270101\\1\\CC\\0-0-20270101083000.MPG",
       0,
       0,
       kStart,
       kStart.addSecs(300),
       {kStart.addSecs(120)}},
      {"D:\\DVRDat\\20270101\\1\\CC\\0-0-20270101084000.MPG", 0, 0, kStart.addSecs(600), {}, {}},
      {"D:\\DVRDat\\20270101\\3\\AC\\2-1-20270101083100.MPG",
       2,
       1,
       kStart.addSecs(60),
       kStart.addSecs(610),
       {kStart.addSecs(130)}},
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(want[i].dos);
    const LocalRecording& r = files[i];
    EXPECT_EQ(r.dosPath.toStdString(), want[i].dos);
    EXPECT_EQ(r.slot, want[i].slot);
    EXPECT_EQ(r.kind, want[i].kind);
    EXPECT_EQ(r.start, want[i].start);
    EXPECT_TRUE(fs::exists(r.realPath.toStdString()));
    if (want[i].end.isValid()) {
      EXPECT_EQ(r.end, want[i].end);
    }
    EXPECT_GE(r.end, r.start);
    EXPECT_EQ(r.alarms, want[i].alarms);
  }
  // A second file of slot 0 began before the log's stop of the first could be taken for it.
  EXPECT_NE(files[2].end, kStart.addSecs(300));
}

void showActive(QDialog& form) {
  form.resize(900, 600);
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

// The file item of the list made current from the keyboard, then played with Return.
void playFirstFileFromTheKeyboard(playback::TLocalReplayForm& form) {
  auto* list = form.findChild<QTreeWidget*>(QStringLiteral("tv_Files"));
  list->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), list);
  for (int i = 0; i < 3 && (list->currentItem() == nullptr ||
                            !list->currentItem()->data(0, Qt::UserRole).isValid());
       ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  }
  ASSERT_TRUE(list->currentItem() != nullptr &&
              list->currentItem()->data(0, Qt::UserRole).isValid());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

TEST(LocalReplayForm, PlaysAFileWithItsAlarmsOnTheTimeLineAndSeeksWhereClicked) {
  Drives drives;
  writeFile(drives.d, "DVRDat/20270101/1/CC/0-0-20270101083000.MPG", 20);
  {
    TWorkLog log;
    logEvent(log, kStart.addSecs(5), 20, 0);
    logEvent(log, kStart.addSecs(15), 21, 0);
    logEvent(log, kStart.addSecs(10), 20, 1);  // another channel's
  }
  TWorkLog log;
  playback::TLocalReplayForm form(&log, nullptr);
  showActive(form);
  ASSERT_EQ(form.files().size(), 1u);
  playFirstFileFromTheKeyboard(form);
  ASSERT_TRUE(waitUntil([&] { return form.port(0) >= 0; })) << form.statusText().toStdString();
  ASSERT_TRUE(waitUntil([&] { return form.surface(0)->picturesReceived() > 3; }));
  EXPECT_FALSE(form.surface(0)->currentPicture().isNull());

  const auto& marks = form.timeLine(0)->marks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_NEAR(marks[0], 0.25, 0.02);
  EXPECT_NEAR(marks[1], 0.75, 0.02);

  // Pause holds the position; a step moves one picture.
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("bt_Pause")), Qt::LeftButton);
  EXPECT_TRUE(platform::playerPortStats(form.port(0)).paused);

  playback::TLocalTimeLine* line = form.timeLine(0);
  QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() * 8 / 10, line->height() / 2));
  ASSERT_TRUE(waitUntil([&] { return form.port(0) >= 0; }));
  ASSERT_TRUE(waitUntil([&] { return form.positionSeconds(0) >= 15.5; }));
  EXPECT_TRUE(waitUntil([&] { return line->position() >= 0.78; }));
  const auto shown = form.surface(0)->picturesReceived();
  EXPECT_TRUE(waitUntil([&] { return form.surface(0)->picturesReceived() > shown; }));

  // Faster: the speed reaches the stream player.
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("bt_Fast")), Qt::LeftButton);
  EXPECT_EQ(platform::playerPortStats(form.port(0)).speed, 1);
  form.StopAllClick();
  EXPECT_EQ(form.port(0), -1);
  EXPECT_EQ(platform::playerOpenPorts(), 0);
}

// A listed file that holds no recording is found out by its feed, not by the UI thread, and
// said so; a file that is not there at all fails as a file that cannot be played.
TEST(LocalReplayForm, AFileThatIsNoRecordingIsSaidSoAndLeavesTheWindowIdle) {
  Drives drives;
  writeFile(drives.d, "DVRDat/20270101/1/CC/0-0-20270101083000.MPG", 0, "not a recording");
  writeFile(drives.d, "DVRDat/20270101/1/CC/0-0-20270101090000.MPG", 4);
  playback::TLocalReplayForm form(nullptr, nullptr);
  showActive(form);
  ASSERT_EQ(form.files().size(), 2u);
  form.playFile(0, 0);
  ASSERT_TRUE(waitUntil([&] { return form.statusText().startsWith(QStringLiteral("不是")); }));
  EXPECT_EQ(
      form.statusText(),
      QStringLiteral("不是可回放的录像文件：D:\\DVRDat\\20270101\\1\\CC\\0-0-20270101083000.MPG"));
  EXPECT_EQ(form.port(0), -1);
  EXPECT_LT(form.positionSeconds(0), 0);
  // The next file plays in the same window.
  form.playFile(0, 1);
  ASSERT_TRUE(waitUntil([&] { return form.port(0) >= 0; })) << form.statusText().toStdString();
  EXPECT_GE(form.positionSeconds(0), 0);
  form.StopAllClick();
  EXPECT_EQ(platform::playerOpenPorts(), 0);
}

TEST(LocalReplayForm, ExportsTheChosenFileFromThePlayedPositionToAnMp4) {
  Drives drives;
  writeFile(drives.d, "DVRDat/20270101/1/CC/0-0-20270101083000.MPG", 12);
  playback::TLocalReplayForm form(nullptr, nullptr);
  showActive(form);
  playFirstFileFromTheKeyboard(form);
  ASSERT_TRUE(waitUntil([&] { return form.port(0) >= 0; }));
  form.seek(0, 0.5);
  ASSERT_TRUE(waitUntil([&] { return form.port(0) >= 0 && form.positionSeconds(0) >= 6; }));
  form.PauseClick();

  auto* exportButton = form.findChild<QPushButton*>(QStringLiteral("bt_Export"));
  exportButton->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  TClipExportForm* clip = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    clip = form.findChild<TClipExportForm*>();
    return clip != nullptr && clip->isVisible();
  }));
  ASSERT_TRUE(QTest::qWaitForWindowActive(clip));
  auto* from = clip->findChild<QDoubleSpinBox*>(QStringLiteral("ed_From"));
  auto* to = clip->findChild<QDoubleSpinBox*>(QStringLiteral("ed_To"));
  EXPECT_NEAR(from->value(), form.positionSeconds(0), 1.0);
  from->setValue(6);
  to->setValue(9);
  const QString target = QDir(drives.d.path()).filePath(QStringLiteral("clip.mp4"));
  clip->findChild<QLineEdit*>(QStringLiteral("ed_Target"))->setText(target);
  clip->findChild<QPushButton*>(QStringLiteral("bt_Export"))->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !clip->Running(); }, 30s));
  ASSERT_TRUE(clip->LastResult().ok) << clip->LastResult().error;

  QProcess probe;
  probe.start(QStringLiteral("ffprobe"),
              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
               QStringLiteral("v:0"), QStringLiteral("-show_entries"),
               QStringLiteral("stream=codec_name:format=duration"), QStringLiteral("-of"),
               QStringLiteral("default=nw=1"), target});
  ASSERT_TRUE(probe.waitForFinished(30000));
  const QString out = QString::fromUtf8(probe.readAllStandardOutput());
  ASSERT_EQ(probe.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("codec_name=h26"))) << out.toStdString();
  const auto at = out.indexOf(QStringLiteral("duration="));
  ASSERT_GE(at, 0) << out.toStdString();
  EXPECT_NEAR(out.mid(at + 9).section(QLatin1Char('\n'), 0, 0).toDouble(), 3.0, 1.1);
}

}  // namespace
