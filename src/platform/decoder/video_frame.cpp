#include "platform/decoder/video_frame.h"

#include <cstring>

#include "platform/decoder/frame_tools.h"
#include "platform/decoder/scale_plan.h"
#include "platform/decoder/video_frame_data.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace platform {

struct FrameConverter::State {
  ffmpeg::SwsPtr sws;
  ffmpeg::SwsPtr tailSws;  // the last rows of a picture that fills the window's width
};

FrameConverter::FrameConverter() : state_(std::make_unique<State>()) {}
FrameConverter::~FrameConverter() = default;

namespace {

// convertFrame without the check that each row has room for the scaler's overrun after it: the
// caller has made sure that what it overwrites there is its own.
bool convertRows(const AVFrame* f, QRect source, QSize size, unsigned char* bits,
                 std::ptrdiff_t stride, ffmpeg::SwsPtr& sws) {
  if (f == nullptr || bits == nullptr || size.width() < 2 || size.height() < 1) return false;
  const auto* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return false;
  const QRect src = source.isEmpty() ? QRect(0, 0, f->width, f->height) : source;
  if (src.isEmpty() || src.left() < 0 || src.top() < 0 || src.right() >= f->width ||
      src.bottom() >= f->height) {
    return false;
  }
  // swscale has no vector code for an odd output width and is three times slower there; an odd
  // width is converted one column narrower and its last column repeated.
  const int convertWidth = size.width() & ~1;
  const bool planar = (desc->flags & AV_PIX_FMT_FLAG_PLANAR) != 0;
  const decoder::ScalePlan plan =
      decoder::planScale(src.size(), QSize(convertWidth, size.height()), planar);
  sws.reset(sws_getCachedContext(
      sws.release(), src.width(), plan.sourceRows, static_cast<AVPixelFormat>(f->format),
      convertWidth, size.height(), AV_PIX_FMT_BGRA,
      plan.filter == decoder::ScalePlan::Filter::Area ? SWS_AREA : SWS_BILINEAR, nullptr, nullptr,
      nullptr));
  if (!sws) return false;
  int steps[4] = {};
  av_image_fill_max_pixsteps(steps, nullptr, desc);
  const std::uint8_t* planes[4] = {};
  for (int i = 0; i < 4 && f->data[i] != nullptr; ++i) {
    const bool chroma = i == 1 || i == 2;
    const int x = chroma ? src.x() >> desc->log2_chroma_w : src.x();
    const int y = chroma ? src.y() >> desc->log2_chroma_h : src.y();
    planes[i] = f->data[i] + static_cast<std::ptrdiff_t>(y) * f->linesize[i] +
                static_cast<std::ptrdiff_t>(x) * steps[i];
  }
  int lineSizes[4] = {};
  for (int i = 0; i < 4; ++i) lineSizes[i] = f->linesize[i] * plan.rowStep;
  std::uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
  const int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
  if (sws_scale(sws.get(), planes, lineSizes, 0, plan.sourceRows, dst, dstStride) <= 0) {
    return false;
  }
  if (convertWidth != size.width()) {
    for (int r = 0; r < size.height(); ++r) {
      unsigned char* row = bits + static_cast<std::ptrdiff_t>(r) * stride;
      std::memcpy(row + convertWidth * 4, row + (convertWidth - 1) * 4, 4);
    }
  }
  return true;
}

}  // namespace

bool convertFrame(const AVFrame* f, QRect source, QSize size, unsigned char* bits,
                  std::ptrdiff_t stride, ffmpeg::SwsPtr& sws) {
  if (stride < static_cast<std::ptrdiff_t>(size.width() + FrameConverter::kRowSlackPixels) * 4) {
    return false;
  }
  return convertRows(f, source, size, bits, stride, sws);
}

bool FrameConverter::convert(const VideoFrame& frame, QSize size, unsigned char* bits,
                             std::ptrdiff_t stride) {
  return convertFrame(frame.frame.get(), frame.source, size, bits, stride, state_->sws);
}

