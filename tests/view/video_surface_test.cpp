// The video surface under the offscreen platform, fed by real decoder ports.
#include <gtest/gtest.h>

#include <QDir>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <memory>
#include <thread>

#include "sim/video/test_picture.h"
#include "tests/platform/decoder/decoder_test_support.h"
#include "tests/support/test_support.h"
#include "view/video_surface.h"

namespace {

using decodertest::feed;
using decodertest::liveStream;
using decodertest::waitIdle;
using namespace std::chrono_literals;
using view::VideoSurface;

double meanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size() || x.isNull()) return 1e9;
  double sum = 0;
  for (int r = 0; r < x.height(); ++r) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c) {
      sum += std::abs(qRed(p[c]) - qRed(q[c])) + std::abs(qGreen(p[c]) - qGreen(q[c])) +
             std::abs(qBlue(p[c]) - qBlue(q[c]));
    }
  }
  return sum / (3.0 * x.width() * x.height());
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class VideoSurfaceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int p = 0; p < T15_PORT_COUNT; ++p) T15_CloseStream(p);
  }
};

TEST_F(VideoSurfaceTest, ShowsTheNewestPictureAtItsOwnSize) {
  const auto format = sim::VideoFormat::d1(sim::VideoProfile::Main);
  sim::ChannelStream stream(21, format);
  std::vector<std::uint8_t> bytes(stream.header().begin(), stream.header().end());
  stream.readUntil(1s, bytes);
  VideoSurface surface;
  surface.resize(704, 576);
  surface.show();
  ASSERT_TRUE(T15_OpenStream(30, stream.header().data(), 64, 2));
  ASSERT_TRUE(T15_Play(30, surface.handle()));
  ASSERT_TRUE(feed(30, bytes, 102400));
  ASSERT_TRUE(waitIdle(30));
  const auto count =
      decodertest::completePictures(std::span(bytes).subspan(sim::ChannelStream::kHeaderSize));
  EXPECT_EQ(surface.picturesReceived(), static_cast<std::uint64_t>(count.complete));

  // The display tick brings the newest picture on screen.
  const int newest = static_cast<int>(count.complete) - 1;
  const QImage expected = sim::drawTestPicture(21, newest, 50, 704, 576);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return meanDifference(surface.grab().toImage(), expected) < 6.0; }, 5s));
  const QImage shot = surface.grab().toImage();
  shot.save(QDir::temp().filePath("kestrova-decoded-frame.png"));

  // Resized: the decoder converts to the new size from the next picture on.
  surface.resize(352, 288);
  testsupport::waitUntil([] { return false; }, 30ms);
  bytes.clear();
  stream.readUntil(1200ms, bytes);
  ASSERT_TRUE(feed(30, bytes, 102400));
  ASSERT_TRUE(waitIdle(30));
  EXPECT_EQ(surface.currentPicture().size(), QSize(352, 288));
  const int last = newest + static_cast<int>(decodertest::completePictures(bytes).complete) +
                   (count.lastPending ? 1 : 0);
  const QImage small = sim::drawTestPicture(21, last, 50, 704, 576)
                           .scaled(352, 288, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return meanDifference(surface.grab().toImage(), small) < 8.0; }, 5s));
}

TEST_F(VideoSurfaceTest, AHiddenSurfaceGetsNoPicturesUntilItIsShownAgain) {
  // A panel outside the split or behind a maximised one: its port goes on decoding (the next
  // pictures depend on it) but converts nothing for it.
  sim::ChannelStream stream(23, sim::VideoFormat::cif());
  std::vector<std::uint8_t> bytes(stream.header().begin(), stream.header().end());
  stream.readUntil(1s, bytes);
  QWidget panel;
  panel.resize(200, 160);
  auto* surface = new VideoSurface(&panel);
  surface->resize(176, 144);
  panel.show();
  ASSERT_TRUE(T15_OpenStream(31, stream.header().data(), 64, 2));
  ASSERT_TRUE(T15_Play(31, surface->handle()));
  ASSERT_TRUE(feed(31, bytes, 8192));
  ASSERT_TRUE(waitIdle(31));
  const auto shown = surface->picturesReceived();
  EXPECT_GT(shown, 20u);

  panel.hide();
  bytes.clear();
  stream.readUntil(2s, bytes);
  ASSERT_TRUE(feed(31, bytes, 8192));
  ASSERT_TRUE(waitIdle(31));
  EXPECT_EQ(surface->picturesReceived(), shown);
  EXPECT_GT(platform::decoderPortStats(31).picturesDecoded, shown + 20);

  panel.show();
  bytes.clear();
  stream.readUntil(2200ms, bytes);
  ASSERT_TRUE(feed(31, bytes, 8192));
  ASSERT_TRUE(waitIdle(31));
  EXPECT_GT(surface->picturesReceived(), shown);
  EXPECT_EQ(surface->currentPicture().size(), QSize(176, 144));
}

