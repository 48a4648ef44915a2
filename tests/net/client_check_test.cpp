// The client check over loopback against the simulated DVR and a silent scripted peer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "net/client_check_line.h"
#include "net/thread_client_check.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace nettest;
using testsupport::waitUntil;

int checkPortOf(const sim::DvrSim& dvr) {
  return sim::portOf(dvr.ports(), sim::Port::TCPClientPowerCheckPort);
}

// The running count is static and covers the checks of the whole process. Tests wait for it before
// they read the grant counter, and before the locals their callbacks refer to go away.
bool checksEnded() {
  return waitUntil([] { return TThreadClientCheck::RunningCount() == 0; });
}

TEST(ClientCheck, TheViewCheckGoesOutByteForByteAndAGrantOpensTheSlot) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(3);
  config.accounts = {sim::Account{QStringLiteral("admin"), QStringLiteral("1234")}};
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  StreamRig rig;
  ServerSpec s;
  s.userName = "admin";
  s.password = "1234";
  s.ports = portsOf(dvr);
  s.channels = 3;
  rig.load({s});

  std::atomic<int> grantedSlot{-1};
  std::atomic<int> grantedKind{-1};
  // The 5 is handed back unchanged as the callback's second argument.
  ASSERT_TRUE(rig.net().RequestClientCheck(2, kClientCheckActionView, 5, [&](int slot, int kind) {
    // The kind is stored before the slot. The test waits for the slot, so the kind is already in
    // place when it is compared.
    grantedKind = kind;
    grantedSlot = slot;
  }));
  ASSERT_TRUE(waitUntil([&] { return grantedSlot.load() == 2; }));
  EXPECT_EQ(grantedKind, 5);
  // The line is 53 bytes: tag padded to 20, one character for the action, user, password and
  // channel padded to 10 each, then CR LF.
  EXPECT_EQ(dvr.log().joined(QStringLiteral("check")),
            QByteArray("NETCLIENTCHECK      3admin     1234      2         \r\n"));
  EXPECT_TRUE(checksEnded());
}

TEST(ClientCheck, OnlyAReplyForTheAskedActionThatDoesNotRefuseGrants) {
  struct Case {
    const char* reply;
    char action;
    bool granted;
  };
  // In a reply the action follows the 20-character tag, and the next character is the answer. "31"
  // grants action 3 and "30" refuses it; "41" is no answer to a check that asked for 3.
  const Case cases[] = {
      {"NETCLIENTCHECK      30\r\n", '3', false},
      {"NETCLIENTCHECK      31\r\n", '3', true},
      {"NETCLIENTCHECK      41\r\n", '4', true},
      {"NETCLIENTCHECK      40\r\n", '4', false},
      {"NETCLIENTCHECKER    31\r\n", '3', false},  // another tag: nothing happens
      {"OTHERTAG            31\r\n", '3', false},
      {"NETCLIENTCHECK      41\r\n", '3', false},  // the answer to another question
      {"NETCLIENTCHECK      31", '3', false},      // no line end before the server closes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    sim::SimConfig config;
    config.channelNames = sim::SimConfig::defaultChannelNames(1);
    config.clientCheckReply = c.reply;
    sim::DvrSim dvr(config);
    ASSERT_TRUE(dvr.start());
    std::atomic<int> granted{0};
    // Starts the check directly, without a net client, so only the scripted reply decides the
    // outcome.
    ASSERT_TRUE(TThreadClientCheck::Start(buildClientCheckLine(c.action, "", "", 0), 0, 0,
                                          "127.0.0.1", checkPortOf(dvr),
                                          [&](int, int) { ++granted; }));
    ASSERT_TRUE(checksEnded());
    // Shows that the check did reach the server. Without this, a refused case would also pass if
    // no connection had been made.
    EXPECT_EQ(dvr.counters().clientChecks, 1);
    EXPECT_EQ(granted, c.granted ? 1 : 0);
  }
}

