// The live stream connection over loopback, against the simulated DVR and, where bytes must be
// checked exactly, a scripted peer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "net/stream_work_log.h"
#include "platform/decoder/t15dec.h"
#include "platform/gbk.h"
#include "platform/socket/posix_socket.h"
#include "sim/stream_login.h"
#include "tests/net/net_fixture.h"
#include "tests/support/refusing_port.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace nettest;
using testsupport::waitUntil;

// The pattern source runs at 200,000 bytes a second, about 1,060 packets of 188 bytes, so tests
// that wait for a few packets finish quickly. Tests change single fields of the result before they
// start the simulator.
sim::SimConfig patternSim(int channels) {
  sim::SimConfig c;
  c.channelNames = sim::SimConfig::defaultChannelNames(channels);
  c.video.source = sim::VideoBehaviour::Source::Pattern;
  c.video.patternBytesPerSecond = 200'000;
  return c;
}

// For tests that refill the directory themselves while the simulator is already running; start()
// sets the same two fields on the spec it is given.
ServerSpec serverOf(const sim::DvrSim& dvr, int channels) {
  ServerSpec s;
  s.ports = portsOf(dvr);
  s.channels = channels;
  return s;
}

// A test that has a simulator and a rig on it.
class StreamTest : public ::testing::Test {
 protected:
  // The ports and channel count of the given spec are overwritten here, because the ports are
  // known once the simulator has started. A test therefore passes a spec just for other fields,
  // such as the wrong account in the refusal test.
  void start(sim::SimConfig config, int channels, ServerSpec server = {}) {
    dvr_ = std::make_unique<sim::DvrSim>(std::move(config));
    ASSERT_TRUE(dvr_->start()) << dvr_->error().toStdString();
    rig_ = std::make_unique<StreamRig>();
    server.ports = portsOf(*dvr_);
    server.channels = channels;
    rig_->load({server});
  }
  // The client side goes first. If the simulator went first, its streams would look like a server
  // closing in mid-stream, which the client answers by connecting again.
  void TearDown() override {
    rig_.reset();
    dvr_.reset();
  }
  // Both conditions are needed: the panel's flag says the client believes it plays, and the byte
  // count says stream data reached the decoder. The slot number is also the decoder port number.
  bool playing(int slot) {
    return waitUntil([&] {
      return rig_->panel(slot).Playing && platform::decoderPortStats(slot).bytesTaken > 0;
    });
  }
  // For slots that are released by the connection itself, some time after the cause. After a
  // ClosePreviewStream or CloseRecordStream most tests check idle() directly instead, since the
  // slot is expected to be idle when the call returns.
  bool becomesIdle(int slot) {
    return waitUntil([&] { return rig_->idle(slot); });
  }

  // Declared before rig_, so that even without TearDown the members would be destroyed in the same
  // order: rig first, simulator last.
  std::unique_ptr<sim::DvrSim> dvr_;
  std::unique_ptr<StreamRig> rig_;
};

// Compared as hex text, so that a mismatch prints readable bytes with a space between them.
std::string hex(const QByteArray& b) {
  return b.toHex(' ').toStdString();
}

// A listener whose accept queue is full: further connection attempts go unanswered.
struct UnansweredListener {
  int fd = -1;
  int port = 0;
  // These sockets are kept open until the end, because closing them could free places in the queue
  // and let the tested connect succeed.
  std::vector<int> fillers;
  UnansweredListener() {
    const std::uint32_t lo = platform::sock::parseIpv4("127.0.0.1");
    fd = platform::sock::listenTcp(lo, 0, 0);
    // The listener asks for port 0, so the system picks a free one and it has to be read back.
    port = platform::sock::localPort(fd);
    // The results are ignored on purpose: the first attempts take up the queue, and the later ones
    // may go unanswered themselves. Nothing here ever accepts, so the queue stays full.
    for (int i = 0; i < 4; ++i) {
      const int c = platform::sock::openTcp();
      platform::sock::connectIpv4(c, lo, static_cast<std::uint16_t>(port), 200, -1);
      fillers.push_back(c);
    }
  }
  ~UnansweredListener() {
    for (int c : fillers) platform::sock::closeFd(c);
    platform::sock::closeFd(fd);
  }
};

