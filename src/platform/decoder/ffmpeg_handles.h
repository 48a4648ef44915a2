#pragma once

// Owners for FFmpeg handles, so that no path out of a function leaks one. Of the client's code
// only src/platform/ includes this; the simulator's clip maker shares it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace platform::ffmpeg {

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

// Quiets FFmpeg's own logging unless $KESTROVA_FFMPEG_LOG names a level ("error", "warning",
// "info", "debug"): a live stream joined mid-GOP makes the H.264 decoder complain once per
// picture until the next key frame. Safe to call often.
void configureLogging();

}  // namespace platform::ffmpeg
