// The region zoom window against real decoder ports fed with the simulator's streams.
#include "view/region_zoom_form.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>

#include "sim/video/test_picture.h"
#include "tests/platform/decoder/decoder_test_support.h"
#include "tests/support/test_support.h"
#include "view/video_surface.h"

namespace {

using decodertest::feed;
using decodertest::liveStream;
using decodertest::waitIdle;
using namespace std::chrono_literals;

// Checks which part of a decoded picture the zoom window receives, when it stops receiving, and
// what it saves. The fixture opens a decoder port from a stream's 64-byte header, a form then adds
// a display region on that port, and fed bytes reach the form's panel as pictures. The ports are
// shared by the whole process, so all are closed after each test, when the forms local to the test
// body are already gone.
class RegionZoomTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int p = 0; p < T15_PORT_COUNT; ++p) T15_CloseStream(p);
  }
  // Port `port` playing channel `channel` with no panel: only the zoom window shows it.
  void play(int port, int channel) {
    // A length of 0 ms is enough, since only the header is used here.
    const auto s = liveStream(channel, sim::VideoFormat::cif(), 0ms);
    ASSERT_TRUE(T15_OpenStream(port, s.header.data(), 64, 2));
    ASSERT_TRUE(T15_Play(port, nullptr));
  }
  void feedSecond(int port, int channel, std::chrono::milliseconds from,
                  std::chrono::milliseconds to) {
    // The stream is built anew on each call and read up to `from` without feeding it, so feeding 1
    // s to 2 s continues where 0 to 1 s ended.
    sim::ChannelStream s(channel, sim::VideoFormat::cif());
    if (from.count() > 0) {
      std::vector<std::uint8_t> skip;
      s.readUntil(from, skip);
    }
    std::vector<std::uint8_t> bytes;
    s.readUntil(to, bytes);
    ASSERT_TRUE(feed(port, bytes, 8192));
    // Once the port is idle the picture counts no longer move and can be compared exactly.
    ASSERT_TRUE(waitIdle(port));
  }
};

TEST_F(RegionZoomTest, ClosingRemovesExactlyTheLastRegion) {
  play(3, 5);
  TRegionZoomForm form([](int) { return std::string(); });
  form.show();
  const T15_RECT first{0, 0, 176, 144};
  const T15_RECT last{176, 144, 352, 288};
  ASSERT_TRUE(form.ShowRegion(3, first));
  // The second region takes the place of the first on the same panel.
  ASSERT_TRUE(form.ShowRegion(3, last));
  EXPECT_EQ(form.ZoomPort, 3);
  EXPECT_EQ(form.ZoomRect.left, 176);
  feedSecond(3, 5, 0ms, 1s);
  const auto shown = form.pn_ZoomPanel->picturesReceived();
  EXPECT_GT(shown, 20u);

  form.bt_Close->click();
  EXPECT_FALSE(form.isVisible());
  // The region is gone: removing it again finds nothing, and no more pictures arrive.
  EXPECT_FALSE(T15_SetDisplayRegion(3, 1, &last, form.pn_ZoomPanel->handle(), 0));
  feedSecond(3, 5, 1s, 2s);
  // An exact match also rules out the first region: had it been left behind, it would still
  // deliver pictures.
  EXPECT_EQ(form.pn_ZoomPanel->picturesReceived(), shown);
}

TEST_F(RegionZoomTest, ASecondZoomOnAnotherPanelClosesTheFirstAndShowsTheWholePicture) {
  play(1, 2);
  play(2, 3);
  TRegionZoomWindow zoom([](int) { return std::string(); }, nullptr);
  zoom.Start(1);
  // QPointer turns null when the form is deleted, which shows that it was destroyed and not merely
  // hidden.
  QPointer<TRegionZoomForm> first = zoom.Form();
  const T15_RECT corner{0, 0, 100, 100};
  zoom.ShowRegion(1, corner);
  EXPECT_EQ(first->ZoomRect.right, 100);
  zoom.Start(2);
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(zoom.Form(), nullptr);
  EXPECT_TRUE(zoom.IsVisible());
  EXPECT_EQ(zoom.Form()->ZoomPort, 2);
  // The corner chosen on port 1 must not carry over: the new zoom begins with the full 352x288
  // picture.
  const T15_RECT r = zoom.Form()->ZoomRect;
  EXPECT_EQ(std::tuple(r.left, r.top, r.right, r.bottom), std::tuple(0, 0, 352, 288));
  EXPECT_EQ(zoom.Form()->size(), QSize(TRegionZoomForm::kWidth, TRegionZoomForm::kHeight));
}

TEST_F(RegionZoomTest, CaptureSavesWhatTheZoomPanelShowsAsABitmap) {
  QTemporaryDir dir;
  int asked = -1;
  // The form's callback reads this variable at each call, so the test can change the answer
  // between captures.
  std::string target = (std::filesystem::path(dir.path().toStdString()) / "snap.bmp").string();
  TRegionZoomForm form([&](int port) {
    asked = port;
    return target;
  });
  form.show();
  play(6, 7);
  // Nothing to save before a picture arrives, and nothing without a drive.
  EXPECT_EQ(form.CaptureFrame(), "");
  const T15_RECT quarter{176, 144, 352, 288};
  ASSERT_TRUE(form.ShowRegion(6, quarter));
  // Such a short feed makes the newest picture a known one, number 1, to compare with below.
  feedSecond(6, 7, 0ms, 40ms);
  ASSERT_TRUE(testsupport::waitUntil([&] { return form.pn_ZoomPanel->picturesReceived() > 0; }));
  const std::string saved = target;
  // Now a picture is there but the callback gives no path, so nothing may be written.
  target.clear();
  EXPECT_EQ(form.CaptureFrame(), "");
  EXPECT_FALSE(std::filesystem::exists(saved));

  target = saved;
  form.bt_Capture->click();
  EXPECT_EQ(asked, 6);
  EXPECT_EQ(form.lb_Saved->text(), QStringLiteral("已保存 ") + QString::fromStdString(saved));
  QImage bmp;
  ASSERT_TRUE(bmp.load(QString::fromStdString(saved), "BMP"));
  // The bitmap has the panel's size, not the 176x144 of the region.
  EXPECT_EQ(bmp.size(), form.pn_ZoomPanel->size());
  // The bottom-right quarter of the channel's newest picture, enlarged.
  const QImage expected = sim::drawTestPicture(7, 1, 50, 352, 288)
                              .copy(176, 144, 176, 144)
                              .scaled(bmp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
  const QImage got = bmp.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      const QRgb a = got.pixel(x, y);
      const QRgb b = expected.pixel(x, y);
      sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
             std::abs(qBlue(a) - qBlue(b));
    }
  }
  // The mean difference per colour component: a pixel off by 6, 9 and 3 adds 18, which counts as
  // 6. The limit leaves room for lossy coding and a different scaler.
  EXPECT_LT(sum / (3.0 * got.width() * got.height()), 12.0);
}

}  // namespace