// A scripted peer is used because the raw 188 bytes are compared, without the simulator's own
// parser in between.
TEST(StreamLogin, TheLoginGoesToBasePlusChannelFieldByField) {
  ScriptedPeer peer;
  StreamRig rig;
  ServerSpec s;
  s.userName = "管理";
  s.password = "pw12345678";
  s.channels = 4;
  const int channel = 3;
  // The client connects to base plus channel, so the base is set below the peer's port. With a
  // peer on port 40003 and channel 3 the base is 40000, and the connection arrives at 40003.
  const int base = peer.port() - channel;
  s.ports = settings::TPortSet();
  // The defaults come first, since setting them afterwards would replace the base port chosen for
  // the peer.
  settings::TArithmetic::SetDefaultPorts(s.ports);
  s.ports.setPort(settings::TPortSet::TCPVideoServerPortBase, base);
  rig.load({s});

  ASSERT_TRUE(rig.net().OpenPreviewStream(channel));
  ASSERT_TRUE(peer.accept());
  const QByteArray got = peer.read(188);
  ASSERT_EQ(got.size(), 188);

  const std::string localIp = settings::TSystemInfo(rig.directory()).LocalIP;
  // The login carries the name in GBK, where these two characters take 4 bytes; in UTF-8 they
  // would take 6, and the length byte would differ too.
  const std::string user = platform::utf8ToGbk("管理");
  // Least significant byte first, whatever the host's byte order: 3 becomes 03 00 00 00.
  auto int32 = [](int v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  auto shortString = [](const std::string& gbk) {
    return QByteArray(1, static_cast<char>(gbk.size())) + QByteArray::fromStdString(gbk);
  };
  struct Field {
    const char* name;
    int offset;
    QByteArray bytes;
  };
  const Field fields[] = {
      {"server address", 0, shortString("127.0.0.1")}, {"base port", 52, int32(base)},
      {"client IP", 56, shortString(localIp)},         {"channel number", 108, int32(channel)},
      {"command (empty)", 112, QByteArray(1, 0)},      {"user name", 163, shortString(user)},
      {"password", 174, shortString("pw12345678")},
  };
  QByteArray expected(188, 0);
  // Each field is compared by itself first, so that a failure names the field. The same bytes are
  // also placed in the zeroed block for the comparison of the whole login.
  for (const Field& f : fields) {
    EXPECT_EQ(hex(got.mid(f.offset, f.bytes.size())), hex(f.bytes)) << f.name;
    expected.replace(f.offset, f.bytes.size(), f.bytes);
  }
  // Everything the login does not set is zero.
  EXPECT_EQ(hex(got), hex(expected));

  // The server goes away without a byte: the slot is released.
  peer.closeConnection();
  EXPECT_TRUE(waitUntil([&] { return rig.idle(channel); }));
  // A close before the first byte ends the preview with one message to the panel. A close in
  // mid-stream is treated differently: there the client connects again and sends no such message.
  EXPECT_EQ(rig.owner().count(msg::kPanelStreamEnded, channel), 1);
}

TEST_F(StreamTest, SlotsFollowTheDirectoryAndAssignedChannels) {
  sim::SimConfig c = patternSim(4);
  start(c, 4);
  // Both directory entries lead to the same simulator. The different address is what tells them
  // apart, both in ServerOfSlot and in the login the simulator receives.
  ServerSpec other = serverOf(*dvr_, 2);
  other.name = "second";
  other.address = "localhost";
  fillDirectory(rig_->directory(), {serverOf(*dvr_, 3), other});
  // Channel 1 of the first server is switched off, which leaves its channels 0 and 2 for slots 0
  // and 1. The second server's two channels take slots 2 and 3, and slot 4 is the first empty one.
  rig_->directory().Channels[1].setEnabled(false);
  rig_->net().LoadAllSlots();
  // Enabled channels in stored order; the rest empty.
  EXPECT_EQ(rig_->net().Slot(0).channelNo(), 0);
  EXPECT_EQ(rig_->net().Slot(1).channelNo(), 2);
  EXPECT_EQ(rig_->net().Slot(2).serverIndex(), 1);
  EXPECT_EQ(rig_->net().ServerOfSlot(2).Address, "localhost");
  EXPECT_EQ(rig_->net().Slot(4).serverIndex(), -1);
  EXPECT_FALSE(rig_->net().OpenPreviewStream(4)) << "an empty slot has no server";
  // One server's channels go to the first slots; the others stay.
  rig_->directory().SelectServer(1);
  // Server 1 has two channels, so slots 0 and 1 are rewritten and the channel count becomes 2.
  // Slot 2 still holds what LoadAllSlots put there.
  rig_->net().LoadServerSlots(1);
  EXPECT_EQ(rig_->net().ChannelCount(), 2);
  EXPECT_EQ(rig_->net().Slot(1).serverIndex(), 1);
  EXPECT_EQ(rig_->net().Slot(1).channelNo(), 1);
  EXPECT_EQ(rig_->net().Slot(2).serverIndex(), 1);
  // A channel picked for a panel; its server is reached by name.
  rig_->net().AssignSlot(1, rig_->directory().Servers[1].Channels[0]);
  // Slot and channel differ here: the stream is opened by slot 1, but it arrives at the simulator
  // as channel 0, which is why the log is read under video/0.
  ASSERT_TRUE(rig_->net().OpenPreviewStream(1));
  ASSERT_TRUE(playing(1));
  EXPECT_EQ(sim::parseStreamRequest(dvr_->log().joined(QStringLiteral("video/0")).left(188))
                ->serverAddress,
            QStringLiteral("localhost"));
}

TEST_F(StreamTest, PreviewPlaysTheChannelItAskedFor) {
  start(patternSim(4), 4);
  ASSERT_TRUE(rig_->net().OpenPreviewStream(2));
  ASSERT_TRUE(playing(2));
  // The simulator read the same login: channel 2 on base + 2, the default (empty) account.
  const QByteArray login = dvr_->log().joined(QStringLiteral("video/2")).left(188);
  const auto parsed = sim::parseStreamRequest(login);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->channelNo, 2);
  EXPECT_EQ(parsed->basePort, sim::portOf(dvr_->ports(), sim::Port::TCPVideoServerPortBase));
  EXPECT_TRUE(parsed->userName.isEmpty());
  EXPECT_EQ(dvr_->counters().loginsAccepted, 1);
  EXPECT_TRUE(rig_->log().waitForEvent(kEventLiveViewStarted));
  EXPECT_TRUE(waitUntil([&] { return rig_->owner().count(msg::kPanelPlaying, 2) == 1; }));
  EXPECT_FALSE(rig_->net().DataClient(2).ReceiverIdle);

  rig_->net().ClosePreviewStream(2);
  // No wait is needed, since the slot is idle once the close returns. The simulator reads the stop
  // request on its own side, so that count has to be waited for.
  EXPECT_TRUE(rig_->idle(2));
  EXPECT_TRUE(waitUntil([&] { return dvr_->counters().stopRequests == 1; }));
  EXPECT_TRUE(rig_->log().waitForEvent(kEventLiveViewStopped));
}

