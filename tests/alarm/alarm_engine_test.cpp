// The alarm engine's reactions to one report: marks, sound requests, the alarm opener's queues,
// and the report handed to the map and the alarm list whether or not a panel matched.
#include <gtest/gtest.h>

#include <QTableWidget>

#include "tests/alarm/alarm_fixture.h"

namespace {

using alarmtest::Engine;
using alarmtest::report;
using Q = TThreadOpenAllForAlarmUp;

// The cases fill this by position: channel, loss, motion, sensor, open, record. {3, false, false,
// false, true, true} thus asks slot 3 for opening and recording without sound. The channel indexes
// the alarm settings by slot, which can differ from the server's channel number in the report.
struct Settings {
  int channel;
  bool lossSound = false, motionSound = false, sensorSound = false, open = false, rec = false;
};

// One report and everything it should cause. The address, channel and kind make up the report;
// settings and alreadyOpen prepare the engine before it; the remaining lists name the panels
// expected to react, and a panel left out is expected to stay quiet.
struct Case {
  const char* what;
  std::vector<Settings> settings;
  std::vector<int> alreadyOpen;
  std::string address;
  int channel;
  char kind;
  std::vector<int> marked;
  // (panel, kind) sound requests expected; every other request stays clear.
  std::vector<std::pair<int, int>> sounds;
  // Panels expected in the opener's two queues. A panel may be in both, as when a closed preview
  // has to be opened and then recorded.
  std::vector<int> previewQueued;
  std::vector<int> recordQueued;
};

// Runs each case on its own engine and checks the whole result, including what must not happen. In
// the cases '=' is video loss, '>' motion and '?' a sensor alarm; 'x' stands for a kind the engine
// doesn't know.
TEST(AlarmEngine, ReactsOnEveryPanelOfTheReportingChannelAsItsSettingsAsk) {
  const Case cases[] = {
      {"no server matches",
       {{0, true, true, true, true, true}},
       {},
       "10.9.9.9",
       0,
       '>',
       {},
       {},
       {},
       {}},
      {"the address matches, the channel does not", {}, {}, "10.0.0.1", 7, '>', {}, {}, {}, {}},
      {"the second server's channel 2 is slot 6",
       {{6, false, true}},
       {},
       "10.0.0.2",
       2,
       '>',
       {6},
       {{6, TThreadAlarmAudio::kMotion}},
       {},
       {}},
      {"a sensor alarm with only the video-loss sound set plays nothing",
       {{1, true, false, false}},
       {},
       "10.0.0.1",
       1,
       '?',
       {1},
       {},
       {},
       {}},
      {"each kind asks for its own sound",
       {{0, true, true, true}},
       {},
       "10.0.0.1",
       0,
       '=',
       {0},
       {{0, TThreadAlarmAudio::kVideoLoss}},
       {},
       {}},
      {"an open preview only queues the recording",
       {{3, false, false, false, true, true}},
       {3},
       "10.0.0.1",
       3,
       '>',
       {3},
       {},
       {},
       {3}},
      {"a closed preview is queued for opening and recording",
       {{3, false, false, false, true, true}},
       {},
       "10.0.0.1",
       3,
       '>',
       {3},
       {},
       {3},
       {3}},
      {"an unknown kind still marks the panel",
       {{0, true, true, true}},
       {},
       "10.0.0.1",
       0,
       'x',
       {0},
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new engine for each case keeps marks, sound requests and queue entries of one case from
    // satisfying or spoiling the next.
    Engine e;
    for (const Settings& s : c.settings) {
      TAlarmRecord& r = e.alarmSet.Records[static_cast<std::size_t>(s.channel)];
      r.setVideoLossSound(s.lossSound);
      r.setMotionSound(s.motionSound);
      r.setSensorSound(s.sensorSound);
      r.setOpenPreview(s.open);
      r.setRecord(s.rec);
    }
    // This has to precede the report, because the engine's choice between opening a preview and
    // only recording depends on it.
    for (int p : c.alreadyOpen) e.preview->Record(p).PreviewRequested = true;
    e.alarm->HandleReport(report(c.address, c.channel, c.kind));
    // The map and the alarm list are checked only after this call, which lets them receive what
    // HandleReport passed on.
    e.deliver();
    EXPECT_EQ(e.markedPanels(), c.marked);
    // Walks all 49 panels and every sound kind instead of just the expected ones, so a request
    // raised for a wrong panel or kind fails the case too.
    for (int p = 0; p < 49; ++p) {
      for (int k = 0; k < TThreadAlarmAudio::kKinds; ++k) {
        const bool want =
            std::find(c.sounds.begin(), c.sounds.end(), std::pair{p, k}) != c.sounds.end();
        EXPECT_EQ(e.audio->Request(p, k), want ? 1 : 0) << "panel " << p << " kind " << k;
      }
      const bool openWanted =
          std::find(c.previewQueued.begin(), c.previewQueued.end(), p) != c.previewQueued.end();
      const bool recordWanted =
          std::find(c.recordQueued.begin(), c.recordQueued.end(), p) != c.recordQueued.end();
      EXPECT_EQ(e.opener->Entry(Q::kPreviewQueue, p), openWanted ? 1 : 0) << "panel " << p;
      EXPECT_EQ(e.opener->Entry(Q::kRecordQueue, p), recordWanted ? 1 : 0) << "panel " << p;
    }
    // Matched or not, the map and the alarm list get the report.
    EXPECT_EQ(e.map.reports.size(), 1u);
    EXPECT_EQ(e.map.messages, 1);
    EXPECT_EQ(e.view->lv_AlarmList->rowCount(), 1);
  }
}

// A report names a server and channel, not a slot, so every slot showing that channel has to
// react, each by its own settings.
TEST(AlarmEngine, TwoSlotsShowingOneServerChannelBothReact) {
  Engine e;
  // Slot 0's record is copied, so assigning it to slot 5 makes both slots show the same source.
  settings::TChannelRecord r = e.net->Slot(0);
  e.net->AssignSlot(5, r);  // slot 5 shows 10.0.0.1 channel 0 as well
  // The two slots get different settings on purpose: sound only for slot 0, recording only for
  // slot 5. A mix-up between them would show in the checks below.
  e.alarmSet.Records[0].setMotionSound(true);
  e.alarmSet.Records[5].setRecord(true);
  e.alarm->HandleReport(report("10.0.0.1", 0, '>'));
  EXPECT_EQ(e.markedPanels(), (std::vector<int>{0, 5}));
  EXPECT_EQ(e.audio->Request(0, TThreadAlarmAudio::kMotion), 1);
  EXPECT_EQ(e.audio->Request(5, TThreadAlarmAudio::kMotion), 0) << "slot 5's own settings";
  EXPECT_EQ(e.opener->Entry(Q::kRecordQueue, 5), 1);
  EXPECT_EQ(e.opener->Entry(Q::kRecordQueue, 0), 0);
}

TEST(AlarmEngine, AnAddressLongerThanItsFieldIsCutAndStillListed) {
  Engine e;
  e.alarmSet.Records[0].setMotionSound(true);
  // Length byte 150 on a 128-byte report: the address runs into the channel byte. Its first
  // 101 bytes begin with a server's address but are longer than any, so no panel reacts.
  QByteArray longAddress = report("10.0.0.1", 0, '>');
  longAddress[0] = static_cast<char>(150);
  for (int i = 9; i <= 101; ++i) longAddress[i] = 'x';
  e.alarm->HandleReport(longAddress);
  // One byte short of the full 128, this report is counted as malformed and reaches neither the
  // map nor the list, which is why both hold a single entry below.
  e.alarm->HandleReport(report("10.0.0.1", 0, '>').left(127));
  EXPECT_EQ(e.alarm->MalformedReports(), 1u) << "only the short datagram";
  EXPECT_EQ(e.alarm->CutAddressReports(), 1u);
  e.deliver();
  EXPECT_TRUE(e.markedPanels().empty());
  EXPECT_EQ(e.audio->Request(0, TThreadAlarmAudio::kMotion), 0);
  ASSERT_EQ(e.map.reports.size(), 1u);
  EXPECT_EQ(e.map.reports[0], longAddress) << "the map gets the bytes as they arrived";
  ASSERT_EQ(e.view->lv_AlarmList->rowCount(), 1);
  // Column 4 of the alarm list shows the address, cut to 101 characters although the length byte
  // claimed 150.
  EXPECT_EQ(e.view->lv_AlarmList->item(0, 4)->text().size(), 101);
  // An empty address matches nothing and gets no row, but the map still sees it.
  e.alarm->HandleReport(report("", 0, '>'));
  e.deliver();
  EXPECT_EQ(e.map.reports.size(), 2u);
  EXPECT_EQ(e.view->lv_AlarmList->rowCount(), 1);
  // The report without an address must not stay waiting in the view's queue either.
  EXPECT_EQ(e.view->QueuedReports(), 0);
}

// With the map detached, the report must still reach the alarm list. The engine's own map object
// remains and counts messages, so a count of zero shows that none was sent to it.
TEST(AlarmEngine, WithoutAMapNothingIsPostedForOne) {
  Engine e;
  e.alarm->SetMap(nullptr);
  e.alarm->HandleReport(report("10.0.0.1", 0, '>'));
  e.deliver();
  EXPECT_EQ(e.map.messages, 0);
  EXPECT_EQ(e.view->lv_AlarmList->rowCount(), 1);
}

TEST(AlarmEngine, ClosingThePreviewRemovesTheMark) {
  Engine e;
  e.preview->Record(2).PreviewRequested = true;
  e.alarm->HandleReport(report("10.0.0.1", 2, '='));
  // Stops the test if the mark never appeared; otherwise the final check would pass without
  // closing having removed anything.
  ASSERT_TRUE(e.marked(2));
  e.preview->ClosePreview(2);
  // The mark is checked only once pending work has been delivered after the close.
  e.deliver();
  EXPECT_FALSE(e.marked(2));
}

}  // namespace
