// The recorder's file across a lost stream: the reconnected stream goes on in the same file,
// after what was recorded, without a second file or a second header.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "platform/drives.h"
#include "storage/capture.h"
#include "storage/capture_set.h"
#include "storage/disk_manager.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace nettest;
using testsupport::waitUntil;
namespace fs = std::filesystem;

// Every recording file below the data root's drives.
std::vector<fs::path> recordings() {
  std::vector<fs::path> found;
  const auto d = platform::mapDosPath("D:\\");
  if (!d) return found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(*d, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".MPG") found.push_back(it->path());
  }
  return found;
}

TEST(RecordingReconnect, TheRecorderGoesOnInTheSameFileAfterTheServerComesBack) {
  sim::DvrSim dvr(patternSimConfig(2));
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
  const std::string file = recordings().front().string();
  ASSERT_TRUE(waitUntil([&] { return readWholeFile(file).size() > 128 + 188 * 30; }));

  dvr.goAway();
  ASSERT_TRUE(waitUntil([&] { return rig.net().DataClient(1).Reconnecting.load(); }));
  EXPECT_TRUE(recorder.IsRecording(1)) << "the recording stays through the outage";
  waitUntil([] { return false; }, 3s);
  const auto duringOutage = readWholeFile(file).size();
  ASSERT_TRUE(dvr.comeBack());
  ASSERT_TRUE(waitUntil([&] { return readWholeFile(file).size() > duringOutage + 188 * 30; }, 6s));
  EXPECT_EQ(recordings().size(), 1u) << "no second file";
  recorder.StopRecord(1, TRecorderLink::kReason);
  EXPECT_TRUE(waitUntil([&] { return rig.idle(1); }));

  // The stored header, the first stream (with the server's header: a recording-only start),
  // then nothing but whole packets, the second stream included.
  EXPECT_TRUE(storedHeaderThenWholePackets(readWholeFile(file), recorder.Channel(1)));
}

}  // namespace
