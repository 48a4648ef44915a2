#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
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
  double displayCpuSeconds = 0;  // of the display, when there is one
  double wallSeconds = 0;
  std::uint64_t pictures = 0;
  // How long after its due time each picture was ready, over every decoder together: above a
  // few milliseconds the decoders were not keeping up with real time.
  double lateP99Ms = 0;
  double lateMaxMs = 0;
};

// Where a bare decoder leaves its newest picture (BGRA at its output size) for a display. The
// decoder converts into three buffers in turn, so the one a display draws stays put.
class ShownPicture {
 public:
  void publish(const std::uint8_t* bits, int stride);
  // Whether a picture arrived since the last call.
  bool takeNew();
  // Calls `draw(bits, stride)` with the newest picture, if there is one, while no decoder
  // replaces it.
  void withNewest(const std::function<void(const std::uint8_t*, int)>& draw);

 private:
  std::mutex lock_;
  // guarded by lock_
  const std::uint8_t* bits_ = nullptr;
  int stride_ = 0;
  std::uint64_t serial_ = 0;
  std::uint64_t taken_ = 0;
};

// Shows the decoders' pictures while they run, on the calling thread: returns once `running`
// (decoders not yet finished) is 0, with the CPU seconds it used.
using BareDisplay = std::function<double(std::vector<ShownPicture>& newest,
                                         const std::atomic<std::size_t>& running)>;

// Decodes clips[i] into outputs[i] at 25 pictures a second for `duration`; with
// `skipDeblockingWhenSmall` the deblocking filter is left out from a key frame on for outputs
// of at most a quarter of the picture's area, as the live view does at quality 1. With a
// `display`, each decoder publishes its pictures for it (see runBareDecodersShown).
BareResult runBareDecoders(const std::vector<ClipUnits>& clips, const std::vector<QSize>& outputs,
                           std::chrono::milliseconds duration, bool skipDeblockingWhenSmall,
                           const BareDisplay& display = {});

// Unpaced: every unit of `clip` `loops` times into `output`, one thread; CPU per picture in ms.
double bareMsPerPicture(const ClipUnits& clip, QSize output, int loops);

// The clip's first picture shrunk to `output`: with libswscale's plain bilinear filter over
// every row (`planned` false), or the way the decoder does it. `usPerConversion` gets the
// conversion's cost, the median of a few hundred.
QImage shrinkFirstPicture(const ClipUnits& clip, QSize output, bool planned,
                          double* usPerConversion);

}  // namespace bench
