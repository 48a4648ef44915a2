// The stream format byte for byte: the stream header, the transport stream as the decoder takes
// it apart, and the simulator's looped channel streams.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "platform/decoder/alaw.h"
#include "platform/decoder/frame_tools.h"
#include "platform/decoder/stream_header.h"
#include "platform/decoder/t15dec.h"
#include "platform/decoder/ts_demuxer.h"
#include "sim/video/channel_stream.h"
#include "tests/platform/decoder/decoder_test_support.h"

namespace {

using platform::StreamHeader;
using platform::decoder::EsKind;
using platform::decoder::EsPacket;
using platform::decoder::TsDemuxer;
using namespace std::chrono_literals;

// A D1 stream with A-law audio, written out by hand from the layout table.
const std::array<std::uint8_t, 64> kD1AlawHeader = {
    'K',  'S',  'T',  'V',  0x01, 0x00, 0x40, 0x00,  // magic, version 1, header length 64
    'H',  '2',  '6',  '4',  0xC0, 0x02, 0x40, 0x02,  // H.264, 704 x 576
    0x19, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 25 / 1 frames per second
    'A',  'L',  'A',  'W',  0x40, 0x1F, 0x00, 0x00,  // A-law at 8000 Hz
    0x01, 0x00, 0x01, 0x00,                          // 1 channel, transport stream
};

// Reading and writing are checked against the same hand-written bytes, so an error made alike in
// both directions still shows. Numbers are little-endian: C0 02 is 0x02C0, which is 704.
TEST(StreamHeaderTest, ReadsAndWritesTheFixedLayout) {
  const StreamHeader h(kD1AlawHeader);
  EXPECT_TRUE(h.valid());
  EXPECT_EQ(h.width(), 704);
  EXPECT_EQ(h.height(), 576);
  EXPECT_EQ(h.frameRateNum(), 25u);
  EXPECT_EQ(h.frameRateDen(), 1u);
  EXPECT_TRUE(h.audioIsAlaw());
  EXPECT_EQ(h.audioRate(), 8000u);
  EXPECT_EQ(h.audioChannels(), 1);

  // The header is built from nothing and compared over all 64 bytes, so bytes that no setter
  // touches must come out zero, as they are in the array.
  StreamHeader written = StreamHeader::make();
  written.setVideo(704, 576, 25, 1);
  written.setAlawAudio(8000, 1);
  EXPECT_EQ(written.bytes(), kD1AlawHeader);
  // The simulator has its own way to make a header; the tests that feed its streams to the decoder
  // rest on both agreeing.
  EXPECT_EQ(sim::makeStreamHeader(sim::VideoFormat::d1().withAudio()), kD1AlawHeader);
}

TEST(StreamHeaderTest, NamesItsVideoCodec) {
  struct Case {
    std::array<std::uint8_t, 4> code;
    platform::VideoCodec codec;
  };
  // The four letters must match exactly: lower case h265 and the other common name HEVC both count
  // as unknown.
  for (const Case& c : {Case{{'H', '2', '6', '4'}, platform::VideoCodec::H264},
                        Case{{'H', '2', '6', '5'}, platform::VideoCodec::H265},
                        Case{{'h', '2', '6', '5'}, platform::VideoCodec::Unknown},
                        Case{{'H', 'E', 'V', 'C'}, platform::VideoCodec::Unknown}}) {
    auto bytes = kD1AlawHeader;
    std::copy(c.code.begin(), c.code.end(), bytes.begin() + 8);
    const StreamHeader h(bytes);
    EXPECT_EQ(h.videoCodec(), c.codec) << bytes[8] << bytes[11];
    // The framing check leaves the codec aside, so it holds in all four cases, while valid() also
    // needs a known codec.
    EXPECT_TRUE(h.framingValid());
    EXPECT_EQ(h.valid(), c.codec != platform::VideoCodec::Unknown);
    // Opening must follow valid() in both directions. The port is closed after each case, or the
    // next one would find it still open.
    EXPECT_EQ(T15_OpenStream(5, bytes.data(), 64, 2), h.valid());
    T15_CloseStream(5);
  }
  StreamHeader written = StreamHeader::make();
  written.setVideo(1920, 1080, 25, 1, platform::VideoCodec::H265);
  const auto simulated =
      sim::makeStreamHeader(sim::VideoFormat::hd1080().withCodec(sim::VideoCodec::H265));
  EXPECT_EQ(written.bytes(), simulated);
  EXPECT_EQ(StreamHeader(simulated).videoCodec(), platform::VideoCodec::H265);
}

// Each case overwrites a few bytes of a good header, so that one field alone can be the cause of
// the refusal.
TEST(StreamHeaderTest, OnlyOurHeadersOpen) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    int lengthArg;
  };
  const std::vector<Case> cases = {
      {"wrong magic", 0, {'K', 'S', 'T', 'X'}, 64},
      {"version 2", 4, {0x02, 0x00}, 64},
      {"header length 63", 6, {0x3F, 0x00}, 64},
      {"other video codec", 8, {'M', 'J', 'P', 'G'}, 64},
      {"no video codec", 8, {0, 0, 0, 0}, 64},
      {"container 2", 34, {0x02, 0x00}, 64},
      {"header cut short", 0, {}, 63},
  };
  // The last case patches nothing and passes 63 as the length, one byte less than the header
  // needs.
  for (const Case& c : cases) {
    auto bytes = kD1AlawHeader;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
    EXPECT_FALSE(T15_OpenStream(5, bytes.data(), c.lengthArg, 2)) << c.name;
    // A refused open must also leave the port closed, not half set up.
    EXPECT_FALSE(platform::decoderPortStats(5).open) << c.name;
  }
  // Reserved bytes and unknown audio do not matter; nor does a longer buffer.
  auto bytes = kD1AlawHeader;
  // The fields end with the container at bytes 34 and 35, so byte 40 is reserved.
  bytes[40] = 0xAA;
  // Byte 24 is the first letter of the audio code: ALAW becomes XLAW, and the stream must open all
  // the same.
  bytes[24] = 'X';
  EXPECT_TRUE(T15_OpenStream(5, bytes.data(), 188, 2));
  EXPECT_TRUE(T15_CloseStream(5));
}

