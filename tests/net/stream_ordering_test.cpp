// Orderings on the live stream path that once left a slot wrong: a close meeting the first
// picture, a connection ending while its header arrives, a reopen while listening, and a
// key-frame request that cannot go whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/decoder/t15dec.h"
#include "platform/socket/posix_socket.h"
#include "sim/video/channel_stream.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace nettest;
using testsupport::waitUntil;

ServerSpec serverAt(int videoBase, int channels) {
  ServerSpec s;
  settings::TArithmetic::SetDefaultPorts(s.ports);
  s.ports.setPort(settings::TPortSet::TCPVideoServerPortBase, videoBase);
  s.channels = channels;
  return s;
}

sim::SimConfig patternSim(int channels, const sim::VideoFormat& format = sim::VideoFormat::cif()) {
  sim::SimConfig c = patternSimConfig(channels);
  c.video.format = format;
  return c;
}

// The close of the test below, as seen from the receive thread that is about to play.
std::atomic<PanelState*> gClosingPanel{nullptr};
std::atomic<int> gHookRuns{0};

void waitForTheClose(int) {
  ++gHookRuns;
  PanelState* panel = gClosingPanel.load();
  if (panel == nullptr) return;
  // Long enough for a close that does not wait for this step to clear the flags first.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (panel->PreviewRequested.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(StreamOrdering, ACloseMeetingTheFirstPictureNeverLeavesThePanelPlaying) {
  sim::DvrSim dvr(patternSim(1));
  ASSERT_TRUE(dvr.start());
  StreamRig rig;
  rig.load({simServer(dvr, 1)});
  gClosingPanel = &rig.panel(0);
  TTCPDataClient::BeforePlayForTests = &waitForTheClose;
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  ASSERT_TRUE(waitUntil([&] { return gHookRuns.load() == 1; }));
  // The receive thread has seen the preview wanted and is about to start playing.
  rig.net().ClosePreviewStream(0);
  TTCPDataClient::BeforePlayForTests = nullptr;
  gClosingPanel = nullptr;
  EXPECT_FALSE(rig.panel(0).Playing) << "the close came last, so nothing plays";
  EXPECT_TRUE(rig.idle(0));
  // And the next open plays again.
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  EXPECT_TRUE(waitUntil(
      [&] { return rig.panel(0).Playing && platform::decoderPortStats(0).bytesTaken > 0; }));
  rig.net().ClosePreviewStream(0);
  EXPECT_TRUE(rig.idle(0));
}

TEST(StreamOrdering, AConnectionEndingAsItsHeaderArrivesLeavesNothingOpen) {
  const auto header = sim::makeStreamHeader(sim::VideoFormat::cif());
  const QByteArray headerBytes(reinterpret_cast<const char*>(header.data()),
                               static_cast<qsizetype>(header.size()));
  ScriptedPeer peer;
  StreamRig rig;
  rig.load({serverAt(peer.port(), 1)});
  // The server answers with the header at once and then resets the connection, so the login
  // and the opening of the decoder meet the end of the connection in varying orders.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(rig.net().OpenPreviewStream(0));
    ASSERT_TRUE(peer.accept());
    peer.write(headerBytes);
    peer.resetConnection();
    // Whether the stream counts as lost (and waits to reconnect) or as never opened, without a
    // close or a new open from this side nothing of the connection stays open.
    TTCPDataClient& c = rig.net().DataClient(0);
    EXPECT_TRUE(waitUntil(
        [&] {
          return !c.Connected && !c.Connecting && c.ReceiverIdle && c.Handle() < 0 &&
                 openDecoderPorts() == 0;
        },
        3s));
    rig.net().ClosePreviewStream(0);
    EXPECT_TRUE(rig.idle(0));
  }
}

TEST(StreamOrdering, ListeningComesBackWhenTheSelectedPanelReopens) {
  ::setenv("KESTROVA_AUDIO", "null", 1);
  sim::DvrSim dvr(patternSim(1, sim::VideoFormat::cif().withAudio()));
  ASSERT_TRUE(dvr.start());
  StreamRig rig;
  rig.load({simServer(dvr, 1)});
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  ASSERT_TRUE(waitUntil([&] { return rig.panel(0).Playing.load(); }));
  rig.net().PlaySound(0);
  EXPECT_TRUE(platform::decoderPortStats(0).soundOn);
  // Listening stays on while the panel is closed and opened again.
  rig.net().ClosePreviewStream(0);
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  ASSERT_TRUE(waitUntil([&] { return rig.panel(0).Playing.load(); }));
  EXPECT_TRUE(platform::decoderPortStats(0).soundOn);
  // Switched off, it stays off across a reopen.
  rig.net().CloseSound(0);
  rig.net().ClosePreviewStream(0);
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  ASSERT_TRUE(waitUntil([&] { return rig.panel(0).Playing.load(); }));
  EXPECT_FALSE(platform::decoderPortStats(0).soundOn);
  rig.net().ClosePreviewStream(0);
}

TEST(StreamOrdering, AKeyFrameRequestThatCannotGoWholeEndsTheConnection) {
  ScriptedPeer peer;
  StreamRig rig;
  rig.load({serverAt(peer.port(), 1)});
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  ASSERT_TRUE(peer.accept());
  ASSERT_EQ(peer.read(188).size(), 188);
  // The server streams (so the connection never counts as stalled) but stops reading.
  const auto header = sim::makeStreamHeader(sim::VideoFormat::cif());
  ASSERT_TRUE(peer.write(QByteArray(reinterpret_cast<const char*>(header.data()), 64)));
  std::atomic<bool> streaming{true};
  std::thread sender([&] {
    QByteArray packet(188, static_cast<char>(0xFF));
    packet[0] = 0x47;
    while (streaming.load() && peer.write(packet)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ASSERT_TRUE(waitUntil([&] { return rig.net().RequestKeyFrame(0); })) << "the login has gone";
  // Requests pile up in the socket buffers until one does not fit.
  int sent = 0;
  while (rig.net().RequestKeyFrame(0)) {
    ++sent;
    ASSERT_LT(sent, 1'000'000) << "the buffers never filled";
  }
  EXPECT_NE(rig.panel(0).link(), TLinkState::NoAnswer) << "the stream was alive until then";
  // What the server finds is whole requests and then the end of the connection, never a
  // connection that goes on after half a request.
  EXPECT_TRUE(peer.clientClosed(20s));
  streaming = false;
  sender.join();
  EXPECT_FALSE(rig.net().RequestKeyFrame(0));
  // The stream had played: it is opened anew, until the close.
  EXPECT_TRUE(waitUntil([&] { return rig.net().DataClient(0).Reconnecting.load(); }));
  rig.net().ClosePreviewStream(0);
  EXPECT_TRUE(rig.idle(0));
}

}  // namespace
