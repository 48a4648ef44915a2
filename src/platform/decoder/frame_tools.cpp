/*
 * Allocates picture buffers that free themselves with the image, and tells IDR access units by
 * their first slice.
 */
#include "platform/decoder/frame_tools.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace platform::decoder {
namespace {

constexpr int kRowAlign = 64;

}  // namespace

QImage makePicture(QSize size, int rowPixels) {
  // Rounds up to a multiple of 64: 108 pixels take 432 bytes, so the stride becomes 448.
  const int stride = (rowPixels * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
  auto* buffer = static_cast<uchar*>(av_malloc(static_cast<std::size_t>(stride) * size.height()));
  if (buffer == nullptr) return {};
  return QImage(
      buffer, size.width(), size.height(), stride, QImage::Format_RGB32,
      [](void* p) { av_free(p); }, buffer);
}

bool startsWithIdr(ConstBytes au) {
  for (std::size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] != 0 || au[i + 1] != 0 || au[i + 2] != 1) continue;
    const int type = au[i + 3] & 0x1F;
    if (type == 5) return true;
    if (type == 1) return false;
    // With the loop's own step this passes the whole start code.
    i += 2;
  }
  return false;
}

}  // namespace platform::decoder
