// The decisions of a port's decode loop taken alone: how a picture goes to its window, which
// pixels a region takes, and the packet buffers it reuses.
#include "platform/decoder/decode_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/decoder/ts_demuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace {

using platform::decoder::Handover;
using platform::decoder::handoverFor;
using platform::decoder::PacketBuffers;
using platform::decoder::sourcePixels;

TEST(DecodeLoopTest, APictureGoesAsTheFrameOnlyWhereTheWindowConvertsItCheaper) {
  struct Case {
    const char* name;
    QSize source, shown;
    Handover expected;
  };
  const Case cases[] = {
      {"CIF alone in a large panel", {352, 288}, {757, 559}, Handover::Converted},
      {"CIF in a 2 x 2 panel", {352, 288}, {377, 278}, Handover::Converted},
      {"CIF at its own size", {352, 288}, {352, 288}, Handover::Converted},
      {"CIF in a 7 x 7 panel", {352, 288}, {107, 79}, Handover::Converted},
      {"D1 at its own size", {704, 576}, {704, 576}, Handover::Converted},
      {"D1 in a 2 x 2 panel", {704, 576}, {377, 278}, Handover::Converted},
      {"720p in a 7 x 7 panel", {1280, 720}, {107, 79}, Handover::Converted},
      {"1080p full screen at its own size", {1920, 1080}, {1920, 1080}, Handover::Frame},
      {"720p at its own size", {1280, 720}, {1280, 720}, Handover::Frame},
      {"1080p in a slightly smaller window", {1920, 1080}, {1918, 1080}, Handover::Converted},
      {"1080p in a larger window", {1920, 1080}, {2560, 1440}, Handover::Converted},
      {"nothing shown", {352, 288}, {0, 0}, Handover::Converted},
  };
  for (const Case& c : cases) EXPECT_EQ(handoverFor(c.source, c.shown), c.expected) << c.name;
}

TEST(DecodeLoopTest, RegionsTakeChromaAlignedPixelsOfThePicturesRealSize) {
  const AVPixFmtDescriptor* yuv420 = av_pix_fmt_desc_get(AV_PIX_FMT_YUV420P);
  struct Case {
    const char* name;
    QRect region;
    QSize picture;
    QRect expected;
  };
  const Case cases[] = {
      {"no region: the whole picture", {}, {704, 576}, {0, 0, 704, 576}},
      {"the whole space of a D1 picture", {0, 0, 352, 288}, {704, 576}, {0, 0, 704, 576}},
      {"a quarter of a D1 picture", {176, 144, 176, 144}, {704, 576}, {352, 288, 352, 288}},
      {"odd edges widen to even pixels", {1, 1, 3, 3}, {352, 288}, {0, 0, 4, 4}},
      {"a 720p picture is scaled from the same space",
       {0, 0, 176, 144},
       {1280, 720},
       {0, 0, 640, 360}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sourcePixels(c.region, c.picture.width(), c.picture.height(), yuv420), c.expected)
        << c.name;
  }
}

TEST(DecodeLoopTest, PacketBuffersAreReusedGrownWhenTooSmallAndPadded) {
  PacketBuffers buffers;
  AVPacket* packet = av_packet_alloc();
  ASSERT_NE(packet, nullptr);
  const std::vector<std::uint8_t> picture(1000, 0xAB);

  ASSERT_TRUE(buffers.fill(packet, picture));
  EXPECT_EQ(packet->size, 1000);
  ASSERT_NE(packet->buf, nullptr);
  EXPECT_EQ(packet->data[999], 0xAB);
  for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) ASSERT_EQ(packet->data[1000 + i], 0);
  const std::uint8_t* first = packet->data;
  EXPECT_EQ(buffers.bufferSize(), PacketBuffers::kSmallest);
  av_packet_unref(packet);

  // The buffer the decoder let go of comes back for the next picture.
  ASSERT_TRUE(buffers.fill(packet, picture));
  EXPECT_EQ(packet->data, first);

  // One still held (as a decoder holds a reference) is not handed out twice.
  AVPacket* held = av_packet_clone(packet);
  av_packet_unref(packet);
  ASSERT_TRUE(buffers.fill(packet, picture));
  EXPECT_NE(packet->data, held->data);
  av_packet_unref(packet);

  // A larger picture grows the buffers to the next power of two; the held one stays valid.
  const std::vector<std::uint8_t> keyFrame(200 * 1024, 0x5A);
  ASSERT_TRUE(buffers.fill(packet, keyFrame));
  EXPECT_EQ(buffers.bufferSize(), 256u * 1024);
  EXPECT_EQ(packet->data[keyFrame.size() - 1], 0x5A);
  EXPECT_EQ(held->data[999], 0xAB);
  av_packet_unref(packet);
  av_packet_free(&held);

  // Beyond the largest unit the demuxer passes, a packet gets a buffer of its own and the pool
  // keeps its size.
  const std::vector<std::uint8_t> huge(platform::decoder::TsDemuxer::kMaxUnitSize + 1, 1);
  ASSERT_TRUE(buffers.fill(packet, huge));
  EXPECT_EQ(packet->size, static_cast<int>(huge.size()));
  EXPECT_EQ(buffers.bufferSize(), 256u * 1024);
  av_packet_free(&packet);
}

}  // namespace
