// Every live stream is received on one shared thread: what one slot meets (a stall, a decoder
// that refuses input, a close while data flows) must hold up or disturb no other slot.
#include <gtest/gtest.h>

#include <QSize>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "net/tcp_data_client.h"
#include "platform/decoder/t15dec.h"
#include "platform/decoder/video_target.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace nettest;
using testsupport::waitUntil;

// Threads of this process named as the receive loop names its own.
int receiveThreads() {
  int n = 0;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "krecv") ++n;
  }
  return n;
}

std::uint64_t bytesTaken(int slot) {
  return platform::decoderPortStats(slot).bytesTaken;
}

// The decoders of these slots all take more bytes within the deadline.
bool keepTaking(std::initializer_list<int> which, std::chrono::milliseconds deadline = 5s) {
  std::vector<std::uint64_t> from;
  for (int s : which) from.push_back(bytesTaken(s));
  return waitUntil(
      [&] {
        std::size_t i = 0;
        for (int s : which) {
          if (bytesTaken(s) <= from[i++]) return false;
        }
        return true;
      },
      deadline);
}

class ReceiveLoopTest : public ::testing::Test {
 protected:
  void start(sim::SimConfig config, int channels) {
    dvr_ = std::make_unique<sim::DvrSim>(std::move(config));
    ASSERT_TRUE(dvr_->start()) << dvr_->error().toStdString();
    rig_ = std::make_unique<StreamRig>();
    rig_->load({simServer(*dvr_, channels)});
  }
  bool allPlay(int channels, std::chrono::milliseconds deadline = 20s) {
    return waitUntil(
        [&] {
          for (int i = 0; i < channels; ++i) {
            if (!rig_->panel(i).Playing) return false;
          }
          return true;
        },
        deadline);
  }
  void TearDown() override {
    TTCPDataClient::RefuseInputOfSlotForTests = -1;
    rig_.reset();
    dvr_.reset();
  }

  std::unique_ptr<sim::DvrSim> dvr_;
  std::unique_ptr<StreamRig> rig_;
};

TEST_F(ReceiveLoopTest, AStalledSlotIsLostOnItsOwnWhileOneThreadReceivesTheOthers) {
  start(patternSimConfig(3), 3);
  EXPECT_EQ(receiveThreads(), 0) << "no thread before a stream is open";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig_->net().OpenPreviewStream(i));
  ASSERT_TRUE(allPlay(3));
  // A decoder's thread, started from the loop, carries the loop's name until it names itself.
  EXPECT_TRUE(waitUntil([] { return receiveThreads() == 1; })) << receiveThreads();

  // The stall timer of one slot runs out although the loop is woken all the time by the others.
  dvr_->stallVideo(1, true);
  EXPECT_TRUE(waitUntil([&] { return rig_->panel(1).link() == TLinkState::Reconnecting; }, 8s));
  EXPECT_TRUE(rig_->panel(0).Playing);
  EXPECT_TRUE(rig_->panel(2).Playing);
  EXPECT_TRUE(keepTaking({0, 2}));

  dvr_->stallVideo(1, false);
  EXPECT_TRUE(waitUntil([&] { return rig_->panel(1).Playing.load(); }, 15s));
  EXPECT_TRUE(keepTaking({0, 1, 2}));

  for (int i = 0; i < 3; ++i) rig_->net().ClosePreviewStream(i);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rig_->idle(i)) << i;
  EXPECT_TRUE(waitUntil([] { return receiveThreads() == 0; })) << "the last close ends it";
}

TEST_F(ReceiveLoopTest, OneSlotOpenedAndClosedWhileDataFlowsNeverDisturbsItsNeighbours) {
  sim::SimConfig c = patternSimConfig(3, 400'000);
  start(c, 3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig_->net().OpenPreviewStream(i));
  ASSERT_TRUE(allPlay(3));
  const int connections = dvr_->counters().videoConnections;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    rig_->net().ClosePreviewStream(1);
    ASSERT_TRUE(rig_->idle(1));
    ASSERT_TRUE(rig_->net().OpenPreviewStream(1));
    // Half the rounds close it again before it has played.
    if (round % 2 == 0) {
      ASSERT_TRUE(waitUntil([&] { return rig_->panel(1).Playing.load(); }));
    }
  }
  ASSERT_TRUE(waitUntil([&] { return rig_->panel(1).Playing.load(); }));
  EXPECT_TRUE(keepTaking({0, 1, 2}));
  EXPECT_TRUE(rig_->panel(0).Playing);
  EXPECT_TRUE(rig_->panel(2).Playing);
  EXPECT_EQ(dvr_->counters().videoConnections, connections + 25) << "0 and 2 never reconnected";
  for (int i = 0; i < 3; ++i) rig_->net().ClosePreviewStream(i);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rig_->idle(i)) << i;
}

TEST_F(ReceiveLoopTest, ADecoderThatRefusesOneSlotHoldsUpNoOtherSlot) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(2);
  start(config, 2);
  std::shared_ptr<platform::VideoTarget> surfaces[2];
  for (int i = 0; i < 2; ++i) {
    surfaces[i] = platform::VideoTarget::create();
    surfaces[i]->setDisplaySize(QSize(176, 144));
    rig_->panel(i).Window = surfaces[i].get();
    ASSERT_TRUE(rig_->net().OpenPreviewStream(i));
  }
  // The first run makes the channels' clips, which takes a moment.
  ASSERT_TRUE(waitUntil(
      [&] { return surfaces[0]->picturesReceived() >= 3 && surfaces[1]->picturesReceived() >= 3; },
      60s));

  TTCPDataClient::RefuseInputOfSlotForTests = 0;
  const auto refusedFrom = bytesTaken(0);
  const auto pictures = surfaces[1]->picturesReceived();
  // Slot 1 plays on through the whole refusal: more than a second of pictures.
  EXPECT_TRUE(waitUntil([&] { return surfaces[1]->picturesReceived() >= pictures + 25; }, 10s));
  EXPECT_EQ(bytesTaken(0), refusedFrom);
  EXPECT_TRUE(rig_->panel(0).Playing) << "a refusing decoder does not end the stream";

  // The decoder of slot 0 takes input again: its picture comes back, from a key frame on.
  TTCPDataClient::RefuseInputOfSlotForTests = -1;
  const auto before = platform::decoderPortPictures(0);
  EXPECT_TRUE(waitUntil([&] { return platform::decoderPortPictures(0) > before; }, 10s));
  EXPECT_EQ(dvr_->counters().videoConnections, 2);
  for (int i = 0; i < 2; ++i) rig_->net().ClosePreviewStream(i);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(rig_->idle(i)) << i;
}

}  // namespace
