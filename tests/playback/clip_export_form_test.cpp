// The export window as an operator drives it from the keyboard: the span focused first, Tab in
// the visual order, Return exporting, Escape cancelling a running export and closing an idle
// window.
#include "playback/clip_export_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "sim/recording_library.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::waitUntil;

QString writeRecording(const QTemporaryDir& dir, int seconds) {
  sim::SimRecording r;
  r.channel = 1;
  r.durationSeconds = seconds;
  const auto bytes = sim::RecordingReader::readAll(r);
  const QString path = dir.filePath(QStringLiteral("0-0-20270101083000.MPG"));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a form opens it.
  std::ofstream(path.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The name has to match the widget's objectName and W its type; findChild gives null otherwise,
// and callers dereference the result directly.
template <typename W>
W* child(QWidget& form, const char* name) {
  return form.findChild<W*>(QString::fromLatin1(name));
}

// focusWidget() can be null until the window is active, and every key press here goes through it.
// A failed assertion leaves only this helper, not the calling test.
void showActive(QDialog& form) {
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

TEST(ClipExportForm, TheKeyboardSetsTheSpanAndReturnExportsIt) {
  QTemporaryDir dir;
  const QString source = writeRecording(dir, 10);
  TClipExportForm form(source);
  showActive(form);
  auto* from = child<QDoubleSpinBox>(form, "ed_From");
  auto* to = child<QDoubleSpinBox>(form, "ed_To");
  EXPECT_EQ(QApplication::focusWidget(), from);
  EXPECT_NEAR(to->value(), 10.0, 0.2);
  EXPECT_EQ(child<QLineEdit>(form, "ed_Target")->text(),
            dir.filePath(QStringLiteral("0-0-20270101083000.mp4")));

  // Eight Tabs make a full circle, so the last name is the field the focus started from.
  for (const char* next : {"ed_To", "ed_Target", "bt_TargetBrowse", "bt_Export", "bt_Cancel",
                           "ed_Source", "bt_SourceBrowse", "ed_From"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), next);
  }
  // A span inside the 10 second file tells a real cut from a whole-file export: 6 - 4 gives the
  // 2.0 seconds checked below.
  from->setValue(4);
  to->setValue(6);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !form.Running(); }));
  ASSERT_TRUE(form.LastResult().ok) << child<QLabel>(form, "lb_Status")->text().toStdString();
  EXPECT_EQ(child<QProgressBar>(form, "pb_Progress")->value(), 1000);
  EXPECT_TRUE(child<QLabel>(form, "lb_Status")->text().contains(QStringLiteral("已导出")));
  EXPECT_TRUE(std::filesystem::exists(
      dir.filePath(QStringLiteral("0-0-20270101083000.mp4")).toStdString()));
  EXPECT_NEAR(form.LastResult().durationSeconds, 2.0, 0.1);
  EXPECT_TRUE(child<QPushButton>(form, "bt_Export")->isEnabled());

  // The export has ended by now, so Escape meets an idle window and closes it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST(ClipExportForm, EscapeStopsARunningExportAndLeavesNothingBehind) {
  QTemporaryDir dir;
  // Ten minutes of recording keep the export busy long enough for Escape to arrive while it still
  // runs.
  const QString source = writeRecording(dir, 600);
  TClipExportForm form(source);
  showActive(form);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(form.Running());
  EXPECT_EQ(child<QPushButton>(form, "bt_Cancel")->text(), QStringLiteral("取消"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible()) << "a running export is stopped, the window stays";
  ASSERT_TRUE(waitUntil([&] { return !form.Running(); }));
  // The status text gets a wait of its own because it may change after Running() has turned false.
  ASSERT_TRUE(waitUntil(
      [&] { return child<QLabel>(form, "lb_Status")->text() == QStringLiteral("已取消导出。"); }));
  EXPECT_TRUE(form.LastResult().cancelled);
  const std::string target = child<QLineEdit>(form, "ed_Target")->text().toStdString();
  EXPECT_FALSE(std::filesystem::exists(target));
  // Output in progress would sit under the target's name plus .part, so a cancel has to remove
  // that as well as the target.
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

TEST(ClipExportForm, OpenedWithoutAFileItAsksForOneFirst) {
  // Without a source, Return must not start an export; the status label has to say something
  // instead.
  TClipExportForm form;
  showActive(form);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("ed_Source"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(form.Running());
  EXPECT_FALSE(child<QLabel>(form, "lb_Status")->text().isEmpty());
}

}  // namespace
