// Opening a channel the way the preview grid does, against the simulated DVR's real video.
#include <gtest/gtest.h>

#include <atomic>

#include "net/client_check_line.h"
#include "net/stream_work_log.h"
#include "platform/decoder/t15dec.h"
#include "platform/decoder/video_target.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace nettest;
using testsupport::waitUntil;

TEST(OpenChannel, TheCheckThenThePreviewShowDecodedPicturesOfThatChannel) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(2);
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  StreamRig rig;
  ServerSpec s;
  s.ports = portsOf(dvr);
  s.channels = 2;
  rig.load({s});
  auto surface = platform::VideoTarget::create();
  surface->setDisplaySize(QSize(352, 288));
  rig.panel(1).Window = surface.get();

  // The grid's open request: a check for action "3", whose grant opens the preview stream.
  TNetClient& net = rig.net();
  ASSERT_TRUE(net.RequestClientCheck(1, kClientCheckActionView, 0,
                                     [&net](int slot, int) { net.OpenPreviewStream(slot); }));
  // The first run makes the channel's clip, which takes a moment.
  ASSERT_TRUE(waitUntil([&] { return surface->picturesReceived() >= 10; }, 60s))
      << "pictures " << surface->picturesReceived();
  const QImage picture = surface->picture();
  EXPECT_EQ(picture.size(), QSize(352, 288));
  EXPECT_EQ(platform::decoderPortStats(1).pictureWidth, 352);
  EXPECT_EQ(platform::decoderPortStats(1).picturesDamaged, 0u);
  EXPECT_TRUE(rig.log().waitForEvent(kEventLiveViewStarted));

  net.ClosePreviewStream(1);
  EXPECT_TRUE(rig.idle(1));
  EXPECT_EQ(dvr.counters().clientChecks, 1);
  EXPECT_EQ(dvr.counters().loginsAccepted, 1);
}

TEST(OpenChannel, AKeyFrameRequestReachesTheStreamAtOnce) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(1);
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  StreamRig rig;
  ServerSpec s;
  s.ports = portsOf(dvr);
  rig.load({s});
  auto surface = platform::VideoTarget::create();
  surface->setDisplaySize(QSize(176, 144));
  rig.panel(0).Window = surface.get();
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  ASSERT_TRUE(waitUntil([&] { return surface->picturesReceived() >= 3; }, 60s));
  // With the preview closed while a recording keeps the connection, reopening asks the
  // running stream for a key frame instead of connecting again.
  rig.capture(0).Recording = true;
  rig.net().ClosePreviewStream(0);
  ASSERT_TRUE(rig.net().DataClient(0).Connected);
  const auto before = platform::decoderPortStats(0).picturesDecoded;
  rig.panel(0).PreviewRequested = true;
  ASSERT_TRUE(rig.net().RequestKeyFrame(0));
  ASSERT_TRUE(
      waitUntil([&] { return platform::decoderPortStats(0).picturesDecoded > before + 2; }, 10s));
  EXPECT_EQ(dvr.counters().keyFrameRequests, 1);
  EXPECT_EQ(dvr.counters().videoConnections, 1);
  EXPECT_TRUE(rig.panel(0).Playing);
  rig.net().CloseRecordStream(0);
  rig.net().ClosePreviewStream(0);
  EXPECT_TRUE(rig.idle(0));
}

}  // namespace
