// Standard IP cameras as channels: a slot whose channel is a camera takes its stream from the
// camera's RTSP server (GStreamer's, started per test on a loopback port) and goes through the
// same stream path as a DVR channel: panel states, reconnecting, decoding and recording.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/decoder/t15dec.h"
#include "platform/drives.h"
#include "storage/capture.h"
#include "storage/capture_set.h"
#include "storage/disk_manager.h"
#include "tests/net/net_fixture.h"
#include "tests/support/rtsp_camera.h"

namespace {

using namespace nettest;
using testsupport::RtspCamera;
using testsupport::waitUntil;
namespace fs = std::filesystem;

// Slots 0 and 1: the simulator's channels; slot 2: the camera (channel 0 of a group of its own).
constexpr int kCameraSlot = 2;

// The account is kept apart from the address, as in the camera record, so a case can pair a good
// URL with a wrong password.
struct CameraSpec {
  std::string url;
  std::string user;
  std::string password;
};

// A test may call load more than once, provided it calls TearDown in between, so that each camera
// starts with a new simulator and a new rig.
class CameraStreamTest : public ::testing::Test {
 protected:
  // Builds a directory of two groups: the simulator with two channels, then a group without an
  // address that holds the camera. Slots follow the channels in order, which puts the camera at
  // slot 2.
  void load(const CameraSpec& camera) {
    dvr_ = std::make_unique<sim::DvrSim>(patternSimConfig(2));
    ASSERT_TRUE(dvr_->start()) << dvr_->error().toStdString();
    rig_ = std::make_unique<StreamRig>();
    ServerSpec cameras;
    cameras.name = "cameras";
    cameras.address = "";
    cameras.channels = 1;
    rig_->load({simServer(*dvr_, 2), cameras});
    settings::TCameraRecord r;
    // fillDirectory numbers groups from 1, so the simulator is group 1 and "cameras" is group 2.
    // Group and channel number together tie this record to the slot; adding a server before the
    // cameras would change the id.
    r.setGroupId(2);
    r.setChannelNo(0);
    r.setAddress(camera.url);
    r.setUserName(camera.user);
    r.setPassword(camera.password);
    rig_->directory().Cameras.Records = {r};
    // The net client was built by rig_->load before the camera record existed, so the slots are
    // loaded again to pick it up.
    rig_->net().LoadAllSlots();
  }
  // The rig goes before the simulator its streams are connected to. Tests also call this by hand,
  // and the later call by the framework then finds both pointers empty.
  void TearDown() override {
    rig_.reset();
    dvr_.reset();
  }
  bool openChecked(int slot) { return rig_->openChecked(slot); }
  // Compares with the count at the start and not with zero, because the port may already have
  // counted pictures from before.
  bool makesPictures(int slot) {
    const auto before = platform::decoderPortPictures(slot);
    return waitUntil([&] { return platform::decoderPortPictures(slot) > before; }, 5s);
  }
  TLinkState link(int slot) { return rig_->panel(slot).link(); }

