// The name-server address refresh against the simulated name server and a scripted one.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "net/auto_get_remoter_host.h"
#include "platform/socket/posix_socket.h"
#include "platform/store.h"
#include "settings/arithmetic.h"
#include "settings/system_other_set.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace nettest;
using testsupport::waitUntil;

// Each test gets a directory of two servers and a net client built on it, but no running refresh.
// The test starts that itself through startRefresh, after it has set the switch and, where needed,
// the name server's address.
class AddressRefreshTest : public ::testing::Test {
 protected:
  // The directory is filled before the system info and the net client are built, because both take
  // a reference to it. The account "ns"/"nspw" is the one the tests configure in the simulator and
  // expect to see again in the requests.
  void SetUp() override {
    arithmetic_ = std::make_unique<settings::TArithmetic>();
    arithmetic_->LogonServer.setUserName("ns");
    arithmetic_->LogonServer.setPassword("nspw");
    other_ = std::make_unique<settings::TSystemOtherSet>();
    directory_ = std::make_unique<settings::TNetClientSet>();
    ServerSpec a;
    a.name = "DVR-A";
    a.address = "127.0.0.1";
    ServerSpec b;
    b.name = "DVR-B";
    b.address = "192.168.7.7";
    fillDirectory(*directory_, {a, b});
    info_ = std::make_unique<settings::TSystemInfo>(*directory_);
    net_ = std::make_unique<TNetClient>(*directory_, *info_);
  }
  // Writes the switch straight into the record's bytes, so a test can flip it while the refresh is
  // already running.
  void setSubControl(bool on) {
    other_->Data.bytes()[settings::TOtherSetRecord::kActAsSubControl] = on ? 1 : 0;
  }
  // The port and the three pauses are overwritten here, so values a caller passes for them are
  // lost. Other options, such as Lookup and LookupLimitMs, go through unchanged.
  void startRefresh(int nameServerPort, TAutoGetRemoterHost::Options o = {}) {
    o.NameServerPort = static_cast<std::uint16_t>(nameServerPort);
    o.FirstPauseMs = 20;
    o.ServerPauseMs = 5;
    o.RoundPauseMs = 50;
    refresh_ =
        std::make_unique<TAutoGetRemoterHost>(*directory_, *other_, *arithmetic_, net_.get(), o);
    // The receiver is started first, so it is there before the first request can bring a reply.
    refresh_->StartReceiveThread();
    refresh_->StartRequestThread();
  }
  // The refresh works with the net client and the directory, so it goes first. Tests that have
  // already reset it lose nothing, since resetting an empty pointer does nothing.
  void TearDown() override {
    refresh_.reset();
    net_.reset();
  }

  // Declared first and so destroyed last: the data root outlives all the settings objects below
  // it.
  testsupport::ScopedDataRoot root_;
  std::unique_ptr<settings::TArithmetic> arithmetic_;
  std::unique_ptr<settings::TSystemOtherSet> other_;
  std::unique_ptr<settings::TNetClientSet> directory_;
  std::unique_ptr<settings::TSystemInfo> info_;
  std::unique_ptr<TNetClient> net_;
  std::unique_ptr<TAutoGetRemoterHost> refresh_;
};

TEST_F(AddressRefreshTest, NothingIsSentUntilTheSubControlSwitchIsOn) {
  sim::SimConfig config;
  config.nameServerUser = QStringLiteral("ns");
  config.nameServerPassword = QStringLiteral("nspw");
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  setSubControl(false);
  startRefresh(dvr.nameServerPort());
  // Several rounds pass with the switch off.
  waitUntil([] { return false; }, 400ms);
  EXPECT_EQ(refresh_->RequestsSent(), 0u);
  EXPECT_EQ(dvr.counters().nameRequests, 0);
  // The switch is read anew every round.
  setSubControl(true);
  // One round sends one request for each of the two servers, so two requests cover both names.
  ASSERT_TRUE(waitUntil([&] { return dvr.counters().nameRequests >= 2; }));
  const QByteArray sent = dvr.log().joined(QStringLiteral("names"));
  // A request is 60 characters: name padded to 20, user to 10, password to 10, address to 20. Two
  // of them make the 120 compared here, and the cut leaves out what later rounds have added to the
  // log.
  EXPECT_EQ(sent.left(120),
            QByteArray("DVR-A               ns        nspw      127.0.0.1           "
                       "DVR-B               ns        nspw      192.168.7.7         "));
}

TEST_F(AddressRefreshTest, AReplyChangesOnlyTheMatchingServerAndOnlyInMemory) {
  sim::SimConfig config;
  config.nameServerUser = QStringLiteral("ns");
  config.nameServerPassword = QStringLiteral("nspw");
  // Only DVR-B has an entry in the simulated name server, so DVR-A must keep the address it was
  // loaded with.
  config.nameTable.insert(QStringLiteral("DVR-B"), QStringLiteral("10.20.30.40"));
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  setSubControl(true);
  startRefresh(dvr.nameServerPort());
  ASSERT_TRUE(waitUntil([&] { return directory_->Servers[1].Address == "10.20.30.40"; }));
  // The address is held in the server entry and in the group record, and a reply has to change
  // both.
  EXPECT_EQ(directory_->Groups[1].address(), "10.20.30.40");
  EXPECT_EQ(directory_->Servers[0].Address, "127.0.0.1");
  EXPECT_EQ(directory_->Groups[0].address(), "127.0.0.1");
  // The slots of that server connect to the new address from now on.
  EXPECT_EQ(net_->ServerOfSlot(1).Address, "10.20.30.40");
  EXPECT_EQ(net_->ServerOfSlot(0).Address, "127.0.0.1");
  // A size of zero or less means that no group record is stored under the key.
  EXPECT_LE(settings::TArithmetic::RegDataSize(platform::kLocalMachine, settings::kClientKey,
                                               settings::kGroupInfoValue),
            0)
      << "the store is not written";
}

