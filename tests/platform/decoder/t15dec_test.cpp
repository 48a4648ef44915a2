// The T15_* calls fed with the simulator's streams, the way the live stream connection feeds
// them: any block size, several ports, and stops and closes while data is still arriving.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QImage>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "platform/decoder/decoder_port.h"
#include "platform/decoder/stream_header.h"
#include "platform/decoder/t15dec.h"
#include "sim/video/test_picture.h"
#include "tests/platform/decoder/decoder_test_support.h"

namespace {

using decodertest::completePictures;
using decodertest::feed;
using decodertest::liveStream;
using decodertest::waitIdle;
using namespace std::chrono_literals;
using platform::VideoTarget;

std::shared_ptr<VideoTarget> targetOf(int w, int h) {
  auto t = VideoTarget::create();
  t->setDisplaySize(QSize(w, h));
  return t;
}

// Mean absolute difference of two pictures of one size, over all colour components.
double meanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 1e9;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      sum += std::abs(qRed(ra[x]) - qRed(rb[x])) + std::abs(qGreen(ra[x]) - qGreen(rb[x])) +
             std::abs(qBlue(ra[x]) - qBlue(rb[x]));
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

class T15Test : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int p = 0; p < T15_PORT_COUNT; ++p) T15_CloseStream(p);
  }
  bool open(int port, const decodertest::Stream& s) {
    return T15_OpenStream(port, s.header.data(), 64, 2);
  }
};

TEST_F(T15Test, EveryPictureArrivesWhateverTheBlockSize) {
  // The stream as the server sends it: header first, then two seconds and a frame. A picture
  // whose PES packet carries its length comes out as soon as it is complete; without lengths
  // the last picture ends only when the next one starts, so one fewer comes out.
  const auto stream = liveStream(4, sim::VideoFormat::cif(), 2s);
  decodertest::Stream legacy = stream;
  legacy.ts = decodertest::withoutVideoPesLengths(stream.ts);
  ASSERT_EQ(completePictures(stream.ts).complete, stream.frames);
  ASSERT_EQ(completePictures(legacy.ts).complete, stream.frames - 1);
  for (const decodertest::Stream* s : {&stream, static_cast<const decodertest::Stream*>(&legacy)}) {
    const auto bytes = s->whole();
    const auto expected = static_cast<std::uint64_t>(completePictures(s->ts).complete);
    for (std::size_t block : {1, 100, 188, 4096, 65536, 102400}) {
      auto target = targetOf(200, 150);
      ASSERT_TRUE(open(0, *s));
      T15_SetPicQuality(0, 1);
      ASSERT_TRUE(T15_Play(0, target.get()));
      ASSERT_TRUE(feed(0, bytes, block)) << block;
      ASSERT_TRUE(waitIdle(0)) << block;
      const auto stats = platform::decoderPortStats(0);
      EXPECT_EQ(stats.picturesDecoded, expected) << block;
      EXPECT_EQ(stats.picturesDamaged, 0u) << block;
      EXPECT_EQ(target->picturesReceived(), expected) << block;
      EXPECT_EQ(target->picture().size(), QSize(200, 150)) << block;
      EXPECT_EQ(stats.pictureWidth, 352);
      EXPECT_EQ(stats.headersSkipped, 1u);
      EXPECT_TRUE(T15_CloseStream(0));
    }
  }
}

TEST_F(T15Test, DecodedPictureIsTheChannelsTestPicture) {
  const auto h265 = sim::VideoCodec::H265;
  for (const auto& format : {sim::VideoFormat::cif(), sim::VideoFormat::d1(sim::VideoProfile::Main),
                             sim::VideoFormat::hd720(), sim::VideoFormat::cif().withCodec(h265),
                             sim::VideoFormat::hd720().withCodec(h265)}) {
    // One frame past the first, so that the first picture (frame 0) is complete.
    const auto stream = liveStream(12, format, 40ms);
    auto target = targetOf(format.width, format.height);
    ASSERT_TRUE(open(1, stream));
    ASSERT_TRUE(T15_Play(1, target.get()));
    ASSERT_TRUE(feed(1, stream.whole(), 8192));
    ASSERT_TRUE(waitIdle(1));
    const auto count = completePictures(stream.ts);
    ASSERT_EQ(target->picturesReceived(), static_cast<std::uint64_t>(count.complete))
        << format.name();
    const int frame = static_cast<int>(count.complete) - 1;
    const QImage shown = target->picture();
    const QImage own = sim::drawTestPicture(12, frame, 50, format.width, format.height);
    const QImage other = sim::drawTestPicture(13, frame, 50, format.width, format.height);
    EXPECT_LT(meanDifference(shown, own), 6.0) << format.name();
    EXPECT_GT(meanDifference(shown, other), 3 * meanDifference(shown, own)) << format.name();
    T15_CloseStream(1);
  }
}