  std::unique_ptr<sim::DvrSim> dvr_;
  std::unique_ptr<StreamRig> rig_;
};

TEST_F(CameraStreamTest, ACameraPlaysBesideDvrChannelsAndComesBackAfterItsServerRestarts) {
  RtspCamera camera({"h264", "operator", "secret"});
  ASSERT_TRUE(camera.start()) << camera.error();
  load({camera.url(), "operator", "secret"});
  // A slot is a camera exactly when its server entry carries a Camera value; these two checks make
  // sure load produced one slot of each kind under test.
  ASSERT_TRUE(rig_->net().ServerOfSlot(kCameraSlot).Camera.has_value());
  ASSERT_FALSE(rig_->net().ServerOfSlot(0).Camera.has_value());

  for (int i = 0; i <= kCameraSlot; ++i) ASSERT_TRUE(openChecked(i)) << i;
  // All three slots must be playing in the same pass, so a stream that starts and drops while
  // another is still connecting does not count.
  ASSERT_TRUE(waitUntil(
      [&] {
        for (int i = 0; i <= kCameraSlot; ++i) {
          if (!rig_->panel(i).Playing) return false;
        }
        return true;
      },
      15s));
  EXPECT_EQ(link(kCameraSlot), TLinkState::Playing);
  EXPECT_TRUE(makesPictures(kCameraSlot)) << "the camera's pictures decode on the slot's port";
  EXPECT_FALSE(rig_->net().RequestKeyFrame(kCameraSlot)) << "a camera takes no DVR request";

  camera.stop();
  ASSERT_TRUE(waitUntil([&] { return link(kCameraSlot) == TLinkState::Reconnecting; }, 10s));
  EXPECT_TRUE(rig_->panel(0).Playing) << "the DVR's channels go on";
  // Two more attempts are asked for, since one may already have been under way when the count was
  // taken. The second shows that a failed attempt is followed by another.
  const auto attempts = rig_->net().ReconnectAttempts();
  ASSERT_TRUE(waitUntil([&] { return rig_->net().ReconnectAttempts() >= attempts + 2; }, 10s))
      << "attempts go on while the camera is away";
  // The directory is not loaded again, so the slot has to find the restarted server under the URL
  // it already has.
  ASSERT_TRUE(camera.start()) << camera.error();
  ASSERT_TRUE(waitUntil([&] { return link(kCameraSlot) == TLinkState::Playing; }, 15s));
  EXPECT_TRUE(makesPictures(kCameraSlot));

  rig_->net().ClosePreviewStream(kCameraSlot);
  // The close finishes in the background, so the test polls until connection, receiver, panel and
  // decoder port are all at rest.
  EXPECT_TRUE(waitUntil([&] { return rig_->idle(kCameraSlot); }));
  EXPECT_EQ(link(kCameraSlot), TLinkState::Idle);
}

TEST_F(CameraStreamTest, AnOpenThatCannotPlaySaysWhyAndLeavesTheSlotIdle) {
  RtspCamera guarded({"h264", "operator", "secret"});
  ASSERT_TRUE(guarded.start()) << guarded.error();
  // A server that answers with something that is not RTSP, then closes.
  ScriptedPeer garbage;
  // The peer already listens, so the port in the URL below is good before this thread accepts. It
  // runs beside the test because accept and read block. Without a connection it ends after 10 s,
  // so the join cannot hang.
  std::thread answer([&] {
    if (!garbage.accept(10s)) return;
    garbage.read(16, 2s);
    garbage.write("SSH-2.0-not-a-camera\r\n\r\n\x01\x02\x03");
    garbage.closeConnection();
  });
  const std::string garbageUrl = "rtsp://127.0.0.1:" + std::to_string(garbage.port()) + "/cam";
  struct Case {
    const char* name;
    CameraSpec camera;
    TLinkState expected;
  };
  // The expected states fall into three kinds: the server answered and turned the account down,
  // the address is unusable as it stands, or something answered that is no RTSP server.
  const Case cases[] = {
      {"wrong password", {guarded.url(), "operator", "wrong"}, TLinkState::Refused},
      {"no account", {guarded.url(), "", ""}, TLinkState::Refused},
      {"not an rtsp address", {"http://127.0.0.1/cam", "", ""}, TLinkState::BadAddress},
      {"no host", {"rtsp:///cam", "", ""}, TLinkState::BadAddress},
      {"a server that answers garbage", {garbageUrl, "", ""}, TLinkState::NoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.camera);
    ASSERT_TRUE(openChecked(kCameraSlot));
    EXPECT_TRUE(waitUntil([&] { return link(kCameraSlot) == c.expected; }, 15s))
        << linkStateText(link(kCameraSlot));
    EXPECT_TRUE(waitUntil([&] { return rig_->idle(kCameraSlot); }));
    // Reconnecting is for streams that have played. A first open that fails must end with its
    // reason and not start a series of attempts.
    EXPECT_FALSE(rig_->net().DataClient(kCameraSlot).Reconnecting) << "a first open is not retried";
    // Drops the rig and the simulator so that the next case loads into new ones.
    TearDown();
  }
  // The thread uses the peer by reference, so it has to end before the peer goes out of scope. A
  // std::thread destroyed while still joinable would also end the program.
  answer.join();
}

// H.264 and H.265 cameras alike: the file names the codec in our header, and the slot's port
// decodes the pictures.
TEST_F(CameraStreamTest, ARecordingOfACameraIsOurHeaderThenAStreamThatStartsAtAKeyFrame) {
  // One codec has three spellings: what the camera is started with, what our header stores and
  // what ffprobe prints. H.265 is "h265", "H265" and "hevc".
  struct Case {
    const char* codec;
    const char* headerCodec;
    const char* probedCodec;
  };
  for (const Case& c : {Case{"h264", "H264", "h264"}, Case{"h265", "H265", "hevc"}}) {
    SCOPED_TRACE(c.codec);
    {
      RtspCamera camera({c.codec, "", ""});
      ASSERT_TRUE(camera.start()) << camera.error();
      load({camera.url(), "", ""});
      platform::ensureDefaultDrives();
      TCaptureSet settings;
      TDiskManager disk("C:\\Kestrova\\", [&] { return rig_->net().ChannelCount(); });
      disk.SetCaptureSet(&settings);
      TCapture recorder(rig_->net(), disk, settings, nullptr, 0);

      // Recordings from the first pass are still on the drive in the second, so the new file is
      // found by comparing with this list.
      const auto before = recordings();
      // The slot has not been opened for viewing, so the recorder has to bring the stream up by
      // itself.
      recorder.RequestRecord(kCameraSlot, TRecorderLink::kReason, 0);
      ASSERT_TRUE(waitUntil([&] { return recordings().size() == before.size() + 1; }, 15s));
      std::string file;
      for (const auto& f : recordings()) {
        if (std::find(before.begin(), before.end(), f) == before.end()) file = f.string();
      }
      // Waits for more than 64 + 188 * 200 = 37,664 bytes, which is enough stream for the packet
      // checks and for ffprobe.
      ASSERT_TRUE(waitUntil([&] { return readWholeFile(file).size() > 64 + 188 * 200; }, 15s));
      recorder.StopRecord(kCameraSlot, TRecorderLink::kReason);
      // Nobody watches the slot, so stopping the record must also close its connection. Reading
      // the file only after that gives a finished one.
      ASSERT_TRUE(waitUntil([&] { return rig_->idle(kCameraSlot); }));

      const std::string bytes = readWholeFile(file);
      ASSERT_GT(bytes.size(), 64u + 188u);
      EXPECT_EQ(bytes.substr(8, 4), c.headerCodec) << "the stream header names the codec";
      // As any recording-only start: the stored header, the stream with its own, then whole
      // transport-stream packets.
      ASSERT_GT(bytes.size(), 128u);
      // The first 128 bytes are the same 64-byte header twice, and the packets start right behind
      // them.
      EXPECT_EQ(bytes.substr(64, 64), bytes.substr(0, 64));
      EXPECT_EQ((bytes.size() - 128) % 188, 0u);
      for (std::size_t at = 128; at < bytes.size(); at += 188) {
        // 0x47 is the sync byte that opens every MPEG transport-stream packet. Finding it at each
        // step of 188 shows that no bytes were lost or added in between.
        ASSERT_EQ(static_cast<unsigned char>(bytes[at]), 0x47u) << at;
      }

      QProcess probe;
      // Prints one line of flags for each video packet, then a line with the codec name. A key
      // frame's flags begin with K.
      probe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("packet=flags:stream=codec_name"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), QString::fromStdString(file)});
      ASSERT_TRUE(probe.waitForFinished(30'000));
      EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
      const QStringList lines =
          QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
      ASSERT_GE(lines.size(), 10);
      EXPECT_TRUE(lines.contains(QLatin1String(c.probedCodec)));
      // The first packet line (packets come first in the output) is a key frame.
      EXPECT_TRUE(lines.front().startsWith('K')) << lines.front().toStdString();

      // Shown, the same camera's pictures decode on the slot's port.
      ASSERT_TRUE(openChecked(kCameraSlot));
      ASSERT_TRUE(waitUntil([&] { return link(kCameraSlot) == TLinkState::Playing; }, 15s));
      EXPECT_TRUE(makesPictures(kCameraSlot));
      rig_->net().ClosePreviewStream(kCameraSlot);
      EXPECT_TRUE(waitUntil([&] { return rig_->idle(kCameraSlot); }));
    }  // the recorder goes before the slots it records
    // Called outside the block above, because the recorder and the disk manager refer to the rig's
    // net client and must be gone before it.
    TearDown();
  }
}

}  // namespace
