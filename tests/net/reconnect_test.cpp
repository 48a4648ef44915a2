// Streams that come back: a stream that played and was lost is opened again until it plays,
// is closed from this side or the directory changes; refusals of a first open are not retried.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "net/stream_work_log.h"
#include "net/thread_client_check.h"
#include "platform/decoder/t15dec.h"
#include "tests/net/net_fixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace nettest;
using testsupport::waitUntil;
using Clock = std::chrono::steady_clock;

constexpr int kPanels = 4;

class ReconnectTest : public ::testing::Test {
 protected:
  void start(sim::SimConfig config, ServerSpec server = {}) {
    dvr_ = std::make_unique<sim::DvrSim>(std::move(config));
    ASSERT_TRUE(dvr_->start()) << dvr_->error().toStdString();
    rig_ = std::make_unique<StreamRig>();
    server.ports = portsOf(*dvr_);
    server.channels = kPanels;
    rig_->load({server});
  }
  void TearDown() override {
    rig_.reset();
    dvr_.reset();
  }
  bool openChecked(int slot) { return rig_->openChecked(slot); }
  // Playing, with stream bytes arriving now.
  bool playsNow(int slot) {
    if (!rig_->panel(slot).Playing) return false;
    const auto before = platform::decoderPortStats(slot).bytesTaken;
    return waitUntil([&] { return platform::decoderPortStats(slot).bytesTaken > before; }, 3s);
  }
  bool allPlay(std::chrono::milliseconds deadline) {
    return waitUntil(
        [&] {
          for (int i = 0; i < kPanels; ++i) {
            if (!rig_->panel(i).Playing) return false;
          }
          return true;
        },
        deadline);
  }
  bool allReconnecting(std::chrono::milliseconds deadline) {
    return waitUntil(
        [&] {
          for (int i = 0; i < kPanels; ++i) {
            if (rig_->panel(i).link() != TLinkState::Reconnecting) return false;
          }
          return true;
        },
        deadline);
  }

  std::unique_ptr<sim::DvrSim> dvr_;
  std::unique_ptr<StreamRig> rig_;
};

TEST_F(ReconnectTest, LostStreamsPlayAgainSoonAfterTheServerIsBack) {
  struct Case {
    const char* name;
    std::function<void(sim::DvrSim&)> lose;  // ends or freezes every stream
    std::chrono::milliseconds lostFor;       // how long the server stays unusable
    std::function<void(sim::DvrSim&)> back;
  };
  const Case cases[] = {
      {"the server closes the connections", [](sim::DvrSim& d) { d.closeVideoConnections(-1); },
       0ms, [](sim::DvrSim&) {}},
      {"the server stops sending without closing", [](sim::DvrSim& d) { d.stallVideo(-1, true); },
       4s, [](sim::DvrSim& d) { d.stallVideo(-1, false); }},
      {"the server goes away for 8 s", [](sim::DvrSim& d) { d.goAway(); }, 8s,
       [](sim::DvrSim& d) { ASSERT_TRUE(d.comeBack()); }},
  };
  start(patternSimConfig(kPanels));
  for (int i = 0; i < kPanels; ++i) ASSERT_TRUE(openChecked(i));
  ASSERT_TRUE(allPlay(10s));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int logins = dvr_->counters().loginsAccepted;
    k.lose(*dvr_);
    // Noticed at once for a close or a reset, after 3 s without a byte for a stall; the panel
    // keeps its preview wanted and says that it reconnects.
    ASSERT_TRUE(allReconnecting(6s));
    for (int i = 0; i < kPanels; ++i) {
      EXPECT_TRUE(rig_->panel(i).PreviewRequested);
      EXPECT_FALSE(rig_->panel(i).Playing);
    }
    waitUntil([] { return false; }, k.lostFor);
    k.back(*dvr_);
    const auto backAt = Clock::now();
    ASSERT_TRUE(allPlay(10s));
    // The next attempt after the server is back comes within one pause; a loaded machine may
    // take as long again to play.
    EXPECT_LT(Clock::now() - backAt, 2 * std::chrono::milliseconds(TNetClient::kRetryPauseMs))
        << "every panel plays soon after the server";
    for (int i = 0; i < kPanels; ++i) {
      EXPECT_TRUE(playsNow(i)) << i;
      EXPECT_EQ(rig_->panel(i).link(), TLinkState::Playing);
    }
    EXPECT_GE(dvr_->counters().loginsAccepted, logins + kPanels);
  }
  for (int i = 0; i < kPanels; ++i) rig_->net().ClosePreviewStream(i);
  for (int i = 0; i < kPanels; ++i) EXPECT_TRUE(rig_->idle(i)) << i;
  EXPECT_EQ(openDecoderPorts(), 0);
}

