// TTCPClient's results over a real loopback connection: sending and receiving on would-block,
// on the peer's orderly close and on its reset, and Close waking a thread that waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/tcp_client.h"
#include "platform/socket/posix_socket.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace nettest;
using testsupport::waitUntil;

// A client connected to a scripted peer that has accepted it.
struct Connected {
  ScriptedPeer peer;
  TTCPClient client;
  Connected() {
    EXPECT_TRUE(client.CreateSocket());
    EXPECT_TRUE(client.CreateSocket()) << "an existing socket is kept";
    EXPECT_TRUE(client.ConnectPeer("", "127.0.0.1", peer.port()));
    EXPECT_TRUE(peer.accept());
  }
};

TEST(SocketWrapper, ReceiveBufTellsNothingYetFromDataFromClosedFromFailed) {
  Connected c;
  char buf[64];
  // Nothing waiting: 0, and not a close.
  EXPECT_EQ(c.client.ReceiveBuf(buf, sizeof buf), 0);
  EXPECT_FALSE(c.client.PeerClosed());
  EXPECT_EQ(c.client.ReceiveBuf(buf, 0), 0);
  ASSERT_TRUE(c.peer.write("abc"));
  ASSERT_EQ(c.client.WaitForData(2000), platform::sock::Wait::Ready);
  EXPECT_EQ(c.client.Available(), 3);
  EXPECT_EQ(c.client.ReceiveBuf(buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // The peer's orderly close: 0 again, but now a close.
  c.peer.closeConnection();
  ASSERT_EQ(c.client.WaitForData(2000), platform::sock::Wait::Ready);
  EXPECT_EQ(c.client.ReceiveBuf(buf, sizeof buf), 0);
  EXPECT_TRUE(c.client.PeerClosed());

  // A reset is an error, not a close.
  Connected r;
  ASSERT_TRUE(r.peer.write("x"));
  r.peer.resetConnection();
  ASSERT_EQ(r.client.WaitForData(2000), platform::sock::Wait::Ready);
  int n = 0;
  for (int i = 0; i < 3 && (n = r.client.ReceiveBuf(buf, sizeof buf)) >= 0; ++i) {
  }
  EXPECT_EQ(n, -1);
  EXPECT_FALSE(r.client.PeerClosed());
}

TEST(SocketWrapper, SendResultsOnWouldBlockAndOnAGonePeer) {
  Connected c;
  EXPECT_EQ(c.client.SendBuf("hello", 5), 5);
  EXPECT_EQ(c.peer.read(5), QByteArray("hello"));
  EXPECT_EQ(c.client.SendText("line\r\n"), 6);
  EXPECT_EQ(c.peer.read(6), QByteArray("line\r\n"));
  // The peer stops reading: the buffers fill, then SendText says 0 (would block) and SendBuf
  // says -1, and neither waits.
  const std::string chunk(64 * 1024, 'z');
  int text = 1;
  for (int i = 0; i < 100000 && text > 0; ++i) text = c.client.SendText(chunk);
  EXPECT_EQ(text, 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(c.client.SendBuf(chunk.data(), static_cast<int>(chunk.size())), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "a send that waited would never return";
  EXPECT_FALSE(c.client.SendAll(chunk.data(), static_cast<int>(chunk.size()), 100));

  // A reset peer: -1 from both.
  Connected r;
  r.peer.resetConnection();
  ASSERT_EQ(r.client.WaitForData(2000), platform::sock::Wait::Ready);
  EXPECT_TRUE(waitUntil([&] { return r.client.SendText("x") == -1; }));
  EXPECT_EQ(r.client.SendBuf("x", 1), -1);
  // And a closed socket: -1, never a crash.
  r.client.Close();
  EXPECT_EQ(r.client.SendBuf("x", 1), -1);
  EXPECT_EQ(r.client.SendText("x"), -1);
  char buf[4];
  EXPECT_EQ(r.client.ReceiveBuf(buf, sizeof buf), -1);
  EXPECT_EQ(r.client.Available(), -1);
}

TEST(SocketWrapper, CloseWakesAThreadWaitingWithoutALimit) {
  Connected c;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = static_cast<int>(c.client.WaitForData(-1)); });
  ASSERT_TRUE(testsupport::waitUntilOtherThreadsSleep()) << "the waiter is in its wait";
  c.client.Close();
  waiter.join();  // a Close that did not wake it would leave the test hanging here
  EXPECT_EQ(result, static_cast<int>(platform::sock::Wait::Stopped));
  EXPECT_EQ(c.client.Handle(), -1);
  // The object is reused: a fresh socket after the stop event is reset.
  c.client.ResetStop();
  ASSERT_TRUE(c.client.CreateSocket());
  EXPECT_GE(c.client.Handle(), 0);
  EXPECT_TRUE(c.client.ConnectPeer("", "127.0.0.1", c.peer.port()));
}

}  // namespace

// A lookup that gives up leaves its thread waiting on the name server: those threads are
// bounded, so a dead name server cannot make the program pile up threads.
TEST(NameLookup, ADeadNameServerHoldsAtMostTheBoundOfThreadsAndLookupsWorkAgainAfterIt) {
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  const platform::sock::NameLookup dead = [gate](const std::string&) -> std::uint32_t {
    std::unique_lock held(gate->lock);
    gate->opened.wait(held, [&] { return gate->open; });
    return 0;
  };
  const platform::sock::NameLookup quick = [](const std::string&) -> std::uint32_t {
    return 0x01020304;
  };
  for (int i = 0; i < platform::sock::kMaxNameLookups; ++i) {
    EXPECT_EQ(platform::sock::resolveIpv4("dead.example", -1, 20, dead), 0u);
  }
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::sock::resolveIpv4("host.example", -1, 30'000, quick), 0u)
      << "beyond the bound a lookup fails instead of starting another thread";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10))
      << "it waited for a thread to come free";
  {
    std::lock_guard held(gate->lock);
    gate->open = true;
  }
  gate->opened.notify_all();
  EXPECT_TRUE(waitUntil(
      [&] { return platform::sock::resolveIpv4("host.example", -1, 1000, quick) == 0x01020304; },
      std::chrono::seconds(10)));
}