TEST_F(VideoSurfaceTest, TheTickRepaintsOnlySurfacesWhosePictureChanged) {
  const auto stream = liveStream(22, sim::VideoFormat::cif(), 1s);
  VideoSurface playing;
  VideoSurface idle;
  playing.resize(176, 144);
  idle.resize(176, 144);
  playing.show();
  idle.show();
  testsupport::waitUntil([] { return false; }, 50ms);  // first exposure paints
  PaintCounter playingPaints(&playing);
  PaintCounter idlePaints(&idle);
  ASSERT_TRUE(T15_OpenStream(31, stream.header.data(), 64, 2));
  ASSERT_TRUE(T15_Play(31, playing.handle()));
  // Fed at about the live rate, so that many ticks pass.
  for (std::size_t pos = 0; pos < stream.ts.size(); pos += 4096) {
    ASSERT_TRUE(feed(
        31, std::span(stream.ts).subspan(pos, std::min<std::size_t>(4096, stream.ts.size() - pos)),
        4096));
    testsupport::waitUntil([] { return false; }, 10ms);
  }
  ASSERT_TRUE(waitIdle(31));
  testsupport::waitUntil([] { return false; }, 50ms);
  EXPECT_EQ(idlePaints.paints, 0);
  EXPECT_GE(playingPaints.paints, 5);
  EXPECT_LE(playingPaints.paints, static_cast<int>(playing.picturesReceived()));
}

TEST_F(VideoSurfaceTest, DecodingGoesOnWhileTheUiThreadIsBusy) {
  const auto stream = liveStream(23, sim::VideoFormat::cif(), 2s);
  VideoSurface surface;
  surface.resize(352, 288);
  surface.show();
  ASSERT_TRUE(T15_OpenStream(32, stream.header.data(), 64, 2));
  ASSERT_TRUE(T15_Play(32, surface.handle()));
  // The UI thread runs no event loop while the stream is decoded: nothing waits for it.
  std::thread feeder([&] { EXPECT_TRUE(feed(32, stream.whole(), 8192)); });
  feeder.join();
  ASSERT_TRUE(waitIdle(32));
  EXPECT_EQ(surface.picturesReceived(),
            static_cast<std::uint64_t>(decodertest::completePictures(stream.ts).complete));
  // Only the newest picture is shown once the UI comes back.
  const QImage newest = sim::drawTestPicture(23, 49, 50, 352, 288);
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return meanDifference(surface.grab().toImage(), newest) < 6.0; }, 5s));
}

TEST_F(VideoSurfaceTest, StopBlanksTheSurfaceAndASurfaceMayGoWhileItsPortPlays) {
  const auto stream = liveStream(24, sim::VideoFormat::cif(), 1s);
  VideoSurface surface;
  surface.resize(176, 144);
  surface.show();
  ASSERT_TRUE(T15_OpenStream(33, stream.header.data(), 64, 2));
  ASSERT_TRUE(T15_Play(33, surface.handle()));
  ASSERT_TRUE(feed(33, stream.whole(), 8192));
  ASSERT_TRUE(waitIdle(33));
  ASSERT_FALSE(surface.currentPicture().isNull());
  ASSERT_TRUE(T15_Stop(33));
  QImage black(176, 144, QImage::Format_RGB32);
  black.fill(Qt::black);
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return meanDifference(surface.grab().toImage(), black) < 0.5; }, 5s));

  // The panel goes away while its port still plays and data still arrives.
  auto doomed = std::make_unique<VideoSurface>();
  doomed->resize(176, 144);
  const auto more = liveStream(24, sim::VideoFormat::cif(), 3s);
  ASSERT_TRUE(T15_Stop(33));
  ASSERT_TRUE(T15_Play(33, doomed->handle()));
  std::thread feeder([&] { EXPECT_TRUE(feed(33, more.whole(), 1000)); });
  testsupport::waitUntil([&] { return doomed->picturesReceived() > 3; }, 5s);
  doomed.reset();
  feeder.join();
  ASSERT_TRUE(waitIdle(33));
  EXPECT_GT(platform::decoderPortStats(33).picturesDecoded, 50u);
  EXPECT_TRUE(T15_CloseStream(33));
}

