/*
 * The replay command is run on a real form, and a timer queued before the click acts inside the
 * player's modal loop, where it notes title and modality and rejects the window so that the click
 * can return. The work log is then read straight from its file, not through the log object. That
 * reading is repeated until the last two codes are 28 and 29.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/kestrova_form.h"
#include "host/skin_image.h"
#include "platform/drives.h"
#include "playback/replay_form.h"
#include "tests/support/test_support.h"
#include "worklog/work_log_record.h"

namespace {

// The event codes of the work log's records, in file order.
std::vector<int> loggedEvents() {
  std::ifstream in(*platform::mapDosPath("C:\\Kestrova\\WorkLog\\WorkLog.Log"), std::ios::binary);
  std::vector<int> codes;
  char record[TWorkLogRecord::kSize];
  // A partly written last record makes the read fail and is left out; a file that does not exist
  // yet gives an empty list.
  while (in.read(record, sizeof record)) {
    codes.push_back(static_cast<signed char>(record[TWorkLogRecord::kEventCodeOffset]));
  }
  return codes;
}

TEST(PlaybackCommand, OpensThePlayerModallyBetweenRecords28And29) {
  testsupport::ScopedDataRoot root;
  TKestrovaIE_ZK form(QString{});
  form.show();
  QString title;
  bool modal = false;
  QTimer::singleShot(0, &form, [&] {
    auto* player = qobject_cast<playback::TReplayForm*>(QApplication::activeModalWidget());
    // Without a player `modal` stays false, which fails the check after the click.
    if (player == nullptr) return;
    title = player->windowTitle();
    modal = player->isModal();
    player->reject();
  });
  emit form.im_Replay->clicked();
  EXPECT_TRUE(modal);
  EXPECT_TRUE(title.endsWith(QStringLiteral("    回放远程录象")));
  ASSERT_TRUE(testsupport::waitUntil([] {
    const auto codes = loggedEvents();
    return codes.size() >= 3 && codes[codes.size() - 2] == 28 && codes.back() == 29;
  }));
}

}  // namespace