// ---- the transport stream as the decoder takes it apart

struct Unit {
  EsKind kind;
  std::size_t size;
  std::int64_t pts;
  bool damaged;
  // A checksum stands for the payload, so two runs can be compared by content without keeping
  // every byte.
  std::uint32_t sum;
  bool operator==(const Unit&) const = default;
};

// The index of the first unit that differs, or -1.
long firstDifference(const std::vector<Unit>& a, const std::vector<Unit>& b) {
  // Only the common length is compared here. If one list is the start of the other, the shorter
  // length is returned: 50 units against 49 equal ones give 49.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (!(a[i] == b[i])) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// Runs a fresh demuxer over the data in pieces of block bytes, the last one shorter if need be,
// and records each unit it delivers. block must not be 0, or the loop would never advance. Nothing
// is flushed at the end, so a unit still waiting for its successor is not in the result.
std::vector<Unit> demuxInBlocks(std::span<const std::uint8_t> data, std::size_t block,
                                platform::decoder::TsDemuxerCounters* counters = nullptr,
                                bool audio = true) {
  std::vector<Unit> units;
  TsDemuxer demux(
      [&](const EsPacket& es) {
        std::uint32_t sum = 0;
        // Multiplying before each addition makes the sum depend on the order of the bytes, so
        // swapped blocks show too. It wraps at 32 bits, which is well defined for unsigned values.
        for (std::uint8_t b : es.data) sum = sum * 31 + b;
        units.push_back({es.kind, es.data.size(), es.pts, es.damaged, sum});
        return true;
      },
      audio);
  for (std::size_t pos = 0; pos < data.size(); pos += block) {
    demux.feed(data.subspan(pos, std::min(block, data.size() - pos)));
  }
  if (counters != nullptr) *counters = demux.counters();
  return units;
}

// The answer depends on the NAL type of the first slice, and the codec decides where that type
// sits in the header byte. Parameter sets, delimiters and SEI before the slice are passed over,
// and a unit without a slice is no key frame.
TEST(TsDemuxerTest, KeyFramesAreToldByTheirFirstSlice) {
  using platform::VideoCodec;
  using platform::decoder::startsWithKeyFrame;
  // Start codes, then each NAL unit's header byte(s) and a byte of payload.
  const auto au = [](std::initializer_list<std::vector<std::uint8_t>> nals) {
    // The start codes written here have four bytes; the case cut after the start code uses the
    // form with three.
    std::vector<std::uint8_t> out;
    for (const auto& n : nals) {
      out.insert(out.end(), {0, 0, 0, 1});
      out.insert(out.end(), n.begin(), n.end());
      out.push_back(0x80);
    }
    return out;
  };
  // H.265 NAL headers: type << 1, then layer 0 and temporal id 1.
  const auto hevc = [](int type) { return std::vector<std::uint8_t>{std::uint8_t(type << 1), 1}; };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    VideoCodec codec;
    bool key;
  };
  // The two crossed cases show why the codec must be given. H.265 type 19 has the first byte 0x26,
  // whose low five bits read as H.264 type 6, an SEI. H.264's 0x65 shifted right by one reads as
  // H.265 type 50, which is no key picture either.
  const std::vector<Case> cases = {
      {"H.264 IDR after AUD, SPS, PPS", au({{0x09}, {0x67}, {0x68}, {0x65}}), VideoCodec::H264,
       true},
      {"H.264 P slice", au({{0x09}, {0x41}}), VideoCodec::H264, false},
      {"H.264 SEI only", au({{0x06}}), VideoCodec::H264, false},
      {"H.265 IDR_W_RADL after AUD, VPS, SPS, PPS, SEI",
       au({hevc(35), hevc(32), hevc(33), hevc(34), hevc(39), hevc(19)}), VideoCodec::H265, true},
      {"H.265 IDR_N_LP", au({hevc(20)}), VideoCodec::H265, true},
      {"H.265 CRA", au({hevc(35), hevc(21)}), VideoCodec::H265, true},
      {"H.265 BLA", au({hevc(16)}), VideoCodec::H265, true},
      {"H.265 TRAIL_R", au({hevc(35), hevc(1)}), VideoCodec::H265, false},
      {"H.265 RASL", au({hevc(8)}), VideoCodec::H265, false},
      {"H.265 parameter sets alone", au({hevc(32), hevc(33), hevc(34)}), VideoCodec::H265, false},
      {"an H.265 IDR read as H.264", au({hevc(19)}), VideoCodec::H264, false},
      {"an H.264 IDR read as H.265", au({{0x65}}), VideoCodec::H265, false},
      {"unknown codec", au({{0x65}}), VideoCodec::Unknown, false},
      {"cut after the start code", {0, 0, 1}, VideoCodec::H265, false},
      {"empty", {}, VideoCodec::H264, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startsWithKeyFrame(c.bytes, c.codec), c.key) << c.name;
  }
}