TEST_F(StreamTest, RefusalLogsEvent66AndLeavesTheSlotIdle) {
  sim::SimConfig c = patternSim(2);
  c.accounts = {sim::Account{QStringLiteral("admin"), QStringLiteral("secret")}};
  ServerSpec wrong;
  wrong.userName = "admin";
  wrong.password = "guess";
  start(c, 2, wrong);

  rig_->capture(1).Recording = false;
  ASSERT_TRUE(rig_->net().OpenPreviewStream(1));
  ASSERT_TRUE(rig_->log().waitForEvent(kEventVerificationFailed));
  EXPECT_TRUE(becomesIdle(1));
  EXPECT_EQ(dvr_->counters().loginsRefused, 1);
  EXPECT_EQ(openDecoderPorts(), 0);
  EXPECT_TRUE(waitUntil([&] { return rig_->owner().count(msg::kPanelStreamEnded, 1) == 1; }));
  // waitForEvent has already seen the refusal, so the loop is sure to meet at least one such
  // event. It checks that the event carries the right slot and that no start of live view was
  // logged beside it.
  for (const auto& [code, slot] : rig_->log().events()) {
    if (code == kEventVerificationFailed) {
      EXPECT_EQ(slot, 1);
    }
    EXPECT_NE(code, kEventLiveViewStarted);
  }
}