TEST_F(ReconnectTest, RefusalsOfAFirstOpenAreShownAndNotRetried) {
  struct Case {
    const char* name;
    bool checkRefuses;  // else the login is refused with ten 0xFF bytes
    TLinkState shown;
    const char* text;
  };
  for (const Case& k : {Case{"client check refuses", true, TLinkState::Denied, "无权访问"},
                        Case{"login refused", false, TLinkState::Refused, "验证失败"}}) {
    SCOPED_TRACE(k.name);
    sim::SimConfig c = patternSimConfig(kPanels);
    // May view, may not record; the second account's password is what the client sends wrong.
    c.accounts = {
        sim::Account{QStringLiteral("admin"), QStringLiteral("secret"), !k.checkRefuses, false}};
    ServerSpec s;
    s.userName = "admin";
    s.password = "secret";
    if (!k.checkRefuses) {
      c.clientCheckReply = QByteArray("NETCLIENTCHECK      31\r\n");
      s.password = "guess";
    }
    start(c, s);
    ASSERT_TRUE(openChecked(2));
    ASSERT_TRUE(waitUntil([&] { return rig_->panel(2).link() == k.shown; }));
    EXPECT_STREQ(linkStateText(k.shown), k.text);
    const int checks = dvr_->counters().clientChecks;
    const int connections = dvr_->counters().videoConnections;
    waitUntil([] { return false; }, 3500ms);
    EXPECT_EQ(dvr_->counters().clientChecks, checks) << "no further check";
    EXPECT_EQ(dvr_->counters().videoConnections, connections) << "no further connection";
    EXPECT_TRUE(rig_->idle(2));
    EXPECT_EQ(rig_->net().ReconnectAttempts(), 0u);
    TearDown();
  }
}

TEST_F(ReconnectTest, ClosingAReconnectingPanelOrChangingTheDirectoryStopsTheAttempts) {
  start(patternSimConfig(kPanels));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(openChecked(i));
  ASSERT_TRUE(waitUntil([&] { return rig_->panel(0).Playing && rig_->panel(1).Playing; }));
  dvr_->goAway();
  ASSERT_TRUE(waitUntil([&] {
    return rig_->net().DataClient(0).Reconnecting && rig_->net().DataClient(1).Reconnecting;
  }));
  // Attempts go on while the server is away: 1 s after the loss, then every 2 s.
  ASSERT_TRUE(waitUntil([&] { return rig_->net().ReconnectAttempts() >= 4; }, 6s));
  rig_->net().ClosePreviewStream(0);
  EXPECT_TRUE(rig_->idle(0));
  EXPECT_EQ(rig_->panel(0).link(), TLinkState::Idle);
  // The directory is loaded anew: slot 1 stops too.
  rig_->net().LoadAllSlots();
  EXPECT_TRUE(rig_->idle(1));
  waitUntil([] { return false; }, 300ms);  // an attempt under way winds down
  const auto attempts = rig_->net().ReconnectAttempts();
  ASSERT_TRUE(dvr_->comeBack());
  const int connections = dvr_->counters().videoConnections;
  waitUntil([] { return false; }, 3s);
  EXPECT_EQ(rig_->net().ReconnectAttempts(), attempts);
  EXPECT_EQ(dvr_->counters().videoConnections, connections);
  EXPECT_TRUE(rig_->idle(0));
  EXPECT_TRUE(rig_->idle(1));
}

