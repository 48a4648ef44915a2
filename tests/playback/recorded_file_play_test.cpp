// A recording our recorder wrote from a live stream, served by the simulator's file service,
// plays in the player: the same file format end to end.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/drives.h"
#include "platform/player/play_sdk.h"
#include "playback/client_comm_thread.h"
#include "storage/capture.h"
#include "storage/capture_set.h"
#include "storage/disk_manager.h"
#include "tests/net/net_fixture.h"
#include "tests/playback/playback_fixture.h"

namespace {

using namespace nettest;
using testsupport::waitUntil;
namespace fs = std::filesystem;

// Returns the first .MPG found under the folder that drive D: maps to. An iteration error ends the
// loop, and both that and an empty tree give the empty path, so the test can poll this until the
// recorder has created its file. The mapping is dereferenced unchecked, so the default drives must
// be set up first.
fs::path recordedFile() {
  const auto d = platform::mapDosPath("D:\\");
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(*d, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".MPG") return it->path();
  }
  return {};
}

TEST(RecordedFilePlay, ARecordingOfOurRecorderPlaysFromTheFileService) {
  fs::path file;
  // The rig's data root holds the recording until the end of the test.
  StreamRig rig;
  {
    sim::SimConfig live;
    live.channelNames = sim::SimConfig::defaultChannelNames(1);
    sim::DvrSim dvr(live);
    ASSERT_TRUE(dvr.start());
    rig.load({simServer(dvr, 1)});
    platform::ensureDefaultDrives();
    TCaptureSet settings;
    TDiskManager disk("C:\\Kestrova\\", [&] { return rig.net().ChannelCount(); });
    disk.SetCaptureSet(&settings);
    TCapture recorder(rig.net(), disk, settings, nullptr, 0);
    recorder.RequestRecord(0, TRecorderLink::kReason, 0);
    ASSERT_TRUE(waitUntil([&] { return !recordedFile().empty(); }));
    // The size awaited next is 128 + 188 * 400 = 75328 bytes.
    file = recordedFile();
    // Three seconds of pictures: more than one group of pictures.
    ASSERT_TRUE(waitUntil([&] { return fs::file_size(file) > 128 + 188 * 400; }, 15s));
    // The predicate never holds, so this is a plain pause of 3 s and its result is ignored.
    waitUntil([] { return false; }, 3s);
    recorder.StopRecord(0, TRecorderLink::kReason);
    // The recorder must have let go of the channel before the scope destroys it and the live
    // simulator.
    ASSERT_TRUE(waitUntil([&] { return rig.idle(0); }));
  }

  sim::SimRecording rec;
  rec.channel = 1;
  rec.start = QDateTime(QDate::currentDate(), QTime(9, 0));
  // The client asks for the recording by this name; the bytes come from the path in rec.file.
  rec.name = "D:\\DVRDat\\recorded.MPG";
  rec.file = file;
  sim::SimConfig server;
  server.files.recordings = std::vector<sim::SimRecording>{rec};
  sim::DvrSim dvr(server);
  ASSERT_TRUE(dvr.start());

  // The sink and the target are declared before the thread that gets pointers to them, so they are
  // destroyed after it.
  playbacktest::MessageSink sink;
  auto target = platform::VideoTarget::create();
  target->setDisplaySize(QSize(176, 144));
  playback::TClientCommThread t;
  t.operation = playback::TClientCommThread::FetchFile;
  t.info.address = QStringLiteral("127.0.0.1");
  t.info.port = sim::portOf(dvr.ports(), sim::Port::TCPRemotePlayServerPortBase);
  t.stream.remoteName = rec.name;
  t.stream.window = target.get();
  t.window = &sink;
  t.message = msg::kRemoteStreamEvent;
  t.start();
  // Progress messages are skipped, so this returns on the first message that reports something
  // else.
  ASSERT_TRUE(sink.waitFor(msg::kRemoteStreamEvent, 10s, playback::kStreamProgress));
  ASSERT_TRUE(waitUntil([&] { return t.finished(); }, 10s));
  int port = t.streamPort();
  ASSERT_GE(port, 0) << "first message lParam " << sink.messages.front().lParam << ", file " << file
                     << " of " << fs::file_size(file) << " bytes";
  // Every picture of the file plays, to the last one.
  std::int32_t a = 0, b = 0, played = 0, total = -1;
  // total starts at -1 and played at 0, so they cannot match before both calls have succeeded.
  ASSERT_TRUE(waitUntil(
      [&] {
        return GetSetPosTimeFrame(port, kPlayPosTotalFrames, &a, &b, &total) == 0 &&
               GetSetPosTimeFrame(port, kPlayPosFrames, &a, &b, &played) == 0 && played == total;
      },
      15s));
  EXPECT_GE(total, 60);
  // Integer arithmetic: with 75 pictures, 75 * 9 / 10 is 67, so at least 68 must be shown.
  EXPECT_GT(platform::playerPortStats(port).framesShown,
            static_cast<std::uint64_t>(total) * 9 / 10);
  EXPECT_FALSE(target->picture().isNull());
  t.stop();
  CloseStream(&port);
}

}  // namespace