TEST_F(StreamTest, ADecoderThatCannotOpenEndsTheConnectionWithItsEvent) {
  sim::SimConfig c = patternSim(2);
  c.video.badHeader = true;
  start(c, 2);
  struct Case {
    bool preview;
    int event;
  };
  // Both cases use slot 0 of the same simulator, so the first must be idle again before the second
  // opens it.
  for (const Case& k : {Case{true, kEventLiveViewFailed}, Case{false, kEventRecordingFailed}}) {
    SCOPED_TRACE(k.preview ? "preview" : "recording only");
    const bool opened =
        k.preview ? rig_->net().OpenPreviewStream(0) : rig_->net().OpenRecordStream(0);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(rig_->log().waitForEvent(k.event));
    EXPECT_TRUE(becomesIdle(0));
    EXPECT_FALSE(rig_->capture(0).HeaderValid) << "a header no decoder took is not kept";
  }
  EXPECT_EQ(openDecoderPorts(), 0);
}

TEST_F(StreamTest, AStreamInAVideoCodecWeDoNotHaveSaysSoAndIsNotOpenedAgain) {
  sim::SimConfig c = patternSim(1);
  c.video.unknownCodec = true;
  start(c, 1);
  ASSERT_TRUE(rig_->net().OpenPreviewStream(0));
  ASSERT_TRUE(waitUntil([&] { return rig_->panel(0).link() == TLinkState::UnsupportedCodec; }));
  EXPECT_STREQ(linkStateText(TLinkState::UnsupportedCodec), "不支持的编码");
  EXPECT_TRUE(becomesIdle(0));
  // The condition is never true, so this simply lets 2.5 seconds pass and its result is not used.
  // An attempt to open the stream again would show up as a second connection.
  waitUntil([] { return false; }, 2500ms);
  EXPECT_EQ(dvr_->counters().videoConnections, 1) << "no attempt to open it again";
  EXPECT_EQ(openDecoderPorts(), 0);
}

TEST_F(StreamTest, BlocksOfASlotAtOrAboveTheChannelCountAreDropped) {
  start(patternSim(6), 6);
  ASSERT_TRUE(rig_->net().OpenPreviewStream(5));
  ASSERT_TRUE(playing(5));
  // The directory shrinks to two channels while slot 5 still streams.
  ServerSpec two = serverOf(*dvr_, 2);
  fillDirectory(rig_->directory(), {two});
  rig_->net().LoadAllSlots();
  ASSERT_EQ(rig_->net().ChannelCount(), 2);
  // A block that was already being handed on may still arrive; then nothing more may.
  ASSERT_TRUE(testsupport::waitUntilSteady(
      [] { return static_cast<long long>(platform::decoderPortStats(5).bytesTaken); }, 100ms));
  const auto taken = platform::decoderPortStats(5).bytesTaken;
  // Despite its name this is the number of open video sessions, not a byte count. One session
  // means that dropping the blocks did not end the connection.
  const auto received = dvr_->counters().videoSessionsOpen.load();
  // At 200,000 bytes a second about 60,000 bytes arrive in this time, so a block that was not
  // dropped would change the count.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(platform::decoderPortStats(5).bytesTaken, taken);
  EXPECT_EQ(received, 1) << "the connection itself stays until it is closed";
  // Closing has to work for a slot beyond the channel count too, or its connection would stay open
  // after the directory shrinks.
  rig_->net().ClosePreviewStream(5);
  EXPECT_TRUE(becomesIdle(5));
}

TEST_F(StreamTest, AServerClosingMidStreamIsOpenedAgainOnTheSameSlot) {
  sim::SimConfig c = patternSim(2);
  // The 64-byte header and 40 packets make 7,584 bytes. At 400,000 bytes a second the server
  // closes after about 20 ms, well after the header, so this counts as a stream that broke off.
  c.video.closeAfterBytes = 64 + 188 * 40;
  c.video.patternBytesPerSecond = 400'000;
  start(c, 2);
  ASSERT_TRUE(rig_->net().OpenPreviewStream(1));
  // Every stream the server closes is followed by a new connection that plays.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // The open above makes the first login, so round 1 waits for the second login and round 2 for
    // the third.
    ASSERT_TRUE(waitUntil([&] { return dvr_->counters().loginsAccepted == round + 1; }, 8s));
  }
  EXPECT_TRUE(rig_->panel(1).PreviewRequested) << "the preview stays wanted throughout";
  // The panel is not told that its stream ended, because to the user the preview goes on.
  EXPECT_EQ(rig_->owner().count(msg::kPanelStreamEnded, 1), 0);
  rig_->net().ClosePreviewStream(1);
  EXPECT_TRUE(rig_->idle(1));
  EXPECT_EQ(openDecoderPorts(), 0);
}