TEST_F(T15Test, RepeatedHeadersAreSkipped) {
  // A recording file: the header twice; then a reconnect that repeats it between packets, cut
  // across two blocks by the block size.
  const auto stream = liveStream(5, sim::VideoFormat::cif(), 2s);
  std::vector<std::uint8_t> bytes = stream.header;
  bytes.insert(bytes.end(), stream.header.begin(), stream.header.end());
  const std::size_t middle = stream.ts.size() / 188 / 2 * 188;
  bytes.insert(bytes.end(), stream.ts.begin(), stream.ts.begin() + static_cast<long>(middle));
  bytes.insert(bytes.end(), stream.header.begin(), stream.header.end());
  bytes.insert(bytes.end(), stream.ts.begin() + static_cast<long>(middle), stream.ts.end());
  auto target = targetOf(176, 144);
  ASSERT_TRUE(open(2, stream));
  ASSERT_TRUE(T15_Play(2, target.get()));
  ASSERT_TRUE(feed(2, bytes, 1000));
  ASSERT_TRUE(waitIdle(2));
  const auto stats = platform::decoderPortStats(2);
  EXPECT_EQ(stats.headersSkipped, 3u);
  EXPECT_EQ(stats.bytesSkipped, 0u);
  EXPECT_EQ(stats.picturesDamaged, 0u);
  EXPECT_EQ(target->picturesReceived(),
            static_cast<std::uint64_t>(completePictures(stream.ts).complete));
}

TEST_F(T15Test, BrokenInputNeverCrashesOrHangs) {
  const auto stream = liveStream(6, sim::VideoFormat::cif(), 2s);
  std::mt19937 rng(7);
  std::vector<std::uint8_t> noise(600'000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> syncBytes(300'000, 0x47);
  std::vector<std::uint8_t> cutMidPacket(
      stream.ts.begin(), stream.ts.begin() + static_cast<long>(stream.ts.size() / 2 + 77));
  std::vector<std::uint8_t> flipped = stream.ts;
  for (std::size_t i = 0; i < flipped.size(); i += 997)
    flipped[i] ^= static_cast<std::uint8_t>(rng() | 1);
  std::vector<std::uint8_t> headerPieces;
  for (int i = 0; i < 5000; ++i)
    headerPieces.insert(headerPieces.end(), stream.header.begin(),
                        stream.header.begin() + 1 + i % 63);
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* data;
  };
  for (const Case c : {Case{"noise", &noise}, Case{"sync bytes", &syncBytes},
                       Case{"cut in the middle of a packet", &cutMidPacket},
                       Case{"flipped bits", &flipped}, Case{"header pieces", &headerPieces}}) {
    auto target = targetOf(100, 80);
    ASSERT_TRUE(open(3, stream));
    ASSERT_TRUE(T15_Play(3, target.get()));
    ASSERT_TRUE(feed(3, *c.data, 4096)) << c.name;
    ASSERT_TRUE(waitIdle(3)) << c.name;
    // Whatever came before, a good stream that follows is shown again from its key frame.
    const auto before = target->picturesReceived();
    ASSERT_TRUE(feed(3, stream.ts, 4096)) << c.name;
    ASSERT_TRUE(waitIdle(3)) << c.name;
    EXPECT_GE(target->picturesReceived() - before, static_cast<std::uint64_t>(stream.frames - 2))
        << c.name;
    EXPECT_TRUE(T15_CloseStream(3)) << c.name;
  }
}