TEST(TsDemuxerTest, AnH265StreamGivesItsPicturesAndItsSound) {
  // The program map names H.265 with its own stream type: it is the video, not the sound.
  const auto stream = decodertest::liveStream(
      3, sim::VideoFormat::cif().withCodec(sim::VideoCodec::H265).withAudio(), 2s);
  ASSERT_EQ(platform::StreamHeader(stream.header).videoCodec(), platform::VideoCodec::H265);
  // 1000 is no multiple of 188, so packets are split across feeds here too.
  const auto units = demuxInBlocks(stream.ts, 1000);
  // The expected count comes from a separate walk over the packets, not from the demuxer under
  // test.
  EXPECT_EQ(std::count_if(units.begin(), units.end(),
                          [](const Unit& u) { return u.kind == EsKind::Video; }),
            decodertest::completePictures(stream.ts).complete);
  // 320 bytes of A-law at 8000 Hz are 40 ms, so two seconds hold about 50 such units. The bound of
  // 40 leaves room at the ends.
  EXPECT_GT(std::count_if(units.begin(), units.end(),
                          [](const Unit& u) { return u.kind == EsKind::Audio && u.size == 320; }),
            40);
}

TEST(TsDemuxerTest, SameUnitsWhateverTheBlocksAndWhatLiesBetweenPackets) {
  const auto stream = decodertest::liveStream(3, sim::VideoFormat::cif().withAudio(), 2s);
  // The reference takes the undisturbed stream in one single feed; every variant and block size
  // below must give the same units, down to time stamps and checksums.
  const auto reference = demuxInBlocks(stream.ts, stream.ts.size());
  ASSERT_EQ(std::count_if(reference.begin(), reference.end(),
                          [](const Unit& u) { return u.kind == EsKind::Video; }),
            decodertest::completePictures(stream.ts).complete);
  ASSERT_GT(std::count_if(reference.begin(), reference.end(),
                          [](const Unit& u) { return u.kind == EsKind::Audio; }),
            40);

  // Recording files start with the header twice; a reconnect may repeat it mid-stream; junk
  // that looks like a packet start or a header must not be taken for one.
  const std::vector<std::uint8_t> junk = {0x47, 0x00, 0x47, 'K', 'S', 'T', 0x47, 0x10, 'K'};
  struct Variant {
    const char* name;
    int headers;
    bool withJunk;
  };
  for (const Variant v :
       {Variant{"plain", 0, false}, Variant{"headers", 3, false}, Variant{"junk", 0, true}}) {
    std::vector<std::uint8_t> data;
    // Of the three headers counted for this variant, two go in front and the third is put in at
    // the middle packet below.
    if (v.headers > 0) {
      data = stream.header;
      data.insert(data.end(), stream.header.begin(), stream.header.end());
    }
    const std::size_t packets = stream.ts.size() / 188;
    for (std::size_t i = 0; i < packets; ++i) {
      if (v.headers > 0 && i == packets / 2) {
        data.insert(data.end(), stream.header.begin(), stream.header.end());
      }
      // Junk goes in only between whole packets, so no packet is damaged and the units must not
      // change.
      if (v.withJunk && i % 50 == 25) data.insert(data.end(), junk.begin(), junk.end());
      data.insert(data.end(), stream.ts.begin() + static_cast<long>(i * 188),
                  stream.ts.begin() + static_cast<long>((i + 1) * 188));
    }
    // A block of 1 splits everything, 63 is one less than a header, 188 keeps step with the
    // packets of the plain variant, 189 drifts by one byte each time, and 102400 holds many
    // packets at once.
    for (std::size_t block : {1, 7, 63, 188, 189, 1000, 102400}) {
      platform::decoder::TsDemuxerCounters counters;
      EXPECT_EQ(firstDifference(demuxInBlocks(data, block, &counters), reference), -1)
          << v.name << " " << block;
      EXPECT_EQ(counters.headersSkipped, static_cast<std::uint64_t>(v.headers))
          << v.name << " " << block;
      // Junk goes before packets 25, 75, 125 and so on, which makes (packets + 24) / 50 places.
      // 100 packets give 124 / 50 = 2 places, and at 9 bytes each 18 bytes are skipped.
      EXPECT_EQ(counters.bytesSkipped, v.withJunk ? (packets + 24) / 50 * junk.size() : 0)
          << v.name << " " << block;
      // Headers and junk carry no packet counters, so skipping them must not look like a lost
      // packet.
      EXPECT_EQ(counters.discontinuities, 0u) << v.name << " " << block;
    }
  }
}

