#include "platform/player/play_sdk.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/player/stream_player.h"
#include "sim/recording_library.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testsupport::waitUntil;

// A recording as the DVR's recorder writes it: two stream headers, then the channel's stream.
std::vector<std::uint8_t> recording(int seconds,
                                    sim::VideoFormat format = sim::VideoFormat::cif()) {
  // The cases below count on 25 frames a second, so `seconds` fixes their numbers: 2 gives 50
  // frames, 4 gives 100.
  sim::SimRecording r;
  r.channel = 3;
  r.durationSeconds = seconds;
  r.format = format;
  return sim::RecordingReader::readAll(r);
}

// One open port fed in one piece, closed at the end of the test.
class PlayerPort {
 public:
  // With `markEnd` false the stream stays open-ended and its total frame count unknown. A caller
  // that has to look at the target from elsewhere passes its own; otherwise one is created here.
  explicit PlayerPort(const std::vector<std::uint8_t>& bytes, int preset = 5, bool markEnd = true,
                      std::shared_ptr<platform::VideoTarget> target = nullptr)
      : target_(target ? std::move(target) : platform::VideoTarget::create()) {
    // Half the CIF stream's 352 x 288 in each direction, so a scaled picture can be told from one
    // at the stream's own size.
    target_->setDisplaySize(QSize(176, 144));
    // In and out: the wished port goes in, and OpenStream leaves another number there if that one
    // is taken.
    port_ = preset;
    const int first = std::min<int>(8187, static_cast<int>(bytes.size()));
    opened_ = OpenStream(&port_, bytes.data(), first, target_.get(), 0, 0, 176, 144, 0, 0, 1) == 0;
    // A recording of at most 8187 bytes went in whole with the open and skips the loop, as does a
    // failed open.
    for (std::size_t at = static_cast<std::size_t>(first); opened_ && at < bytes.size();) {
      const int n = static_cast<int>(std::min<std::size_t>(8187, bytes.size() - at));
      // A non-zero result means the piece was not taken, so `at` stays and the same bytes are
      // offered again after 5 ms. The constructor may thus block until playback has drained the
      // buffer.
      if (StreamWriteToBuf(port_, bytes.data() + at, n) == 0) {
        at += static_cast<std::size_t>(n);
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    // A null write of no bytes marks the end of the stream.
    if (opened_ && markEnd) StreamWriteToBuf(port_, nullptr, 0);
  }
  ~PlayerPort() {
    // Runs before `target_` is released, since members go after the destructor's body; the player
    // was given a raw pointer to it.
    if (port_ >= 0 && opened_) CloseStream(&port_);
  }
  bool opened() const { return opened_; }
  int port() const { return port_; }
  platform::VideoTarget& target() { return *target_; }
  // Time is read from the second output and frame counts from the third. They start at -7, so an
  // output the call leaves untouched cannot pass for a believable 0. A result of -1 means a failed
  // call or, for the total, a number not known yet.
  std::int32_t query(int mode) {
    std::int32_t a = -7, b = -7, c = -7;
    if (GetSetPosTimeFrame(port_, mode, &a, &b, &c) != 0) return -1;
    return mode == kPlayPosTime ? b : c;
  }
  std::int32_t frames() { return query(kPlayPosFrames); }

 private:
  std::shared_ptr<platform::VideoTarget> target_;
  int port_ = -1;
  bool opened_ = false;
};

TEST(PlaySdk, OpensOnlyOurStreamHeaderAndTakesThePresetPort) {
  const auto bytes = recording(1);
  // One 64-byte header is enough to open a stream and 63 bytes are not. Cutting off 128 bytes
  // removes both headers, and the transport stream alone is refused.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    bool opens;
  } cases[] = {
      {"recording", bytes, true},
      {"header only", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 64), true},
      {"63 bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 63), false},
      {"bare transport stream", std::vector<std::uint8_t>(bytes.begin() + 128, bytes.end()), false},
  };
  for (auto& c : cases) {
    auto bad = c.data;
    int port = 7;
    const int rc =
        OpenStream(&port, bad.data(), static_cast<int>(bad.size()), nullptr, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(rc == 0, c.opens) << c.what;
    if (rc == 0) {
      EXPECT_EQ(port, 7) << c.what;
      // The preset port is taken now: the next stream gets another one.
      int second = 7;
      ASSERT_EQ(OpenStream(&second, bad.data(), 64, nullptr, 0, 0, 0, 0, 0, 0, 1), 0);
      EXPECT_NE(second, 7);
      EXPECT_EQ(CloseStream(&second), 0);
      EXPECT_EQ(CloseStream(&port), 0);
      // Closing overwrites the caller's number, so the variable no longer names a port that
      // another stream may get.
      EXPECT_EQ(port, -1);
    }
  }
  EXPECT_EQ(platform::playerOpenPorts(), 0);
  // With no port open, closing, writing and control must report an error for a number that is in
  // range but unused.
  int none = 3;
  EXPECT_NE(CloseStream(&none), 0);
  EXPECT_NE(StreamWriteToBuf(3, bytes.data(), 10), 0);
  EXPECT_NE(PlayControl(3, nullptr, kPlayPause, 0), 0);
}

TEST(PlaySdk, BoundedBufferRefusesWhenFull) {
  const auto bytes = recording(1);
  int port = 0;
  // Opened with the header alone and paused before more is sent, so that nothing is played while
  // the buffer fills.
  ASSERT_EQ(OpenStream(&port, bytes.data(), 64, nullptr, 0, 0, 0, 0, 0, 0, 1), 0);
  ASSERT_EQ(PlayControl(port, nullptr, kPlayPause, 0), 0);
  // Paused, the player takes the stream apart only a short way ahead; the rest fills the buffer.
  std::vector<std::uint8_t> filler(64 * 1024, 0xFF);
  int accepted = 0;
  // Ends at the first refusal. The cap of 200 pieces, 12.5 MiB, keeps a buffer without a limit
  // from looping for ever.
  for (int i = 0;
       i < 200 && StreamWriteToBuf(port, filler.data(), static_cast<int>(filler.size())) == 0;
       ++i) {
    ++accepted;
  }
  EXPECT_LT(accepted, 200);
  // The buffer has to take about 2 MiB: 2097152 - 65536 = 2031616 bytes, or 31 pieces. One piece
  // of slack is given because a piece that does not fit is refused whole.
  EXPECT_GE(accepted * filler.size(), 2u * 1024 * 1024 - filler.size());
  EXPECT_GT(platform::playerPortStats(port).writesRefused, 0u);
  EXPECT_EQ(CloseStream(&port), 0);
}

// frames shown in seconds of wall time against the pace: never ahead of it (a frame's slack for
// where the interval began and ended), and behind it by less than a loaded machine lags, which
// still tells a speed from the next one (half or double).
void expectPace(int frames, double seconds, double framesPerSecond, int speed = 0) {
  const double expected = framesPerSecond * seconds;
  EXPECT_LE(frames, expected * 1.05 + 2) << "ahead of the pace, speed " << speed;
  EXPECT_GE(frames, expected * 0.6) << "well behind the pace, speed " << speed;
}

TEST(PlaySdk, PlaysAtTheStreamsPaceAndCountsTimeAndFrames) {
  PlayerPort p(recording(4));
  ASSERT_TRUE(p.opened());
  EXPECT_EQ(p.port(), 5);
  ASSERT_TRUE(waitUntil([&] { return p.frames() >= 1; }, 5s));
  const auto t0 = std::chrono::steady_clock::now();
  const int f0 = p.frames();
  std::this_thread::sleep_for(1s);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int f1 = p.frames();
  // 25 frames a second: never ahead of the stream's pace (one frame for where the second began
  // and ended), while a loaded machine may lag, though not to half the pace.
  expectPace(f1 - f0, seconds, 25.0);
  EXPECT_GT(p.target().picturesReceived(), 0u);
  EXPECT_EQ(p.target().picture().size(), QSize(176, 144));
  ASSERT_TRUE(waitUntil([&] { return p.frames() == 100; }, 6s));
  EXPECT_EQ(p.query(kPlayPosTotalFrames), 100);
  EXPECT_EQ(p.query(kPlayPosTime), 3);  // from the first picture to the last: 99 x 40 ms
}

TEST(PlaySdk, TotalFramesUnknownUntilTheEndIsMarked) {
  const auto bytes = recording(2);
  PlayerPort p(bytes, 5, false);
  ASSERT_TRUE(p.opened());
  ASSERT_TRUE(waitUntil([&] { return p.frames() >= 5; }, 5s));
  // The whole recording has been handed over, but without the end mark more could follow, so no
  // total is given.
  EXPECT_EQ(p.query(kPlayPosTotalFrames), -1);
  StreamWriteToBuf(p.port(), nullptr, 0);
  EXPECT_TRUE(waitUntil([&] { return p.query(kPlayPosTotalFrames) == 50; }, 5s));
}

TEST(PlaySdk, SpeedsDoubleAndHalveTheRate) {
  struct Case {
    int command;
    int speed;
    double framesPerSecond;
  } cases[] = {
      {kPlayFast, 1, 50}, {kPlayFast, 2, 100}, {kPlaySlow, -1, 12.5}, {kPlaySlow, -2, 6.25}};
  const auto bytes = recording(12);
  for (const auto& c : cases) {
    PlayerPort p(bytes);
    ASSERT_TRUE(p.opened());
    ASSERT_EQ(PlayControl(p.port(), nullptr, c.command, c.speed), 0);
    ASSERT_TRUE(waitUntil([&] { return p.frames() >= 2; }, 5s));
    const int f0 = p.frames();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1200ms);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    expectPace(p.frames() - f0, seconds, c.framesPerSecond, c.speed);
    EXPECT_EQ(platform::playerPortStats(p.port()).speed, c.speed);
  }
  PlayerPort p(bytes);
  EXPECT_NE(PlayControl(p.port(), nullptr, kPlayFast, 5), 0);
  EXPECT_NE(PlayControl(p.port(), nullptr, kPlaySlow, -5), 0);
  EXPECT_NE(PlayControl(p.port(), nullptr, 9, 0), 0);
}

TEST(PlaySdk, PauseHoldsAndStepsGoOneFrameEitherWay) {
  PlayerPort p(recording(6));
  ASSERT_TRUE(p.opened());
  ASSERT_TRUE(waitUntil([&] { return p.frames() >= 60; }, 6s));  // past the second key frame
  ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayPause, 0), 0);
  // A frame already on its way may still be shown; then nothing more.
  ASSERT_TRUE(testsupport::waitUntilSteady([&] { return p.frames(); }, 100ms));
  const int held = p.frames();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(p.frames(), held);

  struct Step {
    int command;
    int delta;
  } steps[] = {{kPlayStepForward, 1}, {kPlayStepForward, 1}, {kPlayStepBack, -1},
               {kPlayStepBack, -1},   {kPlayStepBack, -1},   {kPlayStepForward, 1}};
  int expected = held;
  for (const auto& s : steps) {
    const auto before = p.target().picturesReceived();
    ASSERT_EQ(PlayControl(p.port(), nullptr, s.command, 0), 0);
    expected += s.delta;
    EXPECT_TRUE(waitUntil([&] { return p.frames() == expected; }, 3s)) << "at " << expected;
    EXPECT_TRUE(waitUntil([&] { return p.target().picturesReceived() == before + 1; }, 3s));
  }
  // Stepping back across a key frame decodes from the key frame before it.
  while (p.frames() > 51) {
    const int before = p.frames();
    ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayStepBack, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return p.frames() == before - 1; }, 3s));
  }
  ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayStepBack, 0), 0);
  EXPECT_TRUE(waitUntil([&] { return p.frames() == 50; }, 3s));
  ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayResume, 0), 0);
  EXPECT_TRUE(waitUntil([&] { return p.frames() > 55; }, 3s));
  // A new speed plays from a pause too.
  ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayPause, 0), 0);
  ASSERT_EQ(PlayControl(p.port(), nullptr, kPlaySlow, -1), 0);
  const int slowFrom = p.frames();
  EXPECT_TRUE(waitUntil([&] { return p.frames() > slowFrom + 2; }, 3s));
  EXPECT_FALSE(platform::playerPortStats(p.port()).paused);
}

