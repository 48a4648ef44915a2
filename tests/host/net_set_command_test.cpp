// The connection settings command on the form: the dialog it opens, its work-log lines, and the
// reload of the grid after OK.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>

#include "host/kestrova_form.h"
#include "net/net_client.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/net_set_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "tests/support/form_over_sim.h"
#include "tests/support/test_support.h"
#include "view/preview.h"
#include "worklog/work_log.h"
#include "worklog/work_log_record.h"

namespace {

using namespace std::chrono_literals;

// Reads the record count first and then at most that many records, so a line written between the
// two calls waits for the next call. A negative count is taken as 0, because the cast to size_t
// would otherwise ask for a huge vector, and only the `got` records really read are turned into
// codes.
std::vector<int> workLogEvents() {
  const int n = gWorkLog->RecordCount();
  std::vector<TWorkLogRecord> records(static_cast<std::size_t>(std::max(n, 0)));
  const int got = gWorkLog->ReadRecords(0, n, records);
  std::vector<int> out;
  for (int i = 0; i < got; ++i) out.push_back(records[static_cast<std::size_t>(i)].eventCode());
  return out;
}

// `first` is a record count taken earlier, and as an index it names the first line written after
// that moment. With 5 lines then and 7 now, eventsSince(5) gives the last 2. While nothing new has
// come it gives an empty list, so it can be polled.
std::vector<int> eventsSince(std::size_t first) {
  const auto all = workLogEvents();
  return first < all.size() ? std::vector<int>(all.begin() + static_cast<long>(first), all.end())
                            : std::vector<int>{};
}

// Asks for the size, then reads that many bytes. A negative size gives an empty vector, so two
// calls on a value that is absent both times still compare equal.
std::vector<std::uint8_t> storedValue(std::string_view name) {
  const int size =
      settings::TArithmetic::RegDataSize(platform::kLocalMachine, settings::kClientKey, name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(size, 0)));
  settings::TArithmetic::ReadRegBinary(platform::kLocalMachine, settings::kClientKey, name,
                                       bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

class NetSetCommand : public testsupport::FormOverSim {
 protected:
  void SetUp() override {
    FormOverSim::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be asked for here
    // before form_ is used.
    if (HasFatalFailure()) return;
    // Every channel live, so the command has receivers to stop.
    emit form_->im_OpenAll->clicked();
    ASSERT_TRUE(testsupport::waitUntil([] {
      for (int i = 0; i < 4; ++i) {
        if (!gPreview->Playing(i)) return false;
      }
      return true;
    }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return form_->isEnabled(); }));
    ASSERT_TRUE(testsupport::waitUntil([] { return !workLogEvents().empty(); }));
    // Earlier lines (start-up, the channels' connections) are still being written, one per
    // 50 ms: settled once no line has come for half a second.
    std::size_t settled = workLogEvents().size();
    auto quietSince = std::chrono::steady_clock::now();
    // Each change of the count starts the half second again: a line that comes after 300 ms moves
    // the earliest end to 800 ms. The tests use the count as their starting index, so a late
    // start-up line would show up among the events of the command. The wait ends after 10 s in any
    // case.
    testsupport::waitUntil(
        [&] {
          const std::size_t n = workLogEvents().size();
          if (n != settled) {
            settled = n;
            quietSince = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - quietSince >= 500ms;
        },
        10s);
  }

  // Clicks im_SystemSet and lets `drive` work the dialog while it is open.
  void runCommand(const std::function<void(TNetSetForm*)>& drive) {
    bool driven = false;
    // The click below does not return until the dialog has closed, so the work on the dialog is
    // queued first and runs in the dialog's own event loop. The captured locals are still alive
    // then. If no dialog is found, the ASSERT leaves only this lambda, `driven` stays false and
    // the check after the click fails.
    QTimer::singleShot(0, form_.get(), [&] {
      auto* dialog = form_->findChild<TNetSetForm*>();
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->isModal());
      driven = true;
      drive(dialog);
    });
    emit form_->im_SystemSet->clicked();
    EXPECT_TRUE(driven);
    EXPECT_EQ(form_->findChild<TNetSetForm*>(), nullptr) << "released after it closed";
  }
};

TEST_F(NetSetCommand, CancelWritesRecordsNineAndElevenAndChangesNothingElse) {
  const std::size_t first = workLogEvents().size();
  const auto groups = storedValue(settings::kGroupInfoValue);
  const auto channels = storedValue(settings::kChannelInfoValue);
  runCommand([](TNetSetForm* d) {
    // Edits made and then thrown away.
    d->tv_GroupTree->setCurrentItem(d->tv_GroupTree->topLevelItem(0)->child(0));
    d->ed_MainAddr->setText(QStringLiteral("10.0.0.99"));
    d->bt_Cancel->click();
  });
  // Lines reach the log with a delay, so the test first waits for the two expected ones. The exact
  // comparison after the further half second then fails on a third line as well as on a wrong
  // code.
  ASSERT_TRUE(testsupport::waitUntil([&] { return eventsSince(first).size() >= 2; }));
  // Anything else would have been written by now.
  testsupport::waitUntil([] { return false; }, 500ms);
  EXPECT_EQ(eventsSince(first), (std::vector<int>{9, 11}));
  EXPECT_EQ(storedValue(settings::kGroupInfoValue), groups);
  EXPECT_EQ(storedValue(settings::kChannelInfoValue), channels);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(gPreview->Playing(i)) << "panel " << i << " stays live";
  EXPECT_EQ(gNetClient->ServerOfSlot(0).Address, "127.0.0.1");
}

TEST_F(NetSetCommand, OkWritesRecordsNineAndTenAndReloadsTheGridWithTheEditedDirectory) {
  const std::size_t first = workLogEvents().size();
  runCommand([](TNetSetForm* d) {
    d->tv_GroupTree->setCurrentItem(d->tv_GroupTree->topLevelItem(0)->child(0));
    // Channel 1 renamed, channels 3 and 4 taken out of preview.
    d->lv_PortList->setCurrentItem(d->lv_PortList->topLevelItem(0));
    // The order matters: the row is made current, the edit is started, the name is typed, and the
    // row is confirmed before OK closes the whole dialog.
    d->sb_ModPortItem->click();
    d->ed_PortName->setText(QStringLiteral("大门"));
    d->sb_PortSetOK->click();
    d->lv_PortList->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    d->lv_PortList->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
    d->bt_OK->click();
  });
  ASSERT_TRUE(testsupport::waitUntil([] { return gSystemInfo->ChannelCount == 2; }))
      << "the grid shows the two channels still ticked";
  ASSERT_TRUE(testsupport::waitUntil([&] { return form_->isEnabled(); }));
  // Unticking takes a channel out of the grid but not out of the directory: 4 channels stay stored
  // while ChannelCount drops to 2.
  EXPECT_EQ(gNetClientSet->Channels.size(), 4u);
  EXPECT_EQ(gNetClient->Slot(0).name(), "大门");
  // The second channel keeps its name, so the rename reached just the selected row.
  EXPECT_EQ(gNetClient->Slot(1).name(), "通道02");
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(gPreview->PreviewRequested(i)) << "the batch closer closed panel " << i;
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return eventsSince(first).size() >= 2; }));
  const auto events = eventsSince(first);
  // Guards the two index reads below. Unlike the cancel test, this one compares the first two
  // events and lets others follow.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], 9);
  EXPECT_EQ(events[1], 10);
  // The reloaded panels open again on the edited channels.
  emit form_->im_OpenAll->clicked();
  EXPECT_TRUE(testsupport::waitUntil([] { return gPreview->Playing(0) && gPreview->Playing(1); }));
}

}  // namespace
