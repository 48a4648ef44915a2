// The batch opener, closer and alarm opener against a scripted grid and recorder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/view/grid_fixture.h"
#include "view/recorder_link.h"
#include "view/thread_close_all.h"
#include "view/thread_open_all.h"
#include "view/thread_open_all_for_alarm_up.h"

namespace {

using namespace std::chrono_literals;

// Records what the batch threads ask of the grid; opening takes the preview at once.
class FakePanels : public TBatchPanels {
 public:
  explicit FakePanels(int c) : c_(c) {}
  int ChannelCount() const override { return c_; }
  bool PreviewRequested(int i) const override { return preview[static_cast<std::size_t>(i)]; }
  bool Playing(int i) const override { return playing[static_cast<std::size_t>(i)]; }
  int RequestOpen(int i) override {
    // With failEvery 3, panels 2, 5, 8 and so on throw; the default of 1000 spares all 49. The
    // throw comes before anything is recorded, so a failed panel keeps its preview flag and is
    // missing from opened.
    if (i % failEvery == failEvery - 1) throw std::runtime_error("no such panel");
    std::lock_guard lock(lock_);
    opened.push_back(i);
    preview[static_cast<std::size_t>(i)] = true;
    return 0;
  }
  // Records each call, even for a panel with nothing to close, so the tests can see which panels
  // the closer chose to skip.
  int ClosePreview(int i, bool force) override {
    std::lock_guard lock(lock_);
    closed.push_back({i, force});
    preview[static_cast<std::size_t>(i)] = false;
    playing[static_cast<std::size_t>(i)] = false;
    return 1;
  }
  // Returns a copy taken under the lock, since a batch thread may still be appending while the
  // test reads.
  std::vector<int> openedCopy() {
    std::lock_guard lock(lock_);
    return opened;
  }
  std::vector<std::pair<int, bool>> closedCopy() {
    std::lock_guard lock(lock_);
    return closed;
  }

  // Atomic, because tests set and read these flags without the lock while a batch thread uses
  // them.
  std::array<std::atomic<bool>, 49> preview{};
  std::array<std::atomic<bool>, 49> playing{};
  // Every failEvery-th panel's open throws.
  int failEvery = 1000;

 private:
  int c_;
  std::mutex lock_;
  std::vector<int> opened;
  std::vector<std::pair<int, bool>> closed;
};

// Takes every start and stop at once by flipping the slot's flag, and counts the calls. Each call
// must carry reason 43, and a start kind 0.
class FakeRecorder : public TRecorderLink {
 public:
  bool IsRecording(int slot) const override { return recording[static_cast<std::size_t>(slot)]; }
  void RequestRecord(int slot, int reason, int kind) override {
    EXPECT_EQ(reason, 43);
    EXPECT_EQ(kind, 0);
    recording[static_cast<std::size_t>(slot)] = true;
    ++starts;
  }
  void StopRecord(int slot, int reason) override {
    EXPECT_EQ(reason, 43);
    recording[static_cast<std::size_t>(slot)] = false;
    ++stops;
  }
  std::array<std::atomic<bool>, 49> recording{};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
};

// Opener and closer wired to the same panels, recorder and sink, and to each other as peers, which
// is how one can tell that the other is busy. The sink and the fakes are declared before the two
// threads, so they are destroyed after them.
struct Batch {
  explicit Batch(int c) : panels(c), open(&sink), close(&sink) {
    open.SetPanels(&panels);
    close.SetPanels(&panels);
    open.SetRecorder(&recorder);
    close.SetRecorder(&recorder);
    open.SetPeer(&close);
    close.SetPeer(&open);
  }
  bool idle() const { return !open.Busy() && !close.Busy(); }

