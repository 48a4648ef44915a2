#pragma once

#include <QImage>
#include <QSize>

#include "platform/decoder/ffmpeg_handles.h"
#include "platform/decoder/stream_header.h"
#include "platform/records.h"

// Small pieces the live decoder and the stream player share.
namespace platform::decoder {

// A BGRA picture of `size` whose rows have room for `rowPixels` pixels (at least the width),
// each row starting on a 64-byte boundary for swscale's vector code. Null when out of memory.
QImage makePicture(QSize size, int rowPixels);

// Whether an access unit begins a picture that decodes on its own (H.264: an IDR picture; H.265:
// an IRAP picture, IDR, CRA or BLA): its first slice tells.
bool startsWithKeyFrame(ConstBytes au, VideoCodec codec);

// An open FFmpeg decoder for `codec` as live pictures need it: each picture out as soon as it
// is complete, one core per stream. Null when the codec is unknown or cannot be opened.
ffmpeg::CodecContextPtr openVideoDecoder(VideoCodec codec);

}  // namespace platform::decoder