TEST(PlaySdk, AnH265RecordingPlaysStepsBackToItsKeyFramesAndCaptures) {
  QTemporaryDir dir;
  PlayerPort p(recording(3, sim::VideoFormat::d1().withCodec(sim::VideoCodec::H265)));
  ASSERT_TRUE(p.opened());
  ASSERT_TRUE(waitUntil([&] { return p.frames() >= 53; }, 6s));
  ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayPause, 0), 0);
  // Back to the second group's key frame, then across it: decoded again from the first one.
  while (p.frames() > 51) {
    const int before = p.frames();
    ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayStepBack, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return p.frames() == before - 1; }, 3s)) << before;
  }
  ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayStepBack, 0), 0);
  EXPECT_TRUE(waitUntil([&] { return p.frames() == 50; }, 3s));
  const QString file = dir.filePath(QStringLiteral("h265.bmp"));
  ASSERT_EQ(CaptureBMP(p.port(), file.toUtf8().constData()), 0);
  QImage shot;
  ASSERT_TRUE(shot.load(file, "BMP"));
  EXPECT_EQ(shot.size(), QSize(704, 576));
}

TEST(PlaySdk, CapturesTheShownPictureAsBitmapAtTheStreamsSize) {
  QTemporaryDir dir;
  PlayerPort p(recording(2));
  ASSERT_TRUE(waitUntil([&] { return p.frames() >= 3; }, 5s));
  const QString file = dir.filePath(QStringLiteral("001_20260101000000.bmp"));
  ASSERT_EQ(CaptureBMP(p.port(), file.toUtf8().constData()), 0);
  QImage shot;
  ASSERT_TRUE(shot.load(file, "BMP"));
  // The bitmap has the stream's size although the window was set to 176 x 144, so a capture does
  // not depend on the display size.
  EXPECT_EQ(shot.size(), QSize(352, 288));
  EXPECT_NE(CaptureBMP(p.port(),
                       dir.filePath(QStringLiteral("no/such/folder/x.bmp")).toUtf8().constData()),
            0);
}