  gridtest::MessageSink sink;
  FakePanels panels;
  FakeRecorder recorder;
  TThreadOpenAll open;
  TThreadCloseAll close;
};

TEST(ThreadCloseAll, GroupSwitchClosesEverythingThenPostsTheDirectoryMessage) {
  Batch b(16);
  for (int i = 0; i < 16; ++i) {
    // Even panels have a preview, multiples of three a picture, and 0 to 4 record. Panel 1 records
    // without being shown, so it counts among the five stops but not among the closed panels.
    b.panels.preview[static_cast<std::size_t>(i)] = (i % 2 == 0);
    b.panels.playing[static_cast<std::size_t>(i)] = (i % 3 == 0);
    b.recorder.recording[static_cast<std::size_t>(i)] = (i < 5);
  }
  ASSERT_TRUE(b.close.Request(-1, true, true, true, true, 3));
  // waitUntil runs the event loop, which the sink needs to receive posted messages.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !b.sink.of(0x40D).empty() && b.idle(); }));
  // Only panels with a preview or a picture are closed, every one of them, in order.
  std::vector<int> closed;
  for (auto [i, force] : b.panels.closedCopy()) {
    closed.push_back(i);
    EXPECT_TRUE(force) << "a close of every panel also closes those behind a maximised one";
  }
  EXPECT_EQ(closed, (std::vector<int>{0, 2, 3, 4, 6, 8, 9, 10, 12, 14, 15}));
  EXPECT_EQ(b.recorder.stops.load(), 5);
  // Each of the three queues is back to 0 for every panel once the batch is done.
  for (int q = 0; q < 3; ++q) {
    for (int i = 0; i < 49; ++i) EXPECT_EQ(b.close.QueueEntry(q, i), 0);
  }
  const auto dir = b.sink.of(0x40D);
  ASSERT_EQ(dir.size(), 1u);
  // Group 3 arrives as 1 and 4: the second value is the group plus one. The cases of the next test
  // show the same for group 0, and 0 and 0 for group -1.
  EXPECT_EQ(dir[0].w, 1);
  EXPECT_EQ(dir[0].l, 4);
  // The form was disabled for the batch and enabled after the directory message.
  ASSERT_TRUE(testsupport::waitUntil([&] { return b.sink.of(msg::kBatchRunning).size() == 2; }));
  // The directory message is marked -1 so that it stands apart from the 1 and 0 that the running
  // message carries.
  std::vector<int> order;
  for (const auto& m : b.sink.messages)
    order.push_back(m.number == 0x40D ? -1 : static_cast<int>(m.w));
  EXPECT_EQ(order, (std::vector<int>{1, -1, 0}));
}

TEST(ThreadCloseAll, ReloadAndSilentRequests) {
  struct Case {
    bool notify;
    int group;
    std::vector<std::pair<qintptr, qintptr>> expected;
  };
  // Group -1 asks for a reload, group 0 is the lowest real group, and without notify no directory
  // message may come, whatever the group.
  const Case cases[] = {{true, -1, {{0, 0}}}, {true, 0, {{1, 1}}}, {false, 3, {}}};
  for (const Case& c : cases) {
    Batch b(4);
    b.panels.preview[1] = true;
    ASSERT_TRUE(b.close.Request(-1, true, false, false, c.notify, c.group));
    // The second running message is the last one of a batch, so a directory message would already
    // be in the sink by then.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return b.sink.of(msg::kBatchRunning).size() == 2 && b.idle(); }));
    std::vector<std::pair<qintptr, qintptr>> got;
    for (const auto& m : b.sink.of(0x40D)) got.emplace_back(m.w, m.l);
    EXPECT_EQ(got, c.expected) << "notify " << c.notify << " group " << c.group;
    // Only panel 1 of the four had a preview, so a single close is expected.
    EXPECT_EQ(b.panels.closedCopy().size(), 1u);
  }
}

TEST(ThreadCloseAll, SinglePanelCloseHonoursTheMaximisedPanelAndRangeIsChecked) {
  Batch b(8);
  b.panels.preview[5] = true;
  // With eight channels the valid panels are 0 to 7, and -1 stands for all; 8 and -2 lie just
  // outside on either side.
  EXPECT_FALSE(b.close.Request(8, true, false, false, false, -1)) << "at C";
  EXPECT_FALSE(b.close.Request(-2, true, false, false, false, -1));
  ASSERT_TRUE(b.close.Request(5, true, false, false, false, -1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return b.idle() && !b.panels.closedCopy().empty(); }));
  ASSERT_EQ(b.panels.closedCopy().size(), 1u);
  // The close of one panel comes without force, unlike the close of every panel in the first test.
  EXPECT_EQ(b.panels.closedCopy()[0], std::make_pair(5, false));
}