TEST_F(StreamTest, ClosingWhileTheReceiveThreadWaitsReturnsAtOnce) {
  sim::SimConfig c = patternSim(1);
  c.video.silentAfterHeader = true;
  start(c, 1);
  ASSERT_TRUE(rig_->net().OpenPreviewStream(0));
  // The header has to be through first; before that the thread could be waiting for the login's
  // answer rather than for stream data.
  ASSERT_TRUE(waitUntil([&] { return rig_->net().DataClient(0).HeaderDone.load(); }));
  ASSERT_TRUE(testsupport::waitUntilOtherThreadsSleep()) << "the receive thread is in its wait";
  const auto t0 = std::chrono::steady_clock::now();
  rig_->net().ClosePreviewStream(0);
  const auto took = std::chrono::steady_clock::now() - t0;
  // Not a speed figure: a close that waited for data would never return.
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(rig_->idle(0));
  EXPECT_TRUE(waitUntil([&] { return dvr_->counters().stopRequests == 1; }));
}

TEST_F(StreamTest, TheKeyFrameRequestGoesOnTheOpenConnection) {
  start(patternSim(3), 3);
  EXPECT_FALSE(rig_->net().RequestKeyFrame(1)) << "no connection yet";
  ASSERT_TRUE(rig_->net().OpenPreviewStream(1));
  ASSERT_TRUE(playing(1));
  ASSERT_TRUE(rig_->net().RequestKeyFrame(1));
  ASSERT_TRUE(waitUntil([&] { return dvr_->counters().keyFrameRequests == 1; }));
  const QByteArray sent = dvr_->log().joined(QStringLiteral("video/1"));
  // The login and the key frame request are 188 bytes each, 376 in all, and both are on the one
  // connection.
  ASSERT_EQ(sent.size(), 2 * 188);
  const std::string localIp = settings::TSystemInfo(rig_->directory()).LocalIP;
  // The request has the login's layout with the command filled in: length 9 and the server address
  // at 0, the client address at 56, channel 1 at 108, and length 6 with "IFrame" at 112. The base
  // port at 52 and the account fields stay zero, unlike in the login.
  QByteArray expected(188, 0);
  expected[0] = 9;
  expected.replace(1, 9, "127.0.0.1");
  expected[56] = static_cast<char>(localIp.size());
  expected.replace(57, static_cast<qsizetype>(localIp.size()), QByteArray::fromStdString(localIp));
  expected[108] = 1;
  expected[112] = 6;
  expected.replace(113, 6, "IFrame");
  EXPECT_EQ(hex(sent.mid(188)), hex(expected));
  EXPECT_EQ(dvr_->counters().videoConnections, 1);
}

// Opens and reads the file from the start on each call, so it can be polled while the recording is
// still being written. A file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(StreamTest, ARecordingOnlyStreamWritesTheHeaderThenEverythingReceived) {
  start(patternSim(2), 2);
  QTemporaryDir dir;
  const std::filesystem::path file = dir.path().toStdString() + "/0-0.MPG";
  TCaptureChannel& cap = rig_->capture(1);
  {
    // The handle and the name are set together under the channel's lock, and before the stream is
    // opened, so the file is ready when the first bytes arrive.
    std::lock_guard lock(cap.Lock);
    cap.FileHandle = ::open(file.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
    cap.FileName = file.string();
  }
  ASSERT_GE(cap.FileHandle, 0);
  ASSERT_TRUE(rig_->net().OpenRecordStream(1));
  ASSERT_TRUE(rig_->log().waitForEvent(kEventRecordingStarted));
  // More than 1,068 bytes: the stored header, the stream's own header and five packets.
  ASSERT_TRUE(waitUntil([&] { return readFile(file).size() > 64 * 2 + 188 * 5; }));
  rig_->net().CloseRecordStream(1);
  EXPECT_TRUE(rig_->idle(1));
  EXPECT_TRUE(rig_->log().waitForEvent(kEventRecordingStopped));
  // The test opened the file, but closing the recording gives up the handle and clears the name,
  // so the test must not close it again.
  EXPECT_EQ(cap.FileHandle, -1);
  EXPECT_TRUE(cap.FileName.empty());

  const std::string bytes = readFile(file);
  const std::string header(reinterpret_cast<const char*>(cap.Header.data()), 64);
  ASSERT_TRUE(cap.HeaderValid);
  EXPECT_EQ(bytes.substr(0, 4), "KSTV");
  // The stored header, then the stream as received, which starts with the server's header.
  EXPECT_EQ(bytes.substr(0, 64), header);
  EXPECT_EQ(bytes.substr(64, 64), header);
  EXPECT_EQ((bytes.size() - 128) % 188, 0u) << "whole packets, nothing lost or added";
  EXPECT_EQ(static_cast<unsigned char>(bytes[128]), 0x47);
  EXPECT_TRUE(waitUntil([&] { return rig_->owner().count(msg::kPanelRecordMarkShown, 1) == 1; }));
}

