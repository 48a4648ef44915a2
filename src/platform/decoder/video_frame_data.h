#pragma once

#include <QRect>
#include <QSize>
#include <cstddef>

#include "platform/decoder/ffmpeg_handles.h"
#include "platform/decoder/video_frame.h"

namespace platform {

// What a VideoFrame holds; only the decoder and the converter look inside.
class VideoFrame {
 public:
  ffmpeg::FramePtr frame;  // a reference to the decoder's frame
  QRect source;            // decoded pixels shown, on chroma-aligned edges
  QSize shownAt;           // the window's size when it was handed over
};

// Converts `source` of `f` (empty: all of it) to BGRA of `size` at `bits`, as
// FrameConverter::convert does, through `sws` (kept between calls).
bool convertFrame(const AVFrame* f, QRect source, QSize size, unsigned char* bits,
                  std::ptrdiff_t stride, ffmpeg::SwsPtr& sws);

}  // namespace platform