TEST_F(T15Test, ResetDropsBufferedDataAndPicturesResumeAtTheNextKeyFrame) {
  for (const auto& format :
       {sim::VideoFormat::cif(), sim::VideoFormat::cif().withCodec(sim::VideoCodec::H265)}) {
    SCOPED_TRACE(format.name());
    sim::ChannelStream s(7, format);
    std::vector<std::uint8_t> first(s.header().begin(), s.header().end());
    s.readUntil(1s, first);
    std::vector<std::uint8_t> rest;
    s.readUntil(4s, rest);
    // 1.04 s to 4 s holds the key frames at 2 s and 4 s; from the first of them to the end
    // there are 51 frames, all complete (each PES packet carries its length).
    auto target = targetOf(176, 144);
    ASSERT_TRUE(T15_OpenStream(8, s.header().data(), 64, 2));
    ASSERT_TRUE(feed(8, first, 4096));  // not playing yet: it stays buffered
    EXPECT_EQ(platform::decoderPortStats(8).bytesBuffered, first.size());
    ASSERT_TRUE(T15_ResetSourceBuffer(8));
    EXPECT_EQ(platform::decoderPortStats(8).bytesBuffered, 0u);
    ASSERT_TRUE(T15_Play(8, target.get()));
    ASSERT_TRUE(feed(8, rest, 4096));
    ASSERT_TRUE(waitIdle(8));
    EXPECT_EQ(target->picturesReceived(), 51u);
    EXPECT_EQ(platform::decoderPortStats(8).picturesDamaged, 0u);
  }
}

TEST_F(T15Test, StopBlanksTheWindowCloseReleasesAndThePortReopens) {
  sim::ChannelStream s(8, sim::VideoFormat::cif());
  std::vector<std::uint8_t> bytes(s.header().begin(), s.header().end());
  s.readUntil(1s, bytes);
  auto target = targetOf(176, 144);
  ASSERT_TRUE(T15_OpenStream(9, s.header().data(), 64, 2));
  ASSERT_TRUE(T15_Play(9, target.get()));
  ASSERT_TRUE(feed(9, bytes, 4096));
  ASSERT_TRUE(waitIdle(9));
  auto expected = static_cast<std::uint64_t>(completePictures(bytes).complete);
  EXPECT_EQ(target->picturesReceived(), expected);
  EXPECT_FALSE(target->picture().isNull());

  ASSERT_TRUE(T15_Stop(9));
  EXPECT_TRUE(target->picture().isNull());
  EXPECT_FALSE(platform::decoderPortStats(9).playing);

  // Playing again after an "IFrame" request shows pictures again.
  s.requestKeyFrame();
  bytes.clear();
  s.readUntil(1400ms, bytes);
  ASSERT_TRUE(T15_Play(9, target.get()));
  ASSERT_TRUE(feed(9, bytes, 4096));
  ASSERT_TRUE(waitIdle(9));
  expected += static_cast<std::uint64_t>(completePictures(bytes).complete);
  EXPECT_EQ(target->picturesReceived(), expected);

  ASSERT_TRUE(T15_CloseStream(9));
  EXPECT_FALSE(T15_InputData(9, bytes.data(), 188, 0));
  EXPECT_FALSE(T15_Play(9, target.get()));
  EXPECT_FALSE(T15_Stop(9));
  EXPECT_FALSE(T15_CloseStream(9));
  EXPECT_FALSE(platform::decoderPortStats(9).open);

  ASSERT_TRUE(T15_OpenStream(9, s.header().data(), 64, 2));
  ASSERT_TRUE(T15_Play(9, target.get()));
  s.requestKeyFrame();
  bytes.clear();
  s.readUntil(1800ms, bytes);
  ASSERT_TRUE(feed(9, bytes, 4096));
  ASSERT_TRUE(waitIdle(9));
  expected += static_cast<std::uint64_t>(completePictures(bytes).complete);
  EXPECT_EQ(target->picturesReceived(), expected);
}