TEST(ThreadCloseAll, CloseRequestDuringAnOpenBatchIsIgnored) {
  Batch b(10);
  ASSERT_TRUE(b.open.Request(-1, true, false, false));
  // The opener is busy as soon as Request returns, and ten panels with a pause after each keep it
  // so while the two refusals below are checked.
  ASSERT_TRUE(b.open.Busy());
  EXPECT_FALSE(b.close.Request(-1, true, true, true, true, -1));
  EXPECT_FALSE(b.open.Request(-1, true, false, false)) << "nor a second open";
  ASSERT_TRUE(testsupport::waitUntil([&] { return b.idle(); }));
  EXPECT_EQ(b.panels.openedCopy().size(), 10u);
  // The refused close must leave nothing behind: no panel closed later and no directory message.
  EXPECT_TRUE(b.panels.closedCopy().empty());
  EXPECT_TRUE(b.sink.of(0x40D).empty());
  // Once the opener is done, the closer takes requests again.
  EXPECT_TRUE(b.close.Request(-1, true, false, false, false, -1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return b.idle(); }));
  EXPECT_EQ(b.panels.closedCopy().size(), 10u);
}

TEST(ThreadOpenAll, OpensWhatIsNotWantedYetAndStartsRecordings) {
  Batch b(6);
  b.panels.preview[2] = true;
  b.recorder.recording[4] = true;
  // Taken before the request, so the time measured covers the whole batch: 12 pauses of 80 ms make
  // 960 ms. Only a lower bound is checked, as a loaded machine may take longer.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(b.open.Request(-1, true, true, true));
  ASSERT_TRUE(testsupport::waitUntil([&] { return b.idle(); }));
  const auto took = std::chrono::steady_clock::now() - start;
  // Panel 2 already had its preview requested, so it is left out.
  EXPECT_EQ(b.panels.openedCopy(), (std::vector<int>{0, 1, 3, 4, 5}));
  // Panel 4 was recording already, so 0, 1, 2, 3 and 5 are started.
  EXPECT_EQ(b.recorder.starts.load(), 5);
  // 80 ms after each of the 6 previews and 6 recordings taken.
  EXPECT_GE(took, 12 * 80ms);
  for (int q = 0; q < 3; ++q) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.open.QueueEntry(q, i), 0);
  }
}

TEST(ThreadOpenAll, PanelsThatThrowAreToldOnceAndTheBatchGoesOn) {
  Batch b(8);
  b.panels.failEvery = 3;
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    // Without this the second round would find the six opened panels still requested and skip
    // them.
    for (auto& p : b.panels.preview) p = false;
    ASSERT_TRUE(testsupport::waitUntil([&] { return b.open.Request(-1, true, false, false); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return b.idle(); }));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  // Of eight panels 2 and 5 throw, and the six others open in each of the two rounds.
  EXPECT_EQ(b.panels.openedCopy(), (std::vector<int>{0, 1, 3, 4, 6, 7, 0, 1, 3, 4, 6, 7}));
  const std::string line = "kestrova: the batch opener failed: no such panel\n";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  // The first and last places found are the same only if the line occurs once, though four opens
  // failed.
  EXPECT_EQ(said.find(line), said.rfind(line)) << "told once: " << said;
}