bool FrameConverter::convertAcrossWidth(const VideoFrame& frame, QImage& image, QRect rect) {
  const AVFrame* f = frame.frame.get();
  const QRect source =
      frame.source.isEmpty() && f != nullptr ? QRect(0, 0, f->width, f->height) : frame.source;
  // libswscale's direct path for 4:2:0 at its own size needs an even number of rows, takes each
  // pair of rows with its own chroma row, and writes whole blocks of pixels: where a row has no
  // room for a block's overrun, it leaves the row's last block short instead. An even height and
  // a width of whole blocks keep both parts on that path and complete, so they come out exactly
  // as the whole would.
  if (rect.left() != 0 || rect.width() != image.width() || source.size() != rect.size() ||
      rect.height() % 2 != 0 || source.y() % 2 != 0 || rect.width() % kRowSlackPixels != 0) {
    return false;
  }
  const std::ptrdiff_t stride = image.bytesPerLine();
  unsigned char* origin = image.bits() + rect.top() * stride;
  // Row for row, each row's overrun lands on the start of the next, which is written after it;
  // the last rows' would land past the window, so they go through rows of their own.
  constexpr int kTailRows = 2;
  const int rows = rect.height() - kTailRows;
  if (rows > 0 && !convertRows(f, QRect(source.x(), source.y(), source.width(), rows),
                               QSize(rect.width(), rows), origin, stride, state_->sws)) {
    return false;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * 4;
  const std::size_t tailStride = rowBytes + kRowSlackPixels * 4;
  tail_.resize(tailStride * kTailRows);
  if (!convertRows(f, QRect(source.x(), source.y() + rows, source.width(), kTailRows),
                   QSize(rect.width(), kTailRows), tail_.data(),
                   static_cast<std::ptrdiff_t>(tailStride), state_->tailSws)) {
    return false;
  }
  for (int r = 0; r < kTailRows; ++r) {
    std::memcpy(origin + (rows + r) * stride, tail_.data() + r * tailStride, rowBytes);
  }
  return true;
}

bool FrameConverter::convertInto(const VideoFrame& frame, QImage& image, QRect rect) {
  if (image.depth() != 32 || rect.isEmpty() || rect.left() < 0 || rect.top() < 0 ||
      rect.bottom() >= image.height() || rect.right() >= image.width()) {
    return false;
  }
  // A shared image would be copied by the first write: the pixels would land in the copy.
  if (!image.isDetached()) return false;
  if (rect.right() + kRowSlackPixels >= image.width()) {
    return convertAcrossWidth(frame, image, rect);
  }
  const std::ptrdiff_t stride = image.bytesPerLine();
  unsigned char* origin = image.bits() + rect.top() * stride + rect.left() * 4;
  // The slack after each row belongs to whatever is drawn to the right: kept and put back.
  constexpr std::size_t kSlackBytes = kRowSlackPixels * 4;
  slack_.resize(static_cast<std::size_t>(rect.height()) * kSlackBytes);
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(rect.width()) * 4;
  for (int r = 0; r < rect.height(); ++r) {
    std::memcpy(slack_.data() + r * kSlackBytes, origin + r * stride + rowBytes, kSlackBytes);
  }
  const bool done = convert(frame, rect.size(), origin, stride);
  for (int r = 0; r < rect.height(); ++r) {
    std::memcpy(origin + r * stride + rowBytes, slack_.data() + r * kSlackBytes, kSlackBytes);
  }
  return done;
}

QImage FrameConverter::toImage(const VideoFrame& frame, QSize size) {
  QImage picture = decoder::makePicture(size, size.width() + kRowSlackPixels);
  if (picture.isNull() || !convert(frame, size, picture.bits(), picture.bytesPerLine())) return {};
  return picture;
}

}  // namespace platform