TEST(PlaySdk, StopBlanksTheWindowAndCloseLeavesNothing) {
  {
    PlayerPort p(recording(3));
    ASSERT_TRUE(waitUntil([&] { return !p.target().picture().isNull(); }, 5s));
    ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayStop, 0), 0);
    // Checked without waiting: the picture must be gone by the time the stop command returns.
    EXPECT_TRUE(p.target().picture().isNull());
    const int frames = p.frames();
    // Five frame times at 25 a second, enough for a play thread that went on to move the count.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(p.frames(), frames);
  }
  // The inner block has destroyed the helper, so its CloseStream has already run on the stopped
  // port.
  EXPECT_EQ(platform::playerOpenPorts(), 0);
}

TEST(PlaySdk, SoundGoesOutOnlyAtNormalSpeedWhileSwitchedOn) {
  qputenv("KESTROVA_AUDIO", "null");
  PlayerPort p(recording(6, sim::VideoFormat::cif().withAudio()));
  ASSERT_TRUE(p.opened());
  ASSERT_TRUE(waitUntil([&] { return p.frames() >= 5; }, 5s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(platform::playerPortStats(p.port()).audioSamples, 0u);
  ASSERT_EQ(OpenCloseAudio(p.port(), 1, 50000), 0);
  EXPECT_TRUE(
      waitUntil([&] { return platform::playerPortStats(p.port()).audioSamples > 4000; }, 3s));
  ASSERT_EQ(PlayControl(p.port(), nullptr, kPlayFast, 1), 0);
  ASSERT_TRUE(testsupport::waitUntilSteady(
      [&] { return static_cast<long long>(platform::playerPortStats(p.port()).audioSamples); },
      100ms));
  const auto atFast = platform::playerPortStats(p.port()).audioSamples;
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(platform::playerPortStats(p.port()).audioSamples, atFast);
}

// What the play thread showed, seen from the show hook, which also makes every picture take
// `delay` longer, as a decoder too slow for the speed would.
struct ShownPictures {
  // The play thread appends to `frames` while the test thread looks at it in its wait condition,
  // so both take this lock.
  std::mutex lock;
  std::vector<std::pair<std::int64_t, std::size_t>> frames;  // index, hash of the picture
  // Target and delay are set before the hook is installed and stay unchanged, so the hook reads
  // them without the lock.
  platform::VideoTarget* target = nullptr;
  std::chrono::milliseconds delay{0};
};
// The hook is a free function and finds its recorder through this global; null makes it return at
// once.
std::atomic<ShownPictures*> gShown{nullptr};

void recordShown(int /*port*/, std::int64_t frame) {
  ShownPictures* shown = gShown.load();
  if (shown == nullptr) return;
  const QImage picture = shown->target->picture();
  // The pixels only: what lies in the rows' padding is no part of the picture.
  std::size_t hash = 0;
  for (int y = 0; y < picture.height(); ++y) {
    // Each row's hash seeds the next, so swapped rows give another result. A row counts as four
    // bytes a pixel: 176 x 4 = 704.
    hash = qHash(QByteArrayView(picture.constScanLine(y), picture.width() * 4), hash);
  }
  {
    std::lock_guard lock(shown->lock);
    shown->frames.emplace_back(frame, hash);
  }
  // Sleeps after the lock is released, so the waiting test can read the list meanwhile.
  std::this_thread::sleep_for(shown->delay);
}

// Plays `bytes` at `speed` with every picture `delay` slower to decode, until the last frame
// has been shown; what was shown, in order.
std::vector<std::pair<std::int64_t, std::size_t>> playSlowly(const std::vector<std::uint8_t>& bytes,
                                                             int speed,
                                                             std::chrono::milliseconds delay,
                                                             std::uint64_t& skipped) {
  ShownPictures shown;
  shown.delay = delay;
  const auto target = platform::VideoTarget::create();
  shown.target = target.get();
  // Recorder and hook are in place before the port opens; otherwise the first pictures could go
  // unrecorded, and callers expect index 0 at the front.
  gShown.store(&shown);
  platform::player::StreamPlayer::AfterShowForTests = &recordShown;
  PlayerPort p(bytes, 5, true, target);
  EXPECT_TRUE(p.opened());
  if (speed > 0) {
    EXPECT_EQ(PlayControl(p.port(), nullptr, kPlayFast, speed), 0);
  }
  // The played count moves before the show hook runs: done once the hook has the last frame.
  EXPECT_TRUE(waitUntil(
      [&] {
        // The count is a position in the stream, so it reaches the total even when pictures were
        // skipped. With 200 frames it ends at 200 and the last index is 199.
        const int total = p.query(kPlayPosTotalFrames);
        if (total <= 0 || p.frames() != total) return false;
        std::lock_guard lock(shown.lock);
        return !shown.frames.empty() && shown.frames.back().first == total - 1;
      },
      60s));
  platform::player::StreamPlayer::AfterShowForTests = nullptr;
  gShown.store(nullptr);
  // Read while the port is still open.
  skipped = platform::playerPortStats(p.port()).framesSkipped;
  std::lock_guard lock(shown.lock);
  return shown.frames;
}

TEST(PlaySdk, FastPlayTooSlowToKeepUpJumpsToKeyFramesAndShowsThemWhole) {
  // The clips repeat one group of 50 pictures beginning with a key frame: the reference is one
  // group played at normal speed, where a slow decoder makes the pictures late, never missing.
  constexpr std::int64_t kGroup = 50;
  std::uint64_t skipped = 0;
  // A picture has 40 ms at normal speed and the hook takes 30 of them. Lateness must not lead to
  // skipping here, or the comparison below would have gaps.
  const auto reference = playSlowly(recording(2), 0, 30ms, skipped);
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(kGroup));
  EXPECT_EQ(skipped, 0u);
  std::map<std::int64_t, std::size_t> picture;
  for (const auto& [index, hash] : reference) picture[index] = hash;
  // Still 50 after keying by index, so no index was shown twice.
  ASSERT_EQ(picture.size(), static_cast<std::size_t>(kGroup));

  struct Case {
    // At x4 a picture has 10 ms against a delay of 25; at x16 it has 2.5 ms against 10.
    int speed;
    std::chrono::milliseconds delay;
  } cases[] = {{2, 25ms}, {4, 10ms}};  // x4 and x16, each at least twice too slow
  // Eight seconds are 200 pictures in four groups, with key frames at 0, 50, 100 and 150.
  const auto bytes = recording(8);
  for (const auto& c : cases) {
    const auto shown = playSlowly(bytes, c.speed, c.delay, skipped);
    ASSERT_FALSE(shown.empty()) << "speed " << c.speed;
    EXPECT_GT(skipped, 0u) << "speed " << c.speed;
    // A picture is either shown or counted as skipped; none may vanish or count twice.
    EXPECT_EQ(shown.size() + skipped, 200u) << "speed " << c.speed;
    EXPECT_EQ(shown.front().first, 0) << "speed " << c.speed;
    // Index 199 is no key frame, so the player has to play the end of a group in full to reach it
    // instead of jumping past the end.
    EXPECT_EQ(shown.back().first, 199) << "speed " << c.speed;
    int jumps = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto [index, hash] = shown[i];
      // Every picture is the one a decode from the start gives: nothing decoded from a
      // reference picture that was passed over.
      EXPECT_EQ(hash, picture[index % kGroup]) << "speed " << c.speed << " frame " << index;
      if (i == 0) continue;
      const std::int64_t before = shown[i - 1].first;
      ASSERT_GT(index, before) << "speed " << c.speed;
      if (index != before + 1) {
        ++jumps;
        // Going from 30 to 50 is a proper jump; going from 30 to 32 would fail, as 32 builds on
        // pictures that were passed over.
        EXPECT_EQ(index % kGroup, 0) << "speed " << c.speed << ": jumped to " << index;
      }
    }
    EXPECT_GT(jumps, 0) << "speed " << c.speed;
  }
}

}  // namespace