TEST(SimVideoTest, PesLengthsCanBeLeftOutLikeManyEncodersDo) {
  // With lengths every picture is complete with its last packet; without, the last one of a
  // stretch waits for the next picture.
  for (const bool lengths : {true, false}) {
    sim::ChannelStream s(9, sim::VideoFormat::cif());
    s.setVideoPesLengths(lengths);
    std::vector<std::uint8_t> ts;
    // At 40 ms a frame, the frames from 0 to 960 ms are 25: all 25 are complete with lengths, 24
    // without.
    s.readUntil(std::chrono::milliseconds(960), ts);
    const auto count = decodertest::completePictures(ts);
    EXPECT_EQ(count.complete, s.framesSent() - (lengths ? 0 : 1)) << lengths;
    EXPECT_EQ(count.lastPending, !lengths) << lengths;
  }
}

// Hand-made packets for the malformed cases.
class TsBuilder {
 public:
  static constexpr int kPmtPid = 0x1000;
  static constexpr int kVideoPid = 0x100;

  // Writes the program association table, then the program map, each in a packet of its own. The
  // first names the PID of the second and the second names the video PID, so a demuxer can follow
  // them only in this order.
  TsBuilder& tables(bool goodCrc = true) {
    // The length byte 0x0D counts what follows it: 9 more bytes here and the 4 of the CRC that
    // section() appends. In the map below, 0x12 is 14 and 4 in the same way.
    std::vector<std::uint8_t> pat = {
        0x00,          0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE0 | (kPmtPid >> 8),
        kPmtPid & 0xFF};
    section(0, pat, goodCrc);
    // The map lists a single stream, type 0x1B for H.264, on the video PID, which is also named as
    // the clock's PID.
    std::vector<std::uint8_t> pmt = {0x02,
                                     0xB0,
                                     0x12,
                                     0x00,
                                     0x01,
                                     0xC1,
                                     0x00,
                                     0x00,
                                     0xE0 | (kVideoPid >> 8),
                                     kVideoPid & 0xFF,
                                     0xF0,
                                     0x00,
                                     0x1B,
                                     0xE0 | (kVideoPid >> 8),
                                     kVideoPid & 0xFF,
                                     0xF0,
                                     0x00};
    section(kPmtPid, pmt, goodCrc);
    return *this;
  }
  // A packet on the video PID; `pes` starts a unit when non-empty. `cc` -1 = the next one.
  TsBuilder& video(std::vector<std::uint8_t> payload, bool unitStart, int cc = -1,
                   int adaptationLength = -1) {
    std::vector<std::uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((unitStart ? 0x40 : 0) | (kVideoPid >> 8));
    p[2] = kVideoPid & 0xFF;
    // A given counter also becomes the new starting point, so packets after it count on from
    // there.
    const int c = cc >= 0 ? cc : (cc_ = (cc_ + 1) & 0x0F);
    if (cc >= 0) cc_ = cc;
    std::size_t at = 4;
    const std::size_t room = 184;
    // A payload above 184 bytes is cut to what one packet can hold.
    const std::size_t n = std::min(payload.size(), room);
    // A short payload is pushed to the packet's end by an adaptation field. pes(100) has 114
    // bytes: the field length is 184 - 114 - 1 = 69, the payload starts at 5 + 69 = 74 and ends at
    // 188.
    if (adaptationLength >= 0 || n < room) {
      const std::size_t len =
          adaptationLength >= 0 ? static_cast<std::size_t>(adaptationLength) : room - n - 1;
      p[3] = static_cast<std::uint8_t>(0x30 | c);
      p[4] = static_cast<std::uint8_t>(len);
      // With a length of 0 the field is its length byte alone and has no flags byte; this happens
      // for a payload of 183 bytes.
      if (len > 0) p[5] = 0x00;
      // A forced length of 190 stays in the packet as written, but the position is held at 188, so
      // no payload is copied and nothing is written past the end.
      at = 5 + std::min<std::size_t>(len, 183);
    } else {
      p[3] = static_cast<std::uint8_t>(0x10 | c);
    }
    for (std::size_t i = 0; i < n && at + i < 188; ++i) p[at + i] = payload[i];
    bytes_.insert(bytes_.end(), p.begin(), p.end());
    return *this;
  }
  // Makes a 14-byte PES header with a time stamp of 0, then the body. The two length arguments
  // change only what the header claims, never the bytes that follow, which is how the malformed
  // cases are made. A pesLength of 0 announces no length.
  static std::vector<std::uint8_t> pes(std::size_t bodySize, std::uint16_t pesLength = 0,
                                       std::uint8_t headerLength = 5) {
    std::vector<std::uint8_t> v = {0x00,
                                   0x00,
                                   0x01,
                                   0xE0,
                                   static_cast<std::uint8_t>(pesLength >> 8),
                                   static_cast<std::uint8_t>(pesLength),
                                   0x80,
                                   0x80,
                                   headerLength,
                                   0x21,
                                   0x00,
                                   0x01,
                                   0x00,
                                   0x01};
    for (std::size_t i = 0; i < bodySize; ++i) v.push_back(static_cast<std::uint8_t>(i));
    return v;
  }
  // The bytes, with a null packet after them: a packet is taken once the next one begins.
  std::vector<std::uint8_t> bytes() const {
    // The null packet goes into a copy, so the builder itself stays as it was and can be added to
    // afterwards.
    std::vector<std::uint8_t> all = bytes_;
    std::vector<std::uint8_t> null(188, 0xFF);
    null[0] = 0x47;
    null[1] = 0x1F;
    null[2] = 0xFF;
    null[3] = 0x10;
    all.insert(all.end(), null.begin(), null.end());
    return all;
  }