TEST_F(StreamTest, RecordingBesidePreviewRidesOnTheSameConnection) {
  start(patternSim(2), 2);
  ASSERT_TRUE(rig_->net().OpenPreviewStream(0));
  ASSERT_TRUE(playing(0));
  QTemporaryDir dir;
  const std::filesystem::path file = dir.path().toStdString() + "/rec.MPG";
  TCaptureChannel& cap = rig_->capture(0);
  ASSERT_TRUE(cap.HeaderValid);
  {
    // What the recorder does when the panel already shows live video.
    std::lock_guard lock(cap.Lock);
    cap.FileHandle = ::open(file.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(cap.FileHandle, cap.Header.data(), 64), 64);
    // Set last and under the lock, after the stored header is in the file; otherwise stream data
    // could get in front of the header.
    cap.Recording = true;
  }
  ASSERT_TRUE(waitUntil([&] { return cap.Started.load(); }));
  ASSERT_TRUE(waitUntil([&] { return readFile(file).size() > 128 + 188 * 3; }));
  // Closing the preview keeps the connection and the file.
  rig_->net().ClosePreviewStream(0);
  // The recording still needs the connection. It is released when the recording closes as well,
  // which the idle check further down shows.
  EXPECT_TRUE(rig_->net().DataClient(0).Connected);
  const auto before = readFile(file).size();
  EXPECT_TRUE(waitUntil([&] { return readFile(file).size() > before; }));
  rig_->net().CloseRecordStream(0);
  EXPECT_TRUE(rig_->idle(0));
  EXPECT_EQ(dvr_->counters().videoConnections, 1);
  const std::string bytes = readFile(file);
  const std::string header(reinterpret_cast<const char*>(cap.Header.data()), 64);
  EXPECT_EQ(bytes.substr(0, 64), header);
  // The second header is expected here too, although the connection was already past its opening
  // header when the recording began. Both kinds of recording thus have the same layout, with
  // packets from byte 128.
  EXPECT_EQ(bytes.substr(64, 64), header);
  EXPECT_EQ(static_cast<unsigned char>(bytes[128]), 0x47);
}