TEST(ClientCheck, TheServerGrantsPerAccountAndAction) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(1);
  // The two flags let this account have action 3 but not action 4, which the first two rows below
  // test with the same password.
  config.accounts = {sim::Account{QStringLiteral("viewer"), QStringLiteral("v"), true, false}};
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  struct Case {
    const char* user;
    const char* password;
    char action;
    bool granted;
  };
  // The last two rows ask for the permitted action with a wrong password and with no account at
  // all; neither may be granted.
  for (const Case& c : {Case{"viewer", "v", '3', true}, Case{"viewer", "v", '4', false},
                        Case{"viewer", "x", '3', false}, Case{"", "", '3', false}}) {
    std::atomic<int> granted{0};
    ASSERT_TRUE(TThreadClientCheck::Start(buildClientCheckLine(c.action, c.user, c.password, 0), 0,
                                          0, "127.0.0.1", checkPortOf(dvr),
                                          [&](int, int) { ++granted; }));
    ASSERT_TRUE(checksEnded());
    EXPECT_EQ(granted, c.granted ? 1 : 0) << c.user << '/' << c.password << ' ' << c.action;
  }
}

TEST(ClientCheck, StopAllWakesAWaitingCheckAndRefusesNewOnes) {
  ScriptedPeer silent;
  std::atomic<int> granted{0};
  ASSERT_TRUE(TThreadClientCheck::Start(buildClientCheckLine('3', "", "", 0), 0, 0, "127.0.0.1",
                                        silent.port(), [&](int, int) { ++granted; }));
  ASSERT_TRUE(silent.accept());
  // Once all 53 bytes have arrived, the check has finished sending and can only be waiting for the
  // reply, which is the state StopAll has to interrupt. Empty user and password still take up
  // their 20 blanks.
  EXPECT_EQ(silent.read(53), QByteArray("NETCLIENTCHECK      3                    0         \r\n"));
  const auto t0 = std::chrono::steady_clock::now();
  TThreadClientCheck::StopAll();
  // Below the reply's 5 s, which a stop that waited for it would take.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s) << "waited for the reply instead";
  EXPECT_EQ(TThreadClientCheck::RunningCount(), 0);
  EXPECT_FALSE(TThreadClientCheck::Start("x", 0, 0, "127.0.0.1", silent.port(), nullptr));
  // The refusal set by StopAll is static and would outlast this test, making every later Start in
  // the process fail.
  TThreadClientCheck::AllowStarts();
  EXPECT_EQ(granted, 0);
}

TEST(ClientCheck, AServerThatNeverAnswersEndsTheCheckAfterFiveSecondsWithoutAGrant) {
  ScriptedPeer silent;
  std::atomic<int> granted{0};
  std::atomic<int> verdict{-1};
  // Taken before the start, so the measured time includes connecting and sending and cannot come
  // out shorter than the wait itself.
  const auto t0 = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> endedAfterMs{-1};
  ASSERT_TRUE(TThreadClientCheck::Start(
      buildClientCheckLine('3', "", "", 0), 0, 0, "127.0.0.1", silent.port(),
      [&](int, int) { ++granted; },
      [&](int, ClientCheckVerdict v) {
        endedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - t0)
                           .count();
        verdict = static_cast<int>(v);
      }));
  // The peer accepts and reads the whole line, so neither connecting nor sending fails and the
  // missing reply is the only reason for the verdict.
  ASSERT_TRUE(silent.accept());
  ASSERT_EQ(silent.read(53).size(), 53);
  ASSERT_TRUE(waitUntil([&] { return endedAfterMs.load() >= 0; }, 15s));
  // The bound is 100 ms under the 5 s limit to allow for timer rounding; the upper one leaves room
  // for a slow machine.
  EXPECT_GE(endedAfterMs.load(), 4900) << "gave up before the 5 s limit";
  EXPECT_LT(endedAfterMs.load(), 9000) << "waited well past the 5 s limit";
  EXPECT_EQ(verdict, static_cast<int>(ClientCheckVerdict::NoAnswer));
  EXPECT_EQ(granted, 0);
  EXPECT_TRUE(checksEnded());
}

}  // namespace