// The window's own pixels (its backing store), not a fresh rendering of its widgets.
QImage windowPixels(QWidget& window) {
  return window.screen()
      ->grabWindow(window.winId())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

TEST_F(VideoSurfaceTest, AFrameIsConvertedStraightIntoTheWindowAndOnlyWhereTheSurfaceIs) {
  struct Case {
    const char* name;
    int channel;
    sim::VideoFormat format;
    QSize window;
    QRect surface;
  };
  const Case cases[] = {
      // A large picture at its own size (any other is converted by the decoder), away from the
      // window's edges: right of its last column above all.
      {"720p in a larger window", 25, sim::VideoFormat::hd720(), {1400, 800}, {21, 33, 1280, 720}},
      // A channel full screen: the picture fills the window's width at its own size, so
      // nothing is right of its rows for the scaler's overrun; a bar below it.
      {"720p across the window", 27, sim::VideoFormat::hd720(), {1280, 760}, {0, 0, 1280, 720}},
  };
  constexpr int kPort = 34;
  for (const Case& c : cases) {
    const auto stream = liveStream(c.channel, c.format, 1s);
    QWidget window;
    window.resize(c.window);
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0, 128, 255));
    window.setPalette(palette);
    auto* surface = new VideoSurface(&window);
    surface->setGeometry(c.surface);
    window.show();
    ASSERT_TRUE(T15_OpenStream(kPort, stream.header.data(), 64, 2)) << c.name;
    ASSERT_TRUE(T15_Play(kPort, surface->handle())) << c.name;
    ASSERT_TRUE(feed(kPort, stream.whole(), 65536)) << c.name;
    ASSERT_TRUE(waitIdle(kPort)) << c.name;
    ASSERT_TRUE(testsupport::waitUntil([&] { return surface->picturesDrawnInPlace() > 0; }, 5s))
        << c.name;
    testsupport::waitUntil([] { return false; }, 50ms);  // the newest picture's paint

    const QImage pixels = windowPixels(window);
    ASSERT_EQ(pixels.size(), c.window) << c.name;
    // Pixel for pixel what the converted picture shows...
    EXPECT_TRUE(pixels.copy(surface->geometry()) ==
                surface->currentPicture().convertToFormat(QImage::Format_RGB32))
        << c.name;
    // ...and the background untouched around it.
    int changed = 0;
    for (int y = 0; y < pixels.height(); ++y) {
      for (int x = 0; x < pixels.width(); ++x) {
        if (!surface->geometry().contains(x, y) && pixels.pixel(x, y) != qRgb(0, 128, 255)) {
          ++changed;
        }
      }
    }
    EXPECT_EQ(changed, 0) << c.name;
    T15_CloseStream(kPort);
  }
}

TEST_F(VideoSurfaceTest, ACoveredSurfaceDrawsAroundWhatCoversIt) {
  // A sibling above part of the surface (a label over a panel): the surface's own pixels must
  // not be written over it, so its pictures go through the painter and its clip.
  const auto stream = liveStream(26, sim::VideoFormat::cif(), 1s);
  QWidget window;
  window.resize(400, 300);
  auto* surface = new VideoSurface(&window);
  surface->setGeometry(20, 30, 280, 220);
  auto* cover = new QWidget(&window);
  cover->setGeometry(150, 60, 40, 30);
  cover->setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::red);
  cover->setPalette(palette);
  cover->raise();
  window.show();
  ASSERT_TRUE(T15_OpenStream(35, stream.header.data(), 64, 2));
  ASSERT_TRUE(T15_Play(35, surface->handle()));
  ASSERT_TRUE(feed(35, stream.whole(), 8192));
  ASSERT_TRUE(waitIdle(35));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !surface->currentPicture().isNull(); }, 5s));
  testsupport::waitUntil([] { return false; }, 50ms);  // the newest picture's paint
  const QImage pixels = windowPixels(window);
  const QImage picture = surface->currentPicture().convertToFormat(QImage::Format_RGB32);
  int notRed = 0;
  int notPicture = 0;
  for (int y = 30; y < 250; ++y) {
    for (int x = 20; x < 300; ++x) {
      if (cover->geometry().contains(x, y)) {
        notRed += pixels.pixel(x, y) == qRgb(255, 0, 0) ? 0 : 1;
      } else {
        notPicture += pixels.pixel(x, y) == picture.pixel(x - 20, y - 30) ? 0 : 1;
      }
    }
  }
  EXPECT_EQ(notRed, 0);
  EXPECT_EQ(notPicture, 0);
  EXPECT_EQ(surface->picturesDrawnInPlace(), 0u);
}

}  // namespace