TEST_F(T15Test, PlayIntoAnotherWindowMovesThePictures) {
  const auto stream = liveStream(10, sim::VideoFormat::cif(), 1s);
  auto first = targetOf(100, 80);
  auto second = targetOf(120, 90);
  ASSERT_TRUE(open(10, stream));
  ASSERT_TRUE(T15_Play(10, first.get()));
  ASSERT_TRUE(T15_Play(10, second.get()));
  ASSERT_TRUE(feed(10, stream.whole(), 4096));
  ASSERT_TRUE(waitIdle(10));
  EXPECT_EQ(first->picturesReceived(), 0u);
  EXPECT_EQ(second->picturesReceived(),
            static_cast<std::uint64_t>(completePictures(stream.ts).complete));
}

TEST_F(T15Test, SplitScreenPicturesSkipDeblockingFromAKeyFrameUntilTheWindowGrows) {
  sim::ChannelStream s(17, sim::VideoFormat::d1(sim::VideoProfile::Main));
  std::vector<std::uint8_t> bytes(s.header().begin(), s.header().end());
  const auto feedUntil = [&](std::chrono::milliseconds t) {
    bytes.clear();
    s.readUntil(t, bytes);
    return feed(15, bytes, 8192) && waitIdle(15);
  };
  auto panel = targetOf(176, 144);  // a sixteenth of the picture
  ASSERT_TRUE(T15_OpenStream(15, s.header().data(), 64, 2));
  T15_SetPicQuality(15, 1);
  ASSERT_TRUE(T15_Play(15, panel.get()));
  // The first key frame comes before the picture size is known: decoded in full.
  ASSERT_TRUE(feedUntil(1s));
  EXPECT_EQ(platform::decoderPortStats(15).picturesUndeblocked, 0u);
  ASSERT_TRUE(feedUntil(2500ms));  // key frame at 2 s
  const auto small = platform::decoderPortStats(15).picturesUndeblocked;
  EXPECT_EQ(small, 13u);  // 2 s to 2.48 s
  // Maximised: full decoding from the very next picture.
  panel->setDisplaySize(QSize(704, 576));
  ASSERT_TRUE(feedUntil(3s));
  EXPECT_EQ(platform::decoderPortStats(15).picturesUndeblocked, small);
  // Small again: only from the next key frame (4 s), so no half-filtered references mix.
  panel->setDisplaySize(QSize(176, 144));
  ASSERT_TRUE(feedUntil(3900ms));
  EXPECT_EQ(platform::decoderPortStats(15).picturesUndeblocked, small);
  ASSERT_TRUE(feedUntil(4200ms));
  EXPECT_GT(platform::decoderPortStats(15).picturesUndeblocked, small);
  // Undeblocked pictures still show the channel's picture at that size.
  const QImage expected = sim::drawTestPicture(17, 4, 50, 704, 576)
                              .scaled(176, 144, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LT(meanDifference(panel->picture(), expected.convertToFormat(QImage::Format_RGB32)), 6.0);
  // Quality 2: always in full.
  T15_SetPicQuality(15, 2);
  const auto before = platform::decoderPortStats(15).picturesUndeblocked;
  ASSERT_TRUE(feedUntil(6500ms));
  EXPECT_EQ(platform::decoderPortStats(15).picturesUndeblocked, before);
}

TEST_F(T15Test, RefusesWhenFullAndTakesAgainOnceTheDecoderDrains) {
  const auto stream = liveStream(11, sim::VideoFormat::d1(), 20s);
  ASSERT_TRUE(open(11, stream));
  const std::size_t block = 102400;
  std::size_t taken = 0;
  // Not playing: nothing drains, so the buffer fills.
  while (taken + block <= stream.ts.size() &&
         T15_InputData(11, stream.ts.data() + taken, static_cast<int>(block), 0)) {
    taken += block;
  }
  ASSERT_LT(taken + block, stream.ts.size()) << "the stream never filled the buffer";
  EXPECT_GE(taken + block, platform::decoder::Port::kInputCapacity);
  EXPECT_EQ(platform::decoderPortStats(11).blocksRefused, 1u);
  EXPECT_FALSE(T15_InputData(11, stream.ts.data() + taken, static_cast<int>(block), 0));

  auto target = targetOf(176, 144);
  ASSERT_TRUE(T15_Play(11, target.get()));
  EXPECT_TRUE(decodertest::waitFor(
      [&] { return T15_InputData(11, stream.ts.data() + taken, static_cast<int>(block), 0); }));
  EXPECT_TRUE(decodertest::waitFor([&] { return target->picturesReceived() > 0; }));
}

TEST_F(T15Test, CloseWhileBusyAndFullWithDataStillArrivingReturnsPromptly) {
  const auto stream = liveStream(14, sim::VideoFormat::hd720(), 20s);
  for (int round = 0; round < 3; ++round) {
    auto target = targetOf(1280, 720);
    ASSERT_TRUE(open(12, stream));
    ASSERT_TRUE(T15_Play(12, target.get()));
    // A receive thread keeps offering blocks, as it does until its connection is told to stop.
    std::atomic<bool> refused{false};
    std::atomic<bool> done{false};
    std::thread feeder([&] {
      for (std::size_t pos = 0; !done.load();) {
        const std::size_t n = std::min<std::size_t>(102400, stream.ts.size() - pos);
        if (T15_InputData(12, stream.ts.data() + pos, static_cast<int>(n), 0)) {
          pos = (pos + n) % stream.ts.size();
        } else {
          refused = true;
          std::this_thread::sleep_for(1ms);
        }
      }
    });
    ASSERT_TRUE(decodertest::waitFor([&] { return refused.load(); }));
    // The preview closes and opens again on the same connection meanwhile.
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(T15_ResetSourceBuffer(12));
      EXPECT_TRUE(T15_Stop(12));
      EXPECT_TRUE(T15_Play(12, target.get()));
      std::this_thread::sleep_for(5ms);
    }
    refused = false;
    ASSERT_TRUE(decodertest::waitFor([&] { return refused.load(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(T15_CloseStream(12));
    // One picture's worth of decoding at most; the bound only tells a hang from a wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(platform::decoderPortStats(12).open);
    done = true;
    feeder.join();
    EXPECT_FALSE(T15_InputData(12, stream.ts.data(), 188, 0));
  }
}

TEST_F(T15Test, FortyNinePortsAtOnce) {
  std::vector<decodertest::Stream> streams;
  std::vector<int> channels;
  for (int p = 0; p < T15_PORT_COUNT; ++p) channels.push_back(p + 1);
  sim::VideoClip::prepare(channels, sim::VideoFormat::cif());
  for (int p = 0; p < T15_PORT_COUNT; ++p) {
    streams.push_back(liveStream(p + 1, sim::VideoFormat::cif(), 2s));
  }
  std::vector<std::shared_ptr<VideoTarget>> targets;
  for (int p = 0; p < T15_PORT_COUNT; ++p) {
    targets.push_back(targetOf(107, 79));  // a panel of the 7 x 7 split
    ASSERT_TRUE(open(p, streams[static_cast<std::size_t>(p)]));
    ASSERT_TRUE(T15_Play(p, targets.back().get()));
  }
  // One receive thread per port, as the live stream connections have, each paced like a
  // server.
  std::vector<std::thread> feeders;
  std::atomic<int> failures{0};
  const auto start = std::chrono::steady_clock::now() + 20ms;
  for (int p = 0; p < T15_PORT_COUNT; ++p) {
    feeders.emplace_back([&, p] {
      const auto& s = streams[static_cast<std::size_t>(p)];
      if (!feed(p, s.header, 64)) ++failures;
      // Whole pictures, each when its first packet falls due (the clip's packets are in order).
      sim::ChannelStream pace(p + 1, sim::VideoFormat::cif());
      std::size_t sent = 0;
      for (auto due = start; sent < s.ts.size(); due += 40ms) {
        std::this_thread::sleep_until(due);
        std::vector<std::uint8_t> bytes;
        pace.readUntil(std::chrono::duration_cast<std::chrono::microseconds>(due - start), bytes);
        const std::size_t n = std::min(bytes.size(), s.ts.size() - sent);
        if (!feed(p, std::span(s.ts).subspan(sent, n), 8192)) ++failures;
        sent += n;
      }
    });
  }
  for (auto& t : feeders) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int p = 0; p < T15_PORT_COUNT; ++p) {
    ASSERT_TRUE(waitIdle(p)) << p;
    // Every picture is shown, or skipped on purpose when a loaded machine let the port fall
    // more than half a second behind.
    EXPECT_EQ(targets[static_cast<std::size_t>(p)]->picturesReceived() +
                  platform::decoderPortStats(p).picturesSkippedLate,
              static_cast<std::uint64_t>(
                  completePictures(streams[static_cast<std::size_t>(p)].ts).complete))
        << p;
    EXPECT_EQ(targets[static_cast<std::size_t>(p)]->picture().size(), QSize(107, 79)) << p;
  }
  // Port 48 is the last one; 49 does not exist.
  EXPECT_FALSE(T15_OpenStream(T15_PORT_COUNT, streams[0].header.data(), 64, 2));
}

TEST_F(T15Test, RegionIsTheSourceRectangleScaledToTheRealPictureSize) {
  // D1: the 352 x 288 region space is half the real size in each direction.
  const auto stream = liveStream(15, sim::VideoFormat::d1(), 1s);
  auto panel = targetOf(352, 288);
  auto zoom = targetOf(176, 144);
  auto elsewhere = targetOf(176, 144);
  ASSERT_TRUE(open(13, stream));
  ASSERT_TRUE(T15_Play(13, panel.get()));
  const T15_RECT quarter{176, 144, 352, 288};
  ASSERT_TRUE(T15_SetDisplayRegion(13, 1, &quarter, zoom.get(), 1));
  ASSERT_TRUE(feed(13, stream.whole(), 4096));
  ASSERT_TRUE(waitIdle(13));
  const auto first = completePictures(stream.ts);
  ASSERT_FALSE(first.lastPending);
  EXPECT_EQ(zoom->picturesReceived(), static_cast<std::uint64_t>(first.complete));
  // The panel shows the whole picture at half size, the zoom window its bottom-right quarter at
  // the same scale: the two must agree there, and not elsewhere.
  const QImage whole = panel->picture();
  EXPECT_LT(meanDifference(zoom->picture(), whole.copy(176, 144, 176, 144)), 4.0);
  EXPECT_GT(meanDifference(zoom->picture(), whole.copy(0, 0, 176, 144)), 20.0);

  struct Case {
    const char* name;
    int region;
    T15_RECT rect;
    std::shared_ptr<VideoTarget> window;
    int enable;
    bool result;
  };
  const std::vector<Case> cases = {
      {"no area", 1, {100, 100, 100, 200}, zoom, 1, false},
      {"outside the picture", 1, {400, 300, 500, 400}, zoom, 1, false},
      {"remove from another window", 1, quarter, elsewhere, 0, false},
      {"remove another region number", 2, quarter, zoom, 0, false},
      {"remove", 1, quarter, zoom, 0, true},
      {"remove twice", 1, quarter, zoom, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T15_SetDisplayRegion(13, c.region, &c.rect, c.window.get(), c.enable), c.result)
        << c.name;
  }
  // Removed: the zoom window keeps its last picture and gets no more; the panel goes on.
  const auto zoomBefore = zoom->picturesReceived();
  const auto panelBefore = panel->picturesReceived();
  const auto more = liveStream(15, sim::VideoFormat::d1(), 2s);
  const auto second = completePictures(std::span(more.ts).subspan(stream.ts.size()));
  ASSERT_TRUE(feed(13, std::span(more.ts).subspan(stream.ts.size()), 4096));
  ASSERT_TRUE(waitIdle(13));
  EXPECT_EQ(zoom->picturesReceived(), zoomBefore);
  EXPECT_FALSE(zoom->picture().isNull());
  EXPECT_EQ(panel->picturesReceived(), panelBefore + static_cast<std::uint64_t>(second.complete));

  // A rectangle given corner-first the other way round, partly outside, is clipped.
  const T15_RECT reversed{400, 300, 176, 144};
  ASSERT_TRUE(T15_SetDisplayRegion(13, 1, &reversed, zoom.get(), 1));
  const auto last = liveStream(15, sim::VideoFormat::d1(), 3s);
  const auto third = completePictures(std::span(last.ts).subspan(more.ts.size()));
  ASSERT_TRUE(feed(13, std::span(last.ts).subspan(more.ts.size()), 4096));
  ASSERT_TRUE(waitIdle(13));
  // A picture left waiting at the end of the last feed completes with the first of this one.
  EXPECT_EQ(zoom->picturesReceived(),
            zoomBefore + static_cast<std::uint64_t>(third.complete) + (second.lastPending ? 1 : 0));
  EXPECT_LT(meanDifference(zoom->picture(), panel->picture().copy(176, 144, 176, 144)), 4.0);
}

TEST_F(T15Test, PicturesThatFellBehindAreSkippedToTheNextFreshKeyFrame) {
  // Three seconds that arrive while the port is not playing wait in its buffer; when playing
  // starts they are more than half a second old, so none of them is decoded. What arrives then
  // is decoded again from its first key frame.
  for (const auto& format :
       {sim::VideoFormat::cif(), sim::VideoFormat::cif().withCodec(sim::VideoCodec::H265)}) {
    SCOPED_TRACE(format.name());
    sim::ChannelStream s(21, format);
    std::vector<std::uint8_t> old(s.header().begin(), s.header().end());
    s.readUntil(3s, old);
    std::vector<std::uint8_t> fresh;
    s.readUntil(5s, fresh);  // the key frame at 4 s and the second after it
    auto target = targetOf(176, 144);
    platform::decoder::setLiveLatencyBoundMs(
        static_cast<int>(platform::decoder::Port::kMaxBehind.count()));
    struct Restore {
      ~Restore() { platform::decoder::setLiveLatencyBoundMs(0); }
    } restore;
    ASSERT_TRUE(T15_OpenStream(16, s.header().data(), 64, 2));
    ASSERT_TRUE(feed(16, old, 8192));
    std::this_thread::sleep_for(platform::decoder::Port::kMaxBehind +
                                200ms);  // the only way to age real input
    ASSERT_TRUE(T15_Play(16, target.get()));
    ASSERT_TRUE(waitIdle(16));
    auto stats = platform::decoderPortStats(16);
    EXPECT_EQ(stats.picturesDecoded, 0u);
    EXPECT_EQ(stats.lateEpisodes, 1u);
    EXPECT_GE(stats.behindMaxMs, platform::decoder::Port::kMaxBehind.count());
    EXPECT_GT(stats.picturesSkippedLate, 70u);

    ASSERT_TRUE(feed(16, fresh, 8192));
    ASSERT_TRUE(waitIdle(16));
    stats = platform::decoderPortStats(16);
    // 3.04 s to 3.96 s are skipped as well (no key frame among them); 4 s to 5 s are shown.
    EXPECT_EQ(stats.picturesDecoded, 26u);
    EXPECT_EQ(stats.picturesDamaged, 0u);
    EXPECT_EQ(stats.lateEpisodes, 1u);
    EXPECT_LT(stats.behindMs, platform::decoder::Port::kResumeBehind.count());
    std::uint64_t histogram = 0;
    for (auto n : stats.behindHistogram) histogram += n;
    EXPECT_EQ(histogram, stats.picturesDecoded);
  }
}

TEST_F(T15Test, PanelSizedPicturesLookLikeTheChannel) {
  // The shrink to a 7 x 7 panel takes one field and averages areas: the picture must still be
  // the channel's, as smooth as a careful scaling of the source.
  for (const auto& format :
       {sim::VideoFormat::cif(), sim::VideoFormat::d1(sim::VideoProfile::Main)}) {
    const auto stream = liveStream(14, format, 40ms);
    auto target = targetOf(107, 79);
    ASSERT_TRUE(open(4, stream));
    ASSERT_TRUE(T15_Play(4, target.get()));
    ASSERT_TRUE(feed(4, stream.whole(), 8192));
    ASSERT_TRUE(waitIdle(4));
    const int frame = static_cast<int>(completePictures(stream.ts).complete) - 1;
    ASSERT_GE(frame, 0) << format.name();
    const QImage expected = sim::drawTestPicture(14, frame, 50, format.width, format.height)
                                .scaled(107, 79, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(meanDifference(target->picture(), expected), 8.0) << format.name();
    T15_CloseStream(4);
  }
}

class SoundTest : public T15Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() /
            ("kestrova-sound-" + std::to_string(getpid()) + ".raw");
    std::filesystem::remove(file_);
    setenv("KESTROVA_AUDIO", ("file:'" + file_.string() + "',raw").c_str(), 1);
  }
  void TearDown() override {
    T15Test::TearDown();
    unsetenv("KESTROVA_AUDIO");
    std::filesystem::remove(file_);
  }
  std::vector<std::int16_t> played() const {
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    return pcm;
  }
  std::filesystem::path file_;
};

TEST_F(SoundTest, AudioPlaysOnlyWhileSwitchedOn) {
  sim::ChannelStream s(16, sim::VideoFormat::cif().withAudio());
  auto target = targetOf(176, 144);
  ASSERT_TRUE(T15_OpenStream(14, s.header().data(), 64, 2));
  ASSERT_TRUE(T15_Play(14, target.get()));
  ASSERT_TRUE(T15_CloseSound(14));  // off while off is no fault
  std::vector<std::uint8_t> bytes(s.header().begin(), s.header().end());
  s.readUntil(500ms, bytes);
  ASSERT_TRUE(feed(14, bytes, 4096));
  ASSERT_TRUE(waitIdle(14));
  EXPECT_GT(platform::decoderPortStats(14).audioSamples, 3000u);
  EXPECT_FALSE(std::filesystem::exists(file_)) << "sound played while switched off";

  // Live audio arrives in real time; so it is fed here.
  ASSERT_TRUE(T15_PlaySound(14));
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 1300ms) {
    std::this_thread::sleep_for(20ms);
    bytes.clear();
    s.readUntil(500ms + std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start),
                bytes);
    ASSERT_TRUE(feed(14, bytes, 4096));
  }
  ASSERT_TRUE(decodertest::waitFor([&] { return played().size() >= 8000; }, 10s));
  ASSERT_TRUE(T15_CloseSound(14));
  const auto pcm = played();
  int crossings = 0;
  int peak = 0;
  for (std::size_t i = 1; i < 8000; ++i) {
    crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
  }
  EXPECT_NEAR(crossings, 2 * sim::kToneHz, 20);  // one second of a 500 Hz tone
  EXPECT_NEAR(peak, 8000, 400);

  // Switched off: nothing more reaches the output.
  const auto size = std::filesystem::file_size(file_);
  bytes.clear();
  s.readUntil(3s, bytes);
  ASSERT_TRUE(feed(14, bytes, 4096));
  ASSERT_TRUE(waitIdle(14));
  EXPECT_EQ(std::filesystem::file_size(file_), size);
  EXPECT_FALSE(T15_PlaySound(40));  // not open
}