TEST_F(ReconnectTest, ARecordingGoesOnInTheSameFileAcrossAReconnect) {
  start(patternSimConfig(kPanels));
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/rec.MPG";
  TCaptureChannel& cap = rig_->capture(3);
  int fd = -1;
  {
    std::lock_guard lock(cap.Lock);
    fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
    cap.FileHandle = fd;
    cap.FileName = file;
  }
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(rig_->net().OpenRecordStream(3));
  ASSERT_TRUE(waitUntil([&] { return readWholeFile(file).size() > 128 + 188 * 20; }));
  const int logins = dvr_->counters().loginsAccepted;
  dvr_->closeVideoConnections(3);
  ASSERT_TRUE(waitUntil([&] { return dvr_->counters().loginsAccepted == logins + 1; }, 6s));
  const auto afterReconnect = readWholeFile(file).size();
  ASSERT_TRUE(waitUntil([&] { return readWholeFile(file).size() > afterReconnect + 188 * 20; }));
  EXPECT_EQ(cap.FileHandle, fd) << "the same file, not a second one";
  EXPECT_TRUE(cap.Started);
  rig_->net().CloseRecordStream(3);
  EXPECT_TRUE(rig_->idle(3));

  // The stored header, the first stream with the server's header, then the second stream with
  // nothing but whole packets: its header is not written again.
  EXPECT_TRUE(storedHeaderThenWholePackets(readWholeFile(file), cap));
}

TEST_F(ReconnectTest, AnOutageIsOneLossAndOneReturnInTheWorkLogHoweverManyAttempts) {
  start(patternSimConfig(kPanels));
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/rec.MPG";
  TCaptureChannel& cap = rig_->capture(1);
  {
    std::lock_guard lock(cap.Lock);
    cap.FileHandle = ::open(file.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
    cap.FileName = file;
  }
  ASSERT_GE(cap.FileHandle, 0);
  // Slot 0 plays, slot 1 only records.
  ASSERT_TRUE(openChecked(0));
  ASSERT_TRUE(rig_->net().OpenRecordStream(1));
  ASSERT_TRUE(waitUntil([&] { return rig_->panel(0).Playing.load() && cap.Started.load(); }));
  dvr_->goAway();
  ASSERT_TRUE(waitUntil([&] {
    return rig_->net().DataClient(0).Reconnecting && rig_->net().DataClient(1).Reconnecting;
  }));
  // Several attempts fail while the server is away.
  ASSERT_TRUE(waitUntil([&] { return rig_->net().ReconnectAttempts() >= 4; }, 8s));
  ASSERT_TRUE(dvr_->comeBack());
  const auto size = readWholeFile(file).size();
  ASSERT_TRUE(waitUntil([&] {
    return rig_->panel(0).Playing.load() && !rig_->net().DataClient(1).Reconnecting &&
           readWholeFile(file).size() > size;
  }));
  const auto count = [&](int code, int slot) {
    int n = 0;
    for (const auto& [c, s] : rig_->log().events()) n += c == code && s == slot ? 1 : 0;
    return n;
  };
  rig_->net().ClosePreviewStream(0);
  rig_->net().CloseRecordStream(1);
  EXPECT_TRUE(rig_->idle(0));
  EXPECT_TRUE(rig_->idle(1));
  // The writer keeps the order: once both stop lines are in, every line before them is.
  ASSERT_TRUE(waitUntil([&] {
    return count(kEventLiveViewStopped, 0) == 1 && count(kEventRecordingStopped, 1) == 1;
  }));
  for (int slot : {0, 1}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(count(kEventCommunicationFailed, slot), 1) << "one loss, not one per attempt";
  }
  // The start and the return, each once.
  EXPECT_EQ(count(kEventLiveViewStarted, 0), 2);
  EXPECT_EQ(count(kEventRecordingStarted, 1), 2);
  EXPECT_EQ(count(kEventRecordingStarted, 0), 0);
  EXPECT_EQ(count(kEventLiveViewStarted, 1), 0);
}

}  // namespace
