// Converting a decoder's frame straight into a window's pixels.
#include "platform/decoder/video_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/decoder/video_frame_data.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using platform::FrameConverter;
using platform::VideoFrame;

// A 4:2:0 frame with a diagonal gradient in luma and flat chroma.
VideoFrame gradientFrame(int width, int height) {
  VideoFrame vf;
  vf.frame.reset(av_frame_alloc());
  vf.frame->format = AV_PIX_FMT_YUV420P;
  vf.frame->width = width;
  vf.frame->height = height;
  if (av_frame_get_buffer(vf.frame.get(), 0) < 0) return {};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      vf.frame->data[0][y * vf.frame->linesize[0] + x] = static_cast<std::uint8_t>((x + y) & 0xFF);
    }
  }
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < (height + 1) / 2; ++y) {
      std::fill_n(vf.frame->data[p] + y * vf.frame->linesize[p], (width + 1) / 2,
                  std::uint8_t{128});
    }
  }
  return vf;
}

TEST(FrameConverterTest, WritesEveryPixelOfItsRowsAndNothingPastTheSlack) {
  // libswscale's vector code writes whole blocks past a row's end; how far is what the slack
  // allows for. Widths odd and even, shrinks with either filter, enlargements.
  constexpr std::uint32_t kSentinel = 0xABCDEF12;
  constexpr int kSlack = FrameConverter::kRowSlackPixels;
  FrameConverter converter;
  for (const QSize source : {QSize(352, 288), QSize(704, 576)}) {
    const VideoFrame frame = gradientFrame(source.width(), source.height());
    ASSERT_TRUE(frame.frame) << source.width();
    std::vector<QSize> sizes;
    // Heights cycle from 9 to 15 along with the widths, so w=10 gives 10x12. One converter serves
    // every size and both sources, so nothing it keeps from one call may spoil the next.
    for (int w = 2; w <= 130; ++w) sizes.emplace_back(w, 9 + w % 7);
    for (const QSize big : {QSize(352, 288), QSize(703, 575), QSize(704, 576), QSize(1001, 777)}) {
      sizes.push_back(big);
    }
    for (const QSize size : sizes) {
      const std::string name = std::to_string(source.width()) + " to " +
                               std::to_string(size.width()) + "x" + std::to_string(size.height());
      // Each row is the picture, then a slack that may be overwritten, then an equally wide guard
      // that may not. One more guard row lies below the picture.
      const int rowPixels = size.width() + 2 * kSlack;
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(rowPixels) * (size.height() + 1),
                                        kSentinel);
      ASSERT_TRUE(converter.convert(frame, size, reinterpret_cast<unsigned char*>(pixels.data()),
                                    rowPixels * 4))
          << name;
      int unwritten = 0;
      int pastSlack = 0;
      for (int r = 0; r <= size.height(); ++r) {
        for (int c = 0; c < rowPixels; ++c) {
          const bool written = pixels[static_cast<std::size_t>(r) * rowPixels + c] != kSentinel;
          // Pixels from width up to width + kSlack in picture rows fall into neither branch, since
          // writing there is allowed but not required. The row at r == size.height() counts as
          // guard over its full length.
          if (r < size.height() && c < size.width()) {
            unwritten += written ? 0 : 1;
          } else if (r == size.height() || c >= size.width() + kSlack) {
            pastSlack += written ? 1 : 0;
          }
        }
      }
      EXPECT_EQ(unwritten, 0) << name;
      EXPECT_EQ(pastSlack, 0) << name;
    }
  }
}

TEST(FrameConverterTest, ConvertsIntoARectangleOfAWindowAndLeavesTheRestAlone) {
  // The rectangle stands for a panel inside a window's pixels: its neighbours' pixels, those in
  // the slack right of it included, come out as they went in.
  const VideoFrame frame = gradientFrame(352, 288);
  FrameConverter converter;
  const QImage reference = converter.toImage(frame, QSize(121, 99));
  // This has to hold before the loop, which reads the reference at offsets up to (120, 98).
  ASSERT_EQ(reference.size(), QSize(121, 99));
  QImage window(300, 200, QImage::Format_RGB32);
  window.fill(QColor(10, 200, 30));
  const QRect panel(17, 40, 121, 99);
  ASSERT_TRUE(converter.convertInto(frame, window, panel));
  int wrongInside = 0;
  int changedOutside = 0;
  for (int y = 0; y < window.height(); ++y) {
    for (int x = 0; x < window.width(); ++x) {
      const QRgb p = window.pixel(x, y);
      if (panel.contains(x, y)) {
        wrongInside += p == reference.pixel(x - panel.x(), y - panel.y()) ? 0 : 1;
      } else {
        // The fill is no grey, so a stray converted pixel shows up here. Both sides carry alpha
        // 0xFF, as pixel() returns it for RGB32.
        changedOutside += p == qRgb(10, 200, 30) ? 0 : 1;
      }
    }
  }
  EXPECT_EQ(wrongInside, 0);
  EXPECT_EQ(changedOutside, 0);
}

