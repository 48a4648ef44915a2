// The recorder's files across a lost stream: the stream that comes back begins a new file, so
// each file holds one continuous stream, and together they hold what the server sent.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "net/stream_work_log.h"
#include "platform/drives.h"
#include "storage/capture.h"
#include "storage/capture_set.h"
#include "storage/disk_manager.h"
#include "tests/net/net_fixture.h"
#include "tests/storage/probe_recording.h"

namespace {

using namespace nettest;
using testsupport::waitUntil;
namespace fs = std::filesystem;

TEST(RecordingReconnect, TheStreamThatComesBackBeginsANewFile) {
  sim::SimConfig config = patternSimConfig(2);
  config.video.source = sim::VideoBehaviour::Source::Clip;
  config.keepSentVideo = true;
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  StreamRig rig;
  rig.load({simServer(dvr, 2)});
  platform::ensureDefaultDrives();
  TCaptureSet settings;
  TDiskManager disk("C:\\Kestrova\\", [&] { return rig.net().ChannelCount(); });
  disk.SetCaptureSet(&settings);
  // No package tick: the test is about the connection, not the cut.
  TCapture recorder(rig.net(), disk, settings, nullptr, 0);

  recorder.RequestRecord(1, TRecorderLink::kReason, 0);
  ASSERT_TRUE(waitUntil([&] { return recordings().size() == 1; }));
  const std::string first = recordings().front().string();
  ASSERT_TRUE(waitUntil([&] { return readWholeFile(first).size() > 128 + 188 * 30; }));

  dvr.goAway();
  ASSERT_TRUE(waitUntil([&] { return rig.net().DataClient(1).Reconnecting.load(); }));
  EXPECT_TRUE(recorder.IsRecording(1)) << "the recording stays through the outage";
  // Long enough for the next file's name (its second) to differ.
  waitUntil([] { return false; }, 1500ms);
  ASSERT_TRUE(dvr.comeBack());
  ASSERT_TRUE(waitUntil([&] { return recordings().size() == 2; }, 8s));
  std::string second;
  for (const auto& f : recordings()) {
    if (f.string() != first) second = f.string();
  }
  ASSERT_TRUE(waitUntil([&] { return readWholeFile(second).size() > 128 + 188 * 30; }, 6s));
  recorder.StopRecord(1, TRecorderLink::kReason);
  EXPECT_TRUE(waitUntil([&] { return rig.idle(1); }));
  // The work log has the start, the loss, the return (the new file's start) and the stop, each
  // once; the writer keeps the order, so the stop line comes last.
  const auto count = [&](int code) {
    int n = 0;
    for (const auto& [c, slot] : rig.log().events()) n += c == code && slot == 1 ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return count(kEventRecordingStopped) == 1; }));
  EXPECT_EQ(count(kEventRecordingStarted), 2);
  EXPECT_EQ(count(kEventCommunicationFailed), 1);

  // Each file: the stored header, its stream with the server's header, whole packets; the
  // first picture a key frame and the length that of the pictures.
  for (const std::string& f : {first, second}) {
    EXPECT_TRUE(storedHeaderThenWholePackets(readWholeFile(f), recorder.Channel(1))) << f;
    const recordingprobe::Probed probed = recordingprobe::probe(f);
    EXPECT_TRUE(probed.startsWithKeyFrame()) << f << ": " << probed.output;
    EXPECT_TRUE(probed.lengthMatchesPictures(25)) << f << ": " << probed.output;
  }
  // Each file's stream is a run of what the server sent, exactly.
  const std::string sent = dvr.log().joined(QStringLiteral("sent/video/1")).toStdString();
  for (const std::string& f : {first, second}) {
    EXPECT_NE(sent.find(readWholeFile(f).substr(64)), std::string::npos) << f;
  }
}

}  // namespace
