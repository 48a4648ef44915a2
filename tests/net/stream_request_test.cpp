/*
 * Checks the 188-byte stream request from both ends. The first three tests build login and
 * key-frame requests and inspect them by raw offset or accessor; the first also passes its bytes
 * to the simulator's parser, so writer and reader must agree on the layout. The last sends two
 * requests and a stop byte through the simulator's incremental reader in pieces that ignore
 * message boundaries.
 */
#include "net/stream_request.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "sim/stream_login.h"

namespace {

TEST(StreamRequest, FieldsSitAtTheirOffsetsAndTheRestIsZero) {
  const TStreamRequest r =
      TStreamRequest::Login("dvr.example", 50000, "10.0.0.7", 12, "用户", "secret");
  const auto b = r.bytes();
  ASSERT_EQ(b.size(), 188u);
  EXPECT_EQ(b[0], 11);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 12), "dvr.example");
  EXPECT_EQ(platform::readI32(b, 52), 50000);
  EXPECT_EQ(b[56], 8);
  EXPECT_EQ(platform::readI32(b, 108), 12);
  EXPECT_EQ(b[112], 0);
  // The name travels as GBK, two bytes per character here, so the length byte is 4; UTF-8 would
  // give 6.
  const std::string user = platform::utf8ToGbk("用户");
  EXPECT_EQ(b[163], user.size());
  EXPECT_EQ(std::string(b.begin() + 164, b.begin() + 164 + 4), user);
  EXPECT_EQ(b[174], 6);
  EXPECT_EQ(b[51], 0);
  EXPECT_EQ(b[107], 0);
  for (int i = 185; i < 188; ++i) EXPECT_EQ(b[i], 0) << i;

  // An independent reader (the simulated server's) reads the same fields back.
  const auto parsed = sim::parseStreamRequest(
      QByteArray(reinterpret_cast<const char*>(r.data()), TStreamRequest::kSize));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->serverAddress, QStringLiteral("dvr.example"));
  EXPECT_EQ(parsed->userName, QStringLiteral("用户"));
  EXPECT_EQ(parsed->password, QStringLiteral("secret"));
  EXPECT_EQ(parsed->channelNo, 12);
}

TEST(StreamRequest, LongTextsAreCutToTheirFields) {
  const TStreamRequest r =
      TStreamRequest::Login(std::string(80, 'a'), 1, "", 0, "elevenchars", "passwordlong");
  EXPECT_EQ(r.serverAddress(), std::string(50, 'a'));
  EXPECT_EQ(r.userName(), "elevenchar");
  EXPECT_EQ(r.password(), "passwordlo");
  // A cut field never spills into the next one.
  EXPECT_EQ(r.basePort(), 1);
  // The user text starts at 164 and holds 10 bytes, so an uncut eleventh would land on this length
  // byte, which counts the 10 password bytes kept, not the 12 given.
  EXPECT_EQ(r.bytes()[174], 10);
}

TEST(StreamRequest, TheKeyFrameRequestCarriesOnlyItsFourFields) {
  const TStreamRequest r = TStreamRequest::KeyFrame("127.0.0.1", "10.0.0.7", 4);
  EXPECT_EQ(r.command(), "IFrame");
  EXPECT_EQ(r.basePort(), 0);
  EXPECT_EQ(r.bytes()[163], 0);
  EXPECT_EQ(r.bytes()[174], 0);
  EXPECT_EQ(r.channelNo(), 4);
}

TEST(SimStreamInput, SplitsRequestsAndStopBytesAcrossReads) {
  const TStreamRequest login = TStreamRequest::Login("127.0.0.1", 50000, "", 2, "", "");
  const TStreamRequest key = TStreamRequest::KeyFrame("127.0.0.1", "", 2);
  QByteArray all(reinterpret_cast<const char*>(login.data()), 188);
  all += QByteArray(reinterpret_cast<const char*>(key.data()), 188);
  all += 'C';
  sim::StreamInput in;
  std::vector<sim::StreamInput::Event> events;
  // The 377 bytes make eight reads: the first request ends inside the fourth, and the last read,
  // 27 bytes, completes the second request and brings the stop byte too.
  for (qsizetype at = 0; at < all.size(); at += 50) {
    for (auto& e : in.feed(all.mid(at, 50))) events.push_back(std::move(e));
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].request.channelNo, 2);
  EXPECT_TRUE(events[0].request.command.isEmpty());
  EXPECT_EQ(events[1].request.command, QStringLiteral("IFrame"));
  EXPECT_EQ(events[2].kind, sim::StreamInput::Event::Stop);
  EXPECT_EQ(in.pending(), 0);
}

}  // namespace
