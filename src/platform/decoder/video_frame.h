#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <memory>
#include <vector>

// A decoded picture as a decoder port hands it to a window: a reference to the decoder's own
// frame (no copy is made) and the part of it the window shows. Whoever draws it converts it to
// BGRA at the size it is drawn at, straight into the pixels it is drawn into, so a live picture
// is written once on its way to the screen. The frame stays valid for as long as a holder keeps
// it, whatever happens to the decoder meanwhile.
namespace platform {

class VideoFrame;

// Converts frames to BGRA at a size. Keeps the scaler of the last size and source it was used
// for; one converter is used by one thread at a time.
class FrameConverter {
 public:
  FrameConverter();
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // libswscale's vector code writes whole blocks and may run past a row's last pixel (by up to
  // 6 pixels with today's library); convert() may overwrite this many pixels after each row.
  static constexpr int kRowSlackPixels = 32;

  // Writes `size` pixels at `bits`, rows `stride` bytes apart, and may overwrite the
  // kRowSlackPixels after each row, which the caller provides (stride >= (width + slack) * 4).
  // False when the frame cannot be converted (a format the scaler does not take, a size under
  // 2 x 1, out of memory).
  bool convert(const VideoFrame& frame, QSize size, unsigned char* bits, std::ptrdiff_t stride);
  // Converts into `rect` of `image` (32-bit pixels) and leaves every pixel outside it as it
  // was. False, with nothing written, when the rectangle is not inside the image, or the image is
  // shared with another holder. Without room for the slack to its right, only a rectangle as wide
  // as the image showing the frame at its own size, of an even height and a width of whole
  // kRowSlackPixels (a full-screen picture: 1280, 1920, 2560 pixels wide) is converted.
  bool convertInto(const VideoFrame& frame, QImage& image, QRect rect);
  // A new RGB32 picture of `size`; null on failure.
  QImage toImage(const VideoFrame& frame, QSize size);

 private:
  bool convertAcrossWidth(const VideoFrame& frame, QImage& image, QRect rect);

  struct State;
  std::unique_ptr<State> state_;
  std::vector<unsigned char> slack_;
  std::vector<unsigned char> tail_;
};

}  // namespace platform