 private:
  void section(int pid, std::vector<std::uint8_t> s, bool goodCrc) {
    // The CRC covers the section from its first byte. For a bad one a single bit is flipped, so
    // the tables are otherwise well formed and only the CRC check can reject them.
    const std::uint32_t crc = platform::decoder::mpegCrc32(s) ^ (goodCrc ? 0 : 1);
    // The CRC is sent with its highest byte first.
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    std::vector<std::uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>(0x40 | (pid >> 8));
    p[2] = pid & 0xFF;
    p[3] = 0x10;
    p[4] = 0x00;  // pointer field
    std::copy(s.begin(), s.end(), p.begin() + 5);
    bytes_.insert(bytes_.end(), p.begin(), p.end());
  }
  std::vector<std::uint8_t> bytes_;
  // Starting at 15 makes the first automatic counter wrap to 0.
  int cc_ = 15;
};

TEST(TsDemuxerTest, MalformedPacketsAreDroppedNotTrusted) {
  const auto unitStart = TsBuilder::pes(100);
  struct Case {
    const char* name;
    TsBuilder ts;
    std::vector<std::size_t> sizes;  // video units delivered
    std::vector<bool> damaged;
  };
  std::vector<Case> cases;
  // Without a length a unit ends only when the next one starts, so three starts deliver two units.
  // Several cases below end with an extra start for this reason.
  cases.push_back(
      {"two units",
       TsBuilder().tables().video(unitStart, true).video(unitStart, true).video(unitStart, true),
       {100, 100},
       {false, false}});
  // If the tables are refused, no PID is known to be video and nothing is delivered.
  cases.push_back({"program tables with a bad CRC",
                   TsBuilder().tables(false).video(unitStart, true).video(unitStart, true),
                   {},
                   {}});
  // The bad packet adds no bytes, so the size stays 100, but the open unit is marked because
  // something of it is missing.
  cases.push_back({"adaptation field longer than the packet",
                   TsBuilder()
                       .tables()
                       .video(unitStart, true)
                       .video(std::vector<std::uint8_t>(10, 1), false, -1, 190)
                       .video(unitStart, true),
                   {100},
                   {true}});
  // The header claims to end at 9 + 200 = 209, past the packet. That unit is dropped whole, and
  // the next one is delivered undamaged.
  cases.push_back({"PES header longer than the packet",
                   TsBuilder()
                       .tables()
                       .video(TsBuilder::pes(10, 0, 200), true)
                       .video(unitStart, true)
                       .video(unitStart, true),
                   {100},
                   {false}});
  cases.push_back({"no PES start code",
                   TsBuilder()
                       .tables()
                       .video(std::vector<std::uint8_t>(150, 7), true)
                       .video(unitStart, true)
                       .video(unitStart, true),
                   {100},
                   {false}});
  // The length counts what follows its own two bytes, so it must be at least 3 + 5 = 8 with this
  // header; 4 cannot be true.
  cases.push_back({"PES length shorter than its header",
                   TsBuilder()
                       .tables()
                       .video(TsBuilder::pes(10, 4), true)
                       .video(unitStart, true)
                       .video(unitStart, true),
                   {100},
                   {false}});
  // 38 announced bytes are 3 fixed header bytes, 5 of time stamp and 30 of body. The unit is
  // delivered with no second start after it.
  cases.push_back({"announced length ends the unit at once",
                   TsBuilder().tables().video(TsBuilder::pes(30, 3 + 5 + 30), true),
                   {30},
                   {false}});
  // Counter 1 is missing between 0 and 2. The bytes that did arrive are still delivered, 100 +
  // 184, with the mark set.
  cases.push_back({"lost packet marks the unit",
                   TsBuilder()
                       .tables()
                       .video(unitStart, true, 0)
                       .video(std::vector<std::uint8_t>(184, 9), false, 2)
                       .video(unitStart, true, 3),
                   {100 + 184},
                   {true}});
  // A repeat is known by equal bytes as well as an equal counter. These two packets differ, so
  // both are kept and the unit is marked.
  cases.push_back({"same counter on other bytes is no repeat",
                   TsBuilder()
                       .tables()
                       .video(unitStart, true, 0)
                       .video(std::vector<std::uint8_t>(184, 9), false, 1)
                       .video(std::vector<std::uint8_t>(184, 8), false, 1)
                       .video(unitStart, true, 2),
                   {100 + 2 * 184},
                   {true}});
  cases.push_back({"repeated packet is taken once",
                   TsBuilder()
                       .tables()
                       .video(unitStart, true, 0)
                       .video(std::vector<std::uint8_t>(184, 9), false, 1)
                       .video(std::vector<std::uint8_t>(184, 9), false, 1)
                       .video(unitStart, true, 2),
                   {100 + 184},
                   {false}});

  for (const Case& c : cases) {
    std::vector<std::size_t> sizes;
    std::vector<bool> damaged;
    TsDemuxer demux(
        [&](const EsPacket& es) {
          sizes.push_back(es.data.size());
          damaged.push_back(es.damaged);
          return true;
        },
        false);
    demux.feed(c.ts.bytes());
    EXPECT_EQ(sizes, c.sizes) << c.name;
    EXPECT_EQ(damaged, c.damaged) << c.name;
  }
}

