// Video peers that misbehave, scripted byte for byte over loopback: a header that trickles in,
// a stream that makes no picture, and a decoder that refuses input while the channel records.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/decoder/t15dec.h"
#include "sim/video/channel_stream.h"
#include "tests/net/net_fixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace nettest;
using testsupport::waitUntil;
using Clock = std::chrono::steady_clock;

QByteArray bytesOf(const std::vector<std::uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

template <std::size_t N>
QByteArray bytesOf(const std::array<std::uint8_t, N>& a) {
  return QByteArray(reinterpret_cast<const char*>(a.data()), static_cast<qsizetype>(N));
}

// Bytes in which no transport-stream packet can be found.
QByteArray garbage(std::size_t n, std::mt19937& random) {
  QByteArray b(static_cast<qsizetype>(n), '\0');
  for (auto& c : b) {
    auto v = static_cast<std::uint8_t>(random());
    c = static_cast<char>(v == 0x47 ? 0x46 : v);
  }
  return b;
}

// A simulator for the client check of reconnect attempts, with the video port of its channel 0
// moved to a scripted peer.
struct PeerRig {
  sim::DvrSim dvr{patternSimConfig(1)};
  ScriptedPeer peer;
  StreamRig rig;
  PeerRig() {
    EXPECT_TRUE(dvr.start());
    ServerSpec s = simServer(dvr, 1);
    s.ports.setPort(settings::TPortSet::TCPVideoServerPortBase, peer.port());
    rig.load({s});
  }
  // Keeps the test thread's events going meanwhile: reconnect attempts are timed there.
  bool acceptLogin() {
    peer.closeConnection();
    return waitUntil([&] { return peer.accept(20ms); }, 6s) && peer.read(188).size() == 188;
  }
  // Sends the header one byte at a time, 300 ms apart, until the client closes; how long the
  // client waited.
  Clock::duration dribbleUntilClosed(const QByteArray& header) {
    const auto from = Clock::now();
    for (int i = 0; i < header.size(); ++i) {
      if (!peer.write(header.mid(i, 1))) break;
      if (peer.clientClosed(300ms)) break;
    }
    return Clock::now() - from;
  }
};

TEST(StreamPeerFaults, AHeaderThatTricklesInEndsTheConnectionAfterFiveSeconds) {
  const sim::ChannelStream stream(0);
  ASSERT_TRUE(stream.valid());
  const QByteArray header = bytesOf(stream.header());
  for (const bool afterPlaying : {false, true}) {
    SCOPED_TRACE(afterPlaying ? "a reconnect attempt" : "a first open");
    PeerRig r;
    ASSERT_TRUE(r.rig.net().OpenPreviewStream(0));
    ASSERT_TRUE(r.acceptLogin());
    if (afterPlaying) {
      sim::ChannelStream s(0);
      std::vector<std::uint8_t> data;
      s.readUntil(std::chrono::milliseconds(500), data);
      ASSERT_TRUE(r.peer.write(header + bytesOf(data)));
      ASSERT_TRUE(waitUntil([&] { return r.rig.panel(0).Playing.load(); }));
      r.peer.closeConnection();
      ASSERT_TRUE(waitUntil([&] { return r.rig.panel(0).link() == TLinkState::Reconnecting; }));
      ASSERT_TRUE(r.acceptLogin()) << "the first attempt";
    } else {
      EXPECT_EQ(r.rig.panel(0).link(), TLinkState::Connecting);
    }
    const auto waited = r.dribbleUntilClosed(header);
    EXPECT_GE(waited, 4500ms);
    EXPECT_LE(waited, 8s) << "the client never gave up on the header";
    if (afterPlaying) {
      // Lost again: the reconnect rounds go on with the next attempt.
      EXPECT_EQ(r.rig.panel(0).link(), TLinkState::Reconnecting);
      EXPECT_TRUE(r.rig.panel(0).PreviewRequested);
      EXPECT_TRUE(r.acceptLogin()) << "the next attempt";
    } else {
      EXPECT_TRUE(waitUntil([&] { return r.rig.panel(0).link() == TLinkState::NoAnswer; }));
      EXPECT_TRUE(waitUntil([&] { return r.rig.idle(0); }));
      EXPECT_EQ(r.rig.net().ReconnectAttempts(), 0u);
    }
    r.rig.net().ClosePreviewStream(0);
    EXPECT_TRUE(r.rig.idle(0));
  }
}

TEST(StreamPeerFaults, AStreamWithoutPicturesSaysSoAndPlaysAgainWhenPicturesCome) {
  sim::ChannelStream stream(0);
  ASSERT_TRUE(stream.valid());
  PeerRig r;
  ASSERT_TRUE(r.rig.net().OpenPreviewStream(0));
  ASSERT_TRUE(r.acceptLogin());
  ASSERT_TRUE(r.peer.write(bytesOf(stream.header())));
  std::mt19937 random(7);
  const auto from = Clock::now();
  // 200 KB/s of bytes that hold no packet, in 20 KB blocks, until the panel says so.
  auto nextWrite = from;
  const bool said = waitUntil(
      [&] {
        if (Clock::now() >= nextWrite) {
          r.peer.write(garbage(20'000, random));
          nextWrite += 100ms;
        }
        return r.rig.panel(0).link() == TLinkState::NoPicture;
      },
      10s);
  ASSERT_TRUE(said) << "still shown as " << static_cast<int>(r.rig.panel(0).link());
  EXPECT_GE(Clock::now() - from, 4500ms);
  EXPECT_STREQ(linkStateText(TLinkState::NoPicture), "解码失败");
  EXPECT_TRUE(r.rig.panel(0).Playing) << "the stream goes on";
  EXPECT_EQ(platform::decoderPortPictures(0), 0u);
  // Real pictures: the panel plays again.
  std::vector<std::uint8_t> data;
  const auto pictureFrom = Clock::now();
  const bool back = waitUntil(
      [&] {
        data.clear();
        stream.readUntil(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pictureFrom),
            data);
        if (!data.empty()) r.peer.write(bytesOf(data));
        return r.rig.panel(0).link() == TLinkState::Playing;
      },
      6s);
  EXPECT_TRUE(back);
  EXPECT_GT(platform::decoderPortPictures(0), 0u);
  r.rig.net().ClosePreviewStream(0);
  EXPECT_TRUE(r.rig.idle(0));
}

// Restores the decoder however the test ends.
struct RefusingDecoder {
  RefusingDecoder() { TTCPDataClient::RefuseInputForTests = true; }
  ~RefusingDecoder() { TTCPDataClient::RefuseInputForTests = false; }
};

TEST(StreamPeerFaults, ADecoderThatRefusesInputNeverHoldsUpTheRecording) {
  sim::ChannelStream stream(0);
  ASSERT_TRUE(stream.valid());
  PeerRig r;
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/0-0.MPG";
  TCaptureChannel& cap = r.rig.capture(0);
  {
    std::lock_guard lock(cap.Lock);
    cap.FileHandle = ::open(file.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
    cap.FileName = file;
  }
  ASSERT_GE(cap.FileHandle, 0);
  ASSERT_TRUE(r.rig.net().OpenRecordStream(0));
  ASSERT_TRUE(r.rig.net().OpenPreviewStream(0)) << "rides on the same connection";
  ASSERT_TRUE(r.acceptLogin());

  QByteArray sent = bytesOf(stream.header());
  std::vector<std::uint8_t> data;
  stream.readUntil(std::chrono::seconds(30), data);
  sent += bytesOf(data);
  const qsizetype half = sent.size() / 2;
  {
    RefusingDecoder refusing;
    const auto from = Clock::now();
    ASSERT_TRUE(r.peer.write(sent.left(half)));
    // While the decoder refuses, the file already holds everything the server sent.
    EXPECT_TRUE(waitUntil(
        [&] { return readWholeFile(file).size() == static_cast<std::size_t>(64 + half); }, 3s));
    EXPECT_LT(Clock::now() - from, 3s);
    EXPECT_TRUE(r.rig.panel(0).Playing);
    waitUntil([] { return false; },
              std::chrono::duration_cast<std::chrono::milliseconds>(3s - (Clock::now() - from)));
  }
  // The decoder takes input again: the live picture comes back (from a key frame on).
  const auto pictures = platform::decoderPortPictures(0);
  ASSERT_TRUE(r.peer.write(sent.mid(half)));
  EXPECT_TRUE(waitUntil([&] { return platform::decoderPortPictures(0) > pictures; }));
  ASSERT_TRUE(waitUntil(
      [&] { return readWholeFile(file).size() == static_cast<std::size_t>(64 + sent.size()); }));
  r.rig.net().CloseRecordStream(0);
  r.rig.net().ClosePreviewStream(0);
  EXPECT_TRUE(r.rig.idle(0));
  // Every byte, in order, after the stored header.
  const std::string bytes = readWholeFile(file);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(64 + sent.size()));
  EXPECT_EQ(bytes.substr(0, 64), sent.left(64).toStdString());
  EXPECT_TRUE(bytes.substr(64) == sent.toStdString());
}

}  // namespace