TEST(FrameConverterTest, APictureAcrossTheWholeWidthIsWrittenAsItsOwnImageAndNoFurther) {
  // A full-screen picture leaves no room right of its rows for the scaler's overrun, and none
  // below the last one. Rows below the picture (a bar under it) stay as they were.
  FrameConverter converter;
  for (const QSize size : {QSize(352, 288), QSize(128, 60), QSize(64, 2)}) {
    const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
    const VideoFrame frame = gradientFrame(size.width(), size.height());
    ASSERT_TRUE(frame.frame) << name;
    const QImage reference = converter.toImage(frame, size);
    ASSERT_EQ(reference.size(), size) << name;
    QImage window(size.width(), size.height() + 3, QImage::Format_RGB32);
    window.fill(QColor(10, 200, 30));
    ASSERT_TRUE(converter.convertInto(frame, window, QRect(QPoint(0, 0), size))) << name;
    int wrong = 0;
    for (int y = 0; y < window.height(); ++y) {
      for (int x = 0; x < window.width(); ++x) {
        const QRgb want = y < size.height() ? reference.pixel(x, y) : qRgb(10, 200, 30);
        wrong += window.pixel(x, y) == want ? 0 : 1;
      }
    }
    EXPECT_EQ(wrong, 0) << name;
    // The same at the bottom of the window, where the last row's overrun would leave it.
    QImage exact(size, QImage::Format_RGB32);
    exact.fill(Qt::black);
    ASSERT_TRUE(converter.convertInto(frame, exact, QRect(QPoint(0, 0), size))) << name;
    EXPECT_TRUE(exact == reference.convertToFormat(QImage::Format_RGB32)) << name;
  }
  // Across the width but scaled, not from the left edge, of an odd height or a width the
  // scaler's blocks do not fill: refused, the window left alone.
  QImage window(300, 200, QImage::Format_RGB32);
  window.fill(Qt::black);
  const QImage before = window.copy();
  struct Refused {
    const char* name;
    QSize frame;
    QRect rect;
  };
  const Refused refused[] = {
      {"scaled", {352, 288}, {0, 0, 300, 200}},
      {"not from the left edge", {290, 200}, {10, 0, 290, 200}},
      {"an odd height", {300, 199}, {0, 0, 300, 199}},
      {"a width of part blocks", {300, 200}, {0, 0, 300, 200}},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(
        converter.convertInto(gradientFrame(r.frame.width(), r.frame.height()), window, r.rect))
        << r.name;
  }
  EXPECT_TRUE(window == before);
}

TEST(FrameConverterTest, RefusesWhatItCannotWriteSafely) {
  FrameConverter converter;
  const VideoFrame frame = gradientFrame(352, 288);
  std::vector<std::uint32_t> pixels(400 * 300);
  auto* bits = reinterpret_cast<unsigned char*>(pixels.data());
  EXPECT_FALSE(converter.convert(frame, QSize(1, 10), bits, 400 * 4)) << "one column";
  EXPECT_FALSE(converter.convert(frame, QSize(100, 0), bits, 400 * 4)) << "no rows";
  // 380 of 400 pixels leaves 20 spare, so this case relies on the slack being larger. The
  // 200-pixel cases below leave ample room, so their refusal has to come from the frame.
  EXPECT_FALSE(converter.convert(frame, QSize(380, 10), bits, 400 * 4)) << "no room for slack";
  EXPECT_FALSE(converter.convert(VideoFrame{}, QSize(200, 10), bits, 400 * 4)) << "no frame";
  VideoFrame outside = gradientFrame(352, 288);
  // Columns 300 to 399 are asked of a frame 352 wide, so 48 of them don't exist.
  outside.source = QRect(300, 0, 100, 100);
  EXPECT_FALSE(converter.convert(outside, QSize(200, 10), bits, 400 * 4)) << "source outside";

  QImage window(300, 200, QImage::Format_RGB32);
  window.fill(Qt::black);
  // The rectangle itself fits, ending at 290 of 300, but the 10 pixels left are too few for the
  // slack.
  EXPECT_FALSE(converter.convertInto(frame, window, QRect(200, 0, 90, 50))) << "at the edge";
  EXPECT_FALSE(converter.convertInto(frame, window, QRect(0, 180, 90, 50))) << "below";
  EXPECT_FALSE(converter.convertInto(frame, window, QRect(-1, 0, 90, 50))) << "left of it";
  {
    // Copying a QImage shares its pixels, so writing in place would alter the held copy too. Once
    // it goes out of scope the same rectangle is accepted.
    const QImage held = window;  // a grab of the window still held somewhere
    EXPECT_FALSE(converter.convertInto(frame, window, QRect(0, 0, 90, 50))) << "shared";
  }
  EXPECT_TRUE(converter.convertInto(frame, window, QRect(0, 0, 90, 50)));
}

}  // namespace