TEST(TsDemuxerTest, OversizedUnitIsDroppedAndTheNextOneKept) {
  TsBuilder ts;
  ts.tables().video(TsBuilder::pes(100), true);
  // The division may drop up to 183 bytes; the two packets added more than make up for that, so
  // the unit passes the limit whatever its value.
  for (std::size_t i = 0; i < TsDemuxer::kMaxUnitSize / 184 + 2; ++i) {
    ts.video(std::vector<std::uint8_t>(184, 3), false);
  }
  // The first of these starts must be taken normally after the overflow; the second is there only
  // to end it.
  ts.video(TsBuilder::pes(100), true).video(TsBuilder::pes(100), true);
  std::vector<std::size_t> sizes;
  TsDemuxer demux(
      [&](const EsPacket& es) {
        sizes.push_back(es.data.size());
        return true;
      },
      false);
  demux.feed(ts.bytes());
  EXPECT_EQ(sizes, std::vector<std::size_t>{100});
  // The drop is counted once for the unit, not once for each packet that came after the limit.
  EXPECT_EQ(demux.counters().unitsDropped, 1u);
}

// ---- the simulator's channel streams

struct Parsed {
  std::map<int, int> ccJumps;
  std::vector<std::int64_t> videoPts;
  // Has one entry for each entry of videoPts, at the same index.
  std::vector<bool> keyFrames;
  std::vector<std::int64_t> pcrs;
};