// Two UDP sockets on the same loopback address play the name server and a stranger. Only the port
// differs, so the sender's port has to be part of the check.
TEST_F(AddressRefreshTest, UnknownNamesAndStrangersChangeNothing) {
  const std::uint32_t lo = platform::sock::parseIpv4("127.0.0.1");
  const int nameServer = platform::sock::openUdp();
  ASSERT_TRUE(platform::sock::bindIpv4(nameServer, lo, 0));
  const int stranger = platform::sock::openUdp();
  ASSERT_TRUE(platform::sock::bindIpv4(stranger, lo, 0));
  setSubControl(true);
  startRefresh(platform::sock::localPort(nameServer));

  char request[128];
  std::uint32_t from = 0;
  std::uint16_t clientPort = 0;
  // The request thread takes each round's data from this (the UI) thread: keep it running.
  long got = 0;
  // The first request also tells the test the refresh's own port, which the replies below are sent
  // to.
  ASSERT_TRUE(waitUntil([&] {
    got = platform::sock::recvFrom(nameServer, request, sizeof request, from, clientPort);
    return got > 0;
  }));
  // One datagram carries one server: 20 + 10 + 10 + 20 characters.
  ASSERT_EQ(got, 60);

  // A failed ASSERT inside the lambda only leaves the lambda, not the test.
  const auto reply = [&](int socket, const std::string& text) {
    ASSERT_GT(platform::sock::sendTo(socket, text.data(), text.size(), lo, clientPort), 0);
  };
  reply(nameServer, "DVR-Z               10.0.0.1");  // no server of that name
  reply(stranger, "DVR-A               10.6.6.6");    // not from the name server
  reply(nameServer, "                    10.0.0.2");  // no name at all
  // The valid reply is sent last. Once its address shows up, the three before it have had their
  // turn, so the checks below need no extra wait.
  reply(nameServer, "DVR-A               10.0.0.3");
  ASSERT_TRUE(waitUntil([&] { return directory_->Servers[0].Address == "10.0.0.3"; }));
  // The two are DVR-Z and DVR-A. The stranger's datagram and the one with a blank name are not
  // counted.
  EXPECT_EQ(refresh_->RepliesApplied(), 2u) << "the unknown name was read and matched nothing";
  EXPECT_EQ(directory_->Servers[1].Address, "192.168.7.7");
  refresh_.reset();
  platform::sock::closeFd(nameServer);
  platform::sock::closeFd(stranger);
}

// The 100 ms wait outlasts the 20 ms first pause, so the release meets threads that are already at
// work and not ones just starting.
TEST_F(AddressRefreshTest, ReleaseEndsBothThreadsAtOnce) {
  setSubControl(true);
  startRefresh(9);  // nobody answers
  waitUntil([] { return false; }, 100ms);
  const auto t0 = std::chrono::steady_clock::now();
  refresh_.reset();
  // Well below the pause after a round, which a release that waited would take.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
}

// The name server is given by name and the name server of the system never answers.
TEST_F(AddressRefreshTest, AHangingNameLookupNeitherBlocksTheRoundsNorTheRelease) {
  // State shared between the test and the lookups that hang. The counter is atomic because it is
  // raised before the lock is taken.
  struct Hang {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> lookups{0};
  };
  // Shared ownership, because a lookup may still be blocked after the refresh and even the test
  // body are gone. The copy captured by the lambda keeps the mutex and the condition alive for it.
  auto hang = std::make_shared<Hang>();
  arithmetic_->LogonServer.setAddress("names.invalid");
  setSubControl(true);
  TAutoGetRemoterHost::Options o;
  o.LookupLimitMs = 300;
  // Blocks until the test sets the flag, and returns 0 as its address only then.
  o.Lookup = [hang](const std::string&) -> std::uint32_t {
    ++hang->lookups;
    std::unique_lock lock(hang->lock);
    hang->released.wait(lock, [&] { return hang->release; });
    return 0;
  };
  startRefresh(9, o);
  // Each round gives up on the lookup after its limit and starts the next one.
  EXPECT_TRUE(waitUntil([&] { return hang->lookups >= 2; }, 5s));
  const auto t0 = std::chrono::steady_clock::now();
  refresh_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "shut-down waited for the lookup";
  {
    // The flag is set under the lock the waiters use, so none of them can miss the change between
    // testing it and going to sleep.
    std::lock_guard lock(hang->lock);
    hang->release = true;
  }
  hang->released.notify_all();
}

}  // namespace