TEST_F(T15Test, CallsOnPortsThatDoNotExistOrWithBadArgumentsFail) {
  const auto header = sim::makeStreamHeader(sim::VideoFormat::cif());
  auto target = targetOf(10, 10);
  const std::uint8_t data[188] = {0x47};
  const T15_RECT all{0, 0, 352, 288};
  for (int port : {-1, T15_PORT_COUNT, 1000}) {
    EXPECT_FALSE(T15_OpenStream(port, header.data(), 64, 2)) << port;
    EXPECT_FALSE(T15_Play(port, target.get())) << port;
    EXPECT_FALSE(T15_InputData(port, data, 188, 0)) << port;
    EXPECT_FALSE(T15_ResetSourceBuffer(port)) << port;
    EXPECT_FALSE(T15_Stop(port)) << port;
    EXPECT_FALSE(T15_CloseStream(port)) << port;
    EXPECT_FALSE(T15_PlaySound(port)) << port;
    EXPECT_FALSE(T15_SetDisplayRegion(port, 1, &all, target.get(), 1)) << port;
    T15_SetPicQuality(port, 1);
  }
  ASSERT_TRUE(T15_OpenStream(20, header.data(), 64, 2));
  EXPECT_FALSE(T15_OpenStream(20, nullptr, 64, 2));
  EXPECT_FALSE(T15_InputData(20, data, -1, 0));
  EXPECT_FALSE(T15_InputData(20, nullptr, 10, 0));
  EXPECT_TRUE(T15_InputData(20, data, 0, 0));
  EXPECT_FALSE(T15_SetDisplayRegion(20, 1, nullptr, target.get(), 1));
  EXPECT_FALSE(T15_SetDisplayRegion(20, 1, &all, nullptr, 1));
  const T15_RECT huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_TRUE(T15_SetDisplayRegion(20, 1, &huge, target.get(), 1));
}

}  // namespace