// Takes the simulator's packets apart without the demuxer, so a fault in one cannot hide in the
// other. The input must be whole packets from its first byte on; there is no search for the next
// sync byte.
Parsed parse(std::span<const std::uint8_t> ts) {
  Parsed out;
  std::map<int, int> lastCc;
  for (std::size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const std::uint8_t* p = ts.data() + at;
    EXPECT_EQ(p[0], 0x47);
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const int afc = (p[3] >> 4) & 3;
    const int cc = p[3] & 0x0F;
    std::size_t off = 4;
    if (afc & 2) {
      // A clock value needs the flags byte and six more, hence a length of at least 7. Only its
      // 33-bit base at 90 kHz is kept; the finer extension is left out.
      if (p[4] >= 7 && (p[5] & 0x10)) {
        out.pcrs.push_back((std::int64_t{p[6]} << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) |
                           (p[10] >> 7));
      }
      off = 5 + p[4];
    }
    // Counters advance only on packets with a payload, so packets holding just an adaptation field
    // are left out of the check. After 15 comes 0.
    if (afc & 1) {
      if (lastCc.count(pid) && cc != ((lastCc[pid] + 1) & 15)) ++out.ccJumps[pid];
      lastCc[pid] = cc;
      if ((p[1] & 0x40) && p[off] == 0 && p[off + 1] == 0 && p[off + 2] == 1 &&
          (p[off + 3] & 0xF0) == 0xE0) {
        // The time stamp starts after the 9 fixed header bytes. Its 33 bits lie in five bytes as
        // 3, 8, 7, 8 and 7, with marker bits between them that the masks and shifts remove.
        const std::uint8_t* t = p + off + 9;
        out.videoPts.push_back((std::int64_t{t[0] & 0x0E} << 29) | (t[1] << 22) |
                               ((t[2] & 0xFE) << 14) | (t[3] << 7) | (t[4] >> 1));
        // A sequence parameter set, H.264 type 7, is the sign of a key frame. Only the picture's
        // first packet is searched, so the set must start there.
        bool sps = false;
        for (std::size_t i = off + 9 + p[off + 8]; i + 3 < 188; ++i) {
          sps = sps || (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1F) == 7);
        }
        out.keyFrames.push_back(sps);
      }
    }
  }
  return out;
}

