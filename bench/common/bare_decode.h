#pragma once

#include <QImage>
#include <QSize>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/decoder/stream_header.h"
#include "sim/video/video_format.h"

// The baseline the live view is measured against: N bare decodes of the simulator's streams in
// one process, libavcodec and libswscale called directly, one thread each, no display, paced in
// real time like a server sends, converted to the same output sizes the same way the decoder
// converts them (so the difference is what the client adds around decoding and conversion).
namespace bench {

// The simulator's format a benchmark names: "cif", "d1", "720p", "1080p" or "1440p", in the
// baseline profile (or "-baseline" after it), or with "-main" (the main profile) or "-h265"
// after it ("d1-main"). Live DVR
// streams are often main profile, and the two decode at different costs.
sim::VideoFormat formatNamed(const std::string& name);

// One channel's clip (as the simulator loops it) taken apart into its access units.
struct ClipUnits {
  std::vector<std::vector<std::uint8_t>> units;
  int width = 0;
  int height = 0;
  platform::VideoCodec codec = platform::VideoCodec::H264;
};
ClipUnits clipUnits(int channel, const sim::VideoFormat& format);

struct BareResult {
  double cpuSeconds = 0;         // of the decode threads together
  double displayCpuSeconds = 0;  // of the display thread, when there is one
  double wallSeconds = 0;
  std::uint64_t pictures = 0;
  // How long after its due time each picture was ready, over every decoder together: above a
  // few milliseconds the decoders were not keeping up with real time.
  double lateP99Ms = 0;
  double lateMaxMs = 0;
};

// Decodes clips[i] into outputs[i] at 25 pictures a second for `duration`; with
// `skipDeblockingWhenSmall` the deblocking filter is left out from a key frame on for outputs
// of at most a quarter of the picture's area, as the live view does at quality 1. With
// `display`, the least a windowed program does to show them is added: one thread that every
// 10 ms copies each decoder's newest picture into its place in one window-sized image (the
// decoders convert into three buffers in turn so the one being copied stays put).
BareResult runBareDecoders(const std::vector<ClipUnits>& clips, const std::vector<QSize>& outputs,
                           std::chrono::milliseconds duration, bool skipDeblockingWhenSmall,
                           bool display = false);

// Unpaced: every unit of `clip` `loops` times into `output`, one thread; CPU per picture in ms.
double bareMsPerPicture(const ClipUnits& clip, QSize output, int loops);

// The clip's first picture shrunk to `output`: with libswscale's plain bilinear filter over
// every row (`planned` false), or the way the decoder does it. `usPerConversion` gets the
// conversion's cost, the median of a few hundred.
QImage shrinkFirstPicture(const ClipUnits& clip, QSize output, bool planned,
                          double* usPerConversion);

}  // namespace bench
