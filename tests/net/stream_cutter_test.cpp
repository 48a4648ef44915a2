// Where a recording file may begin: the cutter over transport streams built packet by packet,
// fed in pieces that cut packets anywhere.
#include "net/stream_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Mode = TStreamCutter::Mode;

constexpr int kVideoPid = 0x100;
constexpr int kAudioPid = 0x101;
constexpr int kMapPid = 0x1000;

// Names one packet of a test stream: P PAT, M PMT, S SDT, K key frame (by its picture unit),
// R key frame marked only by the random access flag, V start of another picture, v the rest of
// a picture, A sound, N a null packet, H an H.265 key frame (IDR_W_RADL).
std::string packet(char kind, int index) {
  std::string p(188, '\xff');
  p[0] = 0x47;
  auto setPid = [&](int pid, bool start) {
    p[1] = static_cast<char>((start ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<char>(pid & 0xFF);
    p[3] = static_cast<char>(0x10 | (index & 0x0F));
  };
  auto table = [&](int pid, char id) {
    setPid(pid, true);
    p[4] = 0;  // pointer field
    p[5] = id;
  };
  auto video = [&](bool randomAccess, const std::string& units) {
    setPid(kVideoPid, true);
    std::size_t at = 4;
    if (randomAccess) {
      p[3] = static_cast<char>(0x30 | (index & 0x0F));
      p[4] = 1;
      p[5] = 0x40;
      at = 6;
    }
    const std::string pes = std::string("\0\0\1\xe0\0\0\x80\x80\x05", 9) + "12345" + units;
    p.replace(at, pes.size(), pes);
  };
  switch (kind) {
    case 'P':
      table(0, 0x00);
      break;
    case 'M':
      table(kMapPid, 0x02);
      break;
    case 'S':
      table(0x11, 0x42);
      break;
    case 'K':
      video(false, std::string("\0\0\0\1\x09\xf0\0\0\0\1\x67\x42", 12));
      break;
    case 'R':
      video(true, std::string("\0\0\0\1\x09\xf0", 6));
      break;
    case 'V':
      video(false, std::string("\0\0\0\1\x09\xf0\0\0\0\1\x41\x9a", 12));
      break;
    case 'H':
      video(false, std::string("\0\0\0\1\x46\x01\0\0\0\1\x26\x01", 12));
      break;
    case 'v':
      setPid(kVideoPid, false);
      break;
    case 'A':
      setPid(kAudioPid, true);
      p.replace(4, 4, std::string("\0\0\1\xc0", 4));
      break;
    case 'N':
      setPid(0x1FFF, false);
      break;
  }
  return p;
}

std::string stream(const std::string& kinds) {
  std::string s;
  for (std::size_t i = 0; i < kinds.size(); ++i) s += packet(kinds[i], static_cast<int>(i));
  return s;
}

struct Files : TStreamCutter::Output {
  std::string before, after;
  int begins = 0;
  void write(const std::uint8_t* data, std::size_t length) override {
    (begins > 0 ? after : before).append(reinterpret_cast<const char*>(data), length);
  }
  void begin() override { ++begins; }
};

void feed(TStreamCutter& cutter, const std::string& bytes, std::size_t piece, Files& out,
          Clock::time_point now = Clock::now()) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::string part = bytes.substr(at, piece);
    cutter.Feed(reinterpret_cast<const std::uint8_t*>(part.data()), part.size(), now, out);
  }
}

TEST(StreamCutterTest, TheNextFileBeginsAtTheKeyFrameWithTheTablesBeforeIt) {
  struct Case {
    const char* name;
    Mode mode;
    std::string kinds;
    std::size_t beginsAt;  // packets before the new file's first byte
    bool hevc = false;
  };
  const Case cases[] = {
      {"tables then the key frame", Mode::AwaitCut, "vVvSPMKvvV", 3},
      {"sound between tables and key frame", Mode::AwaitCut, "VvPMAAKv", 2},
      {"a key frame marked only by its flag", Mode::AwaitCut, "VvvRv", 3},
      {"a key frame without tables before it", Mode::AwaitCut, "VvvKv", 3},
      {"tables before another picture stay behind", Mode::AwaitCut, "PMVvPMKv", 4},
      {"null packets without tables are not held", Mode::AwaitCut, "VvNNKv", 4},
      {"an H.265 key frame", Mode::AwaitCut, "VvPMHv", 2, true},
      {"an H.265 key frame is no H.264 one", Mode::AwaitCut, "VvPMHvPMKv", 6},
      {"a start drops what comes before", Mode::AwaitStart, "vVvPMKvV", 3},
  };
  for (const Case& c : cases) {
    for (std::size_t piece :
         {std::size_t{188}, std::size_t{100}, std::size_t{7}, std::size_t{5000}}) {
      TStreamCutter cutter;
      cutter.SetHevc(c.hevc);
      cutter.Await(c.mode);
      Files out;
      const std::string bytes = stream(c.kinds);
      feed(cutter, bytes, piece, out);
      const std::string name = std::string(c.name) + ", pieces of " + std::to_string(piece);
      EXPECT_EQ(out.begins, 1) << name;
      EXPECT_EQ(cutter.mode(), Mode::Pass) << name;
      EXPECT_TRUE(out.after == bytes.substr(c.beginsAt * 188)) << name;
      if (c.mode == Mode::AwaitCut) {
        EXPECT_TRUE(out.before == bytes.substr(0, c.beginsAt * 188)) << name;
      } else {
        EXPECT_TRUE(out.before.empty()) << name;
      }
    }
  }
}