TEST(ChannelStreamTest, LoopsWithContinuousCountersAndClocks) {
  for (const auto& format :
       {sim::VideoFormat::cif().withAudio(), sim::VideoFormat::d1(sim::VideoProfile::Main)}) {
    sim::ChannelStream s(9, format);
    ASSERT_TRUE(s.valid()) << format.name();
    std::vector<std::uint8_t> ts;
    s.readUntil(7s, ts);
    const Parsed p = parse(ts);
    EXPECT_TRUE(p.ccJumps.empty()) << format.name();
    // At 40 ms a frame, 7000 / 40 = 175 steps, and the frame at 0 ms makes 176.
    ASSERT_EQ(p.videoPts.size(), 176u) << format.name();  // 0 ms to 7000 ms
    EXPECT_EQ(s.framesSent(), 176);
    for (std::size_t i = 1; i < p.videoPts.size(); ++i) {
      // 90000 ticks a second at 25 frames are 3600 a frame. A clock that started again with the
      // loop would break this step.
      ASSERT_EQ(p.videoPts[i] - p.videoPts[i - 1], 3600) << format.name() << " frame " << i;
      EXPECT_EQ(p.keyFrames[i], i % 50 == 0) << format.name() << " frame " << i;
    }
    // The clock values must not go back where the loop joins; the count below asks for more than
    // ten a second.
    EXPECT_TRUE(std::is_sorted(p.pcrs.begin(), p.pcrs.end())) << format.name();
    EXPECT_GT(p.pcrs.size(), 7u * 10);
  }
}

TEST(ChannelStreamTest, HandsOutWhatIsDueOnceAndKeyFramesOnRequest) {
  sim::ChannelStream s(2, sim::VideoFormat::cif());
  std::vector<std::uint8_t> ts;
  s.readUntil(1s, ts);
  EXPECT_EQ(s.framesSent(), 26);
  // Asking for the same time again appends nothing: what was handed out is not sent twice.
  EXPECT_EQ(s.readUntil(1s, ts), 0u);
  s.readUntil(1040ms, ts);
  EXPECT_EQ(s.framesSent(), 27);

  // The "IFrame" request: the very next frame, due at 1080 ms, is a key frame.
  s.requestKeyFrame();
  // Frames 27 to 30 are due at 1080, 1120, 1160 and 1200 ms, so ts now holds 31. It has gathered
  // every read so far, and the parse below also covers the joins between them.
  s.readUntil(1200ms, ts);
  const Parsed p = parse(ts);
  EXPECT_TRUE(p.ccJumps.empty());
  ASSERT_EQ(p.videoPts.size(), 31u);
  EXPECT_TRUE(p.keyFrames[27]);
  EXPECT_FALSE(p.keyFrames[28]);
  for (std::size_t i = 1; i < p.videoPts.size(); ++i)
    EXPECT_EQ(p.videoPts[i] - p.videoPts[i - 1], 3600);
  // The two are the first frame and the requested one; the regular one at frame 50 is not reached.
  EXPECT_EQ(s.keyFramesSent(), 2);

  // Against the clock: nothing before it is due.
  sim::ChannelStream paced(2, sim::VideoFormat::cif());
  // Times are passed in as offsets from t0, so the test does not sleep and does not depend on the
  // machine's speed.
  const auto t0 = sim::ChannelStream::Clock::now();
  std::vector<std::uint8_t> out;
  paced.readDue(t0, out);
  EXPECT_EQ(paced.framesSent(), 1);
  EXPECT_EQ(*paced.nextDue(), t0 + 40ms);
  paced.readDue(t0 + 39ms, out);
  EXPECT_EQ(paced.framesSent(), 1);
  // A late call catches up with everything due since the last one: the frames from 0 to 400 ms are
  // 11.
  paced.readDue(t0 + 400ms, out);
  EXPECT_EQ(paced.framesSent(), 11);
}

TEST(AlawTest, KnownCodesAndRoundTrip) {
  // A-law inverts every other bit: 0xD5 xor 0x55 is 0x80, positive with segment and step 0, which
  // decodes to the middle of the smallest step, 8. No code decodes to 0, so silence comes back as
  // 8.
  EXPECT_EQ(platform::alawToLinear(0xD5), 8);
  EXPECT_EQ(platform::alawToLinear(0x55), -8);
  EXPECT_EQ(platform::alawToLinear(0xAA), 32256);
  EXPECT_EQ(platform::alawToLinear(0x2A), -32256);
  EXPECT_EQ(platform::linearToAlaw(0), 0xD5);
  // v is an int because a 16-bit counter could not step past 32767. The step of 97 samples the
  // whole range, both signs included.
  for (int v = -32768; v <= 32767; v += 97) {
    const int back = platform::alawToLinear(platform::linearToAlaw(static_cast<std::int16_t>(v)));
    // A-law keeps about 12 bits of relative precision.
    EXPECT_LE(std::abs(back - v), std::max(16, std::abs(v) / 16)) << v;
  }
}

}  // namespace