TEST(ThreadOpenAll, StopEndsABatchAtOnceAndReleasesTheForm) {
  Batch b(49);
  ASSERT_TRUE(b.open.Request(-1, true, false, false));
  // Two opens prove that the batch is under way, with 47 panels still to go when Stop is called.
  ASSERT_TRUE(testsupport::waitUntil([&] { return b.panels.openedCopy().size() >= 2; }));
  b.open.Stop();
  const std::size_t opened = b.panels.openedCopy().size();
  EXPECT_LT(opened, 49u);
  EXPECT_FALSE(b.open.Busy()) << "a stopped opener must not block the closer's requests";
  EXPECT_FALSE(b.open.Request(-1, true, false, false)) << "a stopped thread takes no request";
  ASSERT_TRUE(testsupport::waitUntil([&] { return b.sink.of(msg::kBatchRunning).size() == 2; }));
  // The last running message carries 0, so the form is enabled again although the batch was cut
  // short.
  EXPECT_EQ(b.sink.of(msg::kBatchRunning).back().w, 0);
  EXPECT_TRUE(b.close.Request(-1, true, false, false, false, -1));
}

TEST(ThreadCloseAll, ShutDownCloseFinishesEvenWhileABatchRuns) {
  Batch b(49);
  for (int i = 0; i < 49; ++i) {
    b.panels.preview[static_cast<std::size_t>(i)] = true;
    b.recorder.recording[static_cast<std::size_t>(i)] = true;
  }
  // Group 2 with notify set would normally end in a directory message, which the shut-down close
  // has to suppress.
  ASSERT_TRUE(b.close.Request(-1, false, false, true, true, 2));  // a slow batch: 49 pauses
  b.close.CloseEverythingAndStop();
  // Checked without waiting: all closing must be done when the call returns. Exactly 49 also means
  // that no panel was closed twice, by the running batch and again by the shut-down.
  EXPECT_EQ(b.panels.closedCopy().size(), 49u);
  EXPECT_EQ(b.recorder.stops.load(), 49);
  // Delivers whatever is still posted; without it an empty sink would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_TRUE(b.sink.of(0x40D).empty()) << "the shut-down close posts no directory message";
}

TEST(ThreadOpenAllForAlarmUp, TakesQueuedEntriesAndNeverOpensTwice) {
  FakePanels panels(8);
  FakeRecorder recorder;
  TThreadOpenAllForAlarmUp alarm;
  panels.playing[3] = true;  // already shown
  recorder.recording[6] = true;
  alarm.SetRecorder(&recorder);
  // Row 0 asks for previews and row 1 for recordings. Panel 3 is already shown and 6 already
  // records, so only panel 5 has something left to do in each row.
  alarm.SetEntry(0, 3, true);
  alarm.SetEntry(0, 5, true);
  alarm.SetEntry(0, 7, true);
  alarm.SetEntry(0, 7, false);  // withdrawn before the thread saw it
  alarm.SetEntry(1, 5, true);
  alarm.SetEntry(1, 6, true);
  alarm.SetEntry(0, 60, true);  // outside the panels: ignored
  // Given last, so that panel 7 is queued and withdrawn again before the thread has panels to work
  // on.
  alarm.SetPanels(&panels);
  // An entry returns to 0 once it is dealt with, including 3 and 6, where nothing had to be
  // started.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return alarm.Entry(0, 3) == 0 && alarm.Entry(0, 5) == 0 && alarm.Entry(1, 5) == 0 &&
           alarm.Entry(1, 6) == 0;
  }));
  EXPECT_EQ(panels.openedCopy(), std::vector<int>{5});
  EXPECT_EQ(recorder.starts.load(), 1);
  // Queued again while it is shown: still no second open.
  alarm.SetEntry(0, 5, true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return alarm.Entry(0, 5) == 0; }));
  // The first open set the preview flag of panel 5, so the repeated entry is used up without
  // another open.
  EXPECT_EQ(panels.openedCopy(), std::vector<int>{5});
  alarm.Stop();
}

}  // namespace
