/*
 * Allocates pictures with padded rows, finds out from a block's first slice whether decoding can
 * start there, and opens single-threaded FFmpeg decoders. The three functions share no state.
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
  // Rounds the row up to whole 64-byte units: 108 pixels are 432 bytes and take 448.
  const int stride = (rowPixels * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
  auto* buffer = static_cast<uchar*>(av_malloc(static_cast<std::size_t>(stride) * size.height()));
  if (buffer == nullptr) return {};
  // The image now owns the buffer; the cleanup function frees it with the last copy.
  return QImage(
      buffer, size.width(), size.height(), stride, QImage::Format_RGB32,
      [](void* p) { av_free(p); }, buffer);
}

bool startsWithKeyFrame(ConstBytes au, VideoCodec codec) {
  for (std::size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] != 0 || au[i + 1] != 0 || au[i + 2] != 1) continue;
    if (codec == VideoCodec::H265) {
      // Types 0-31 are slices, 16-23 of them the pictures a decoder can start at; 32 and up are
      // parameter sets, delimiters and SEI that come before the first slice.
      const int type = (au[i + 3] >> 1) & 0x3F;
      // A header byte of 0x26 gives type 19, a key picture; 0x02 gives type 1, which is not.
      if (type < 32) return type >= 16 && type <= 23;
    } else if (codec == VideoCodec::H264) {
      const int type = au[i + 3] & 0x1F;
      if (type == 5) return true;
      if (type == 1) return false;
    } else {
      return false;
    }
    // With the loop's own step this passes the three-byte start code.
    i += 2;
  }
  return false;
}

ffmpeg::CodecContextPtr openVideoDecoder(VideoCodec codec) {
  const AVCodecID id = codec == VideoCodec::H265   ? AV_CODEC_ID_HEVC
                       : codec == VideoCodec::H264 ? AV_CODEC_ID_H264
                                                   : AV_CODEC_ID_NONE;
  const AVCodec* decoder = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
  ffmpeg::CodecContextPtr ctx(decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr);
  if (!ctx) return ctx;
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(ctx.get(), decoder, nullptr) != 0) ctx.reset();
  return ctx;
}

}  // namespace platform::decoder