TEST(StreamCutterTest, StreamHeadersAlignmentAndTheWaitThatRunsOut) {
  const std::string header = std::string("KSTV") + std::string(60, '\x01');
  {
    // A recording-only stream: its header is kept, and it starts at its key frame.
    TStreamCutter cutter;
    cutter.StreamBegins(nullptr);
    cutter.Await(Mode::AwaitStart);
    Files out;
    const std::string bytes = header + stream("SPMKvvV");
    feed(cutter, bytes, 50, out);
    EXPECT_TRUE(out.before == header);
    EXPECT_TRUE(out.after == bytes.substr(64));
  }
  {
    // A cut asked for in the middle of a packet: the packet ends in the old file.
    TStreamCutter cutter;
    cutter.StreamBegins(nullptr);
    Files out;
    const std::string bytes = header + stream("VvvvPMKv");
    feed(cutter, bytes.substr(0, 64 + 188 + 90), 1000, out);
    cutter.Await(Mode::AwaitCut);
    feed(cutter, bytes.substr(64 + 188 + 90), 33, out);
    EXPECT_TRUE(out.before == bytes.substr(0, 64 + 4 * 188));
    EXPECT_TRUE(out.after == bytes.substr(64 + 4 * 188));
  }
  {
    // No key frame within the wait: the cut comes at the next packet boundary after it.
    TStreamCutter cutter;
    cutter.Await(Mode::AwaitCut);
    Files out;
    const auto t0 = Clock::now();
    const std::string bytes = stream("VvvvvvVv");
    feed(cutter, bytes.substr(0, 2 * 188 + 10), 1000, out, t0);
    feed(cutter, bytes.substr(2 * 188 + 10, 188), 1000, out, t0 + std::chrono::seconds(1));
    EXPECT_EQ(out.begins, 0);
    feed(cutter, bytes.substr(3 * 188 + 10), 1000, out, t0 + TStreamCutter::kKeyFrameWait);
    EXPECT_EQ(out.begins, 1);
    EXPECT_TRUE(out.before == bytes.substr(0, 4 * 188));
    EXPECT_TRUE(out.after == bytes.substr(4 * 188));
  }
  {
    // A stream that goes on in the file it was in leaves its header out; junk between packets
    // is passed on as it came.
    TStreamCutter cutter;
    cutter.StreamBegins(nullptr);
    cutter.SkipStreamHeader();
    Files out;
    const std::string bytes = header + stream("Vv") + "junk" + stream("PMKv");
    cutter.Await(Mode::AwaitCut);
    feed(cutter, bytes, 61, out);
    EXPECT_TRUE(out.before == bytes.substr(64, 2 * 188 + 4));
    EXPECT_TRUE(out.after == bytes.substr(64 + 2 * 188 + 4));
  }
  {
    // A start whose count of packets is off (the slot did not record a moment ago) finds the
    // packets again, even past a sync byte inside a packet.
    TStreamCutter cutter;
    Files out;
    feed(cutter, "counted", 1000, out);
    cutter.Await(Mode::AwaitStart);
    out.before.clear();
    std::string bytes = stream("VvvPMKv");
    bytes[185] = 0x47;
    feed(cutter, bytes, 1000, out);
    EXPECT_TRUE(out.before.empty());
    EXPECT_TRUE(out.after == bytes.substr(3 * 188));
  }
  {
    // A cut given up hands what it held to the old file.
    TStreamCutter cutter;
    cutter.Await(Mode::AwaitCut);
    Files out;
    const std::string bytes = stream("VPM") + packet('v', 3).substr(0, 50);
    feed(cutter, bytes, 1000, out);
    cutter.Cancel(&out);
    EXPECT_EQ(out.begins, 0);
    EXPECT_TRUE(out.before == bytes);
    // ... and counting goes on from inside that packet.
    cutter.Await(Mode::AwaitCut);
    const std::string rest = packet('v', 3).substr(50) + stream("PMK");
    feed(cutter, rest, 1000, out);
    EXPECT_TRUE(out.after == stream("PMK"));
  }
}

}  // namespace