TEST_F(StreamTest, AnOpenOfAConnectionAlreadyStreamingKeepsItStreaming) {
  start(patternSim(2), 2);
  QTemporaryDir dir;
  struct Case {
    const char* name;
    std::function<bool(TNetClient&)> openAgain;
  };
  const Case cases[] = {
      {"the preview again", [](TNetClient& n) { return n.OpenPreviewStream(0); }},
      {"a recording beside the preview", [](TNetClient& n) { return n.OpenRecordStream(0); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(rig_->net().OpenPreviewStream(0));
    ASSERT_TRUE(playing(0));
    // Taken anew for each case, because the simulator's count runs on: the second case starts with
    // a connection of its own.
    const int connections = dvr_->counters().videoConnections;
    EXPECT_TRUE(k.openAgain(rig_->net()));
    // Still received: bytes keep reaching the decoder over the same connection.
    for (int round = 0; round < 3; ++round) {
      const auto before = platform::decoderPortStats(0).bytesTaken;
      EXPECT_TRUE(waitUntil([&] { return platform::decoderPortStats(0).bytesTaken > before; },
                            std::chrono::milliseconds(1500)))
          << round;
    }
    TTCPDataClient& client = rig_->net().DataClient(0);
    EXPECT_TRUE(client.Connected);
    EXPECT_FALSE(client.ReceiverIdle);
    EXPECT_FALSE(client.Reconnecting);
    EXPECT_EQ(dvr_->counters().videoConnections, connections);
    // The second case leaves a recording and a preview on the connection, and the slot becomes
    // idle once neither is wanted.
    rig_->net().CloseRecordStream(0);
    rig_->net().ClosePreviewStream(0);
    ASSERT_TRUE(becomesIdle(0));
  }
}

TEST(StreamConnect, AnUnreachableServerClearsThePreviewWithoutAWorkLogLine) {
  // Channel 0 is opened, so the base port is the very port that refuses. The object is kept to the
  // end of the test.
  const testsupport::RefusingPort nobody;
  const int port = nobody.port();
  StreamRig rig;
  ServerSpec s;
  settings::TArithmetic::SetDefaultPorts(s.ports);
  s.ports.setPort(settings::TPortSet::TCPVideoServerPortBase, port);
  rig.load({s});
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  EXPECT_TRUE(waitUntil([&] { return rig.idle(0); }));
  EXPECT_TRUE(waitUntil([&] { return rig.owner().count(msg::kPanelStreamEnded, 0) == 1; }));
  EXPECT_TRUE(rig.log().events().empty());
}

TEST(StreamConnect, AConnectThatGetsNoAnswerGivesUpAfterFiveSeconds) {
  UnansweredListener silent;
  const int port = silent.port;
  StreamRig rig;
  ServerSpec s;
  settings::TArithmetic::SetDefaultPorts(s.ports);
  s.ports.setPort(settings::TPortSet::TCPVideoServerPortBase, port);
  rig.load({s});
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  EXPECT_TRUE(waitUntil([&] { return rig.idle(0); }, 15s));
  // The lower bound shows that the connect really waited: a refused connection would also leave
  // the slot idle, but at once. It lies a second under the limit to allow for timing.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 4s) << "the peer never answered";
}

TEST(StreamConnect, ClosingAnOpenStillConnectingReportsNoFailure) {
  // The open stays connecting until it is closed.
  UnansweredListener silent;
  const int port = silent.port;
  StreamRig rig;
  ServerSpec s;
  s.channels = 2;
  settings::TArithmetic::SetDefaultPorts(s.ports);
  s.ports.setPort(settings::TPortSet::TCPVideoServerPortBase, port);
  rig.load({s});
  // Capturing starts before the open, because the line about connecting is written as part of it,
  // and stops after the slot is idle, so a late failure message would be caught.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rig.net().OpenPreviewStream(0));
  ASSERT_TRUE(waitUntil([&] { return rig.net().DataClient(0).Connecting.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well into the connect
  rig.net().ClosePreviewStream(0);
  EXPECT_TRUE(waitUntil([&] { return rig.idle(0); }));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.panel(0).link(), TLinkState::Idle);
  EXPECT_EQ(said.find(linkStateText(TLinkState::NoAnswer)), std::string::npos) << said;
  // The first line already names the stream's address.
  EXPECT_NE(said.find(":" + std::to_string(port) + "): " + linkStateText(TLinkState::Connecting)),
            std::string::npos)
      << said;
}

TEST_F(StreamTest, FortyNineSlotsOpenedAndClosedTwentyTimesLeaveNothingBehind) {
  sim::SimConfig c = patternSim(49);
  c.video.patternBytesPerSecond = 50'000;
  start(c, 49);
  // Let the simulator's and the work log's threads settle first.
  std::this_thread::sleep_for(100ms);
  // Both baselines are taken with the simulator and the rig running but before the first open, so
  // what is left over at the end can be compared exactly.
  const int threads = threadCount();
  const int descriptors = descriptorCount();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 49; ++i) ASSERT_TRUE(rig_->net().OpenPreviewStream(i));
    // All 49 panels must play at the same moment, so each round really holds 49 connections and
    // decoders open together.
    ASSERT_TRUE(waitUntil(
        [&] {
          for (int i = 0; i < 49; ++i) {
            if (!rig_->panel(i).Playing) return false;
          }
          return true;
        },
        20s));
    for (int i = 0; i < 49; ++i) rig_->net().ClosePreviewStream(i);
    // Checked without waiting, since the next round opens the same slots straight away.
    for (int i = 0; i < 49; ++i) ASSERT_TRUE(rig_->idle(i)) << i;
  }
  EXPECT_EQ(openDecoderPorts(), 0);
  EXPECT_TRUE(waitUntil([&] { return threadCount() == threads; })) << threadCount();
  EXPECT_TRUE(waitUntil([&] {
    return descriptorCount() == descriptors && dvr_->counters().videoSessionsOpen == 0;
  })) << descriptorCount()
      << " vs " << descriptors;
  // 980 connections, one for each open: none was dropped and made again along the way.
  EXPECT_EQ(dvr_->counters().videoConnections, 49 * 20);
}

}  // namespace
