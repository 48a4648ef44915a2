#pragma once

#include <QImage>
#include <QSize>

#include "platform/records.h"

// Small pieces the live decoder and the stream player share.
namespace platform::decoder {

// A BGRA picture of `size` whose rows have room for `rowPixels` pixels (at least the width),
// each row starting on a 64-byte boundary for swscale's vector code. Null when out of memory.
QImage makePicture(QSize size, int rowPixels);

// Whether an H.264 access unit holds an IDR picture: its first slice tells.
bool startsWithIdr(ConstBytes au);

}  // namespace platform::decoder
