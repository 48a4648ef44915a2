#pragma once

#include <QSize>
#include <chrono>
#include <vector>

#include "bench/common/bare_decode.h"

// The bare decodes of bare_decode.h shown the least a Qt Widgets program can show them: in a
// process of their own (like the client, on the offscreen platform), one window of plain
// widgets laid out in a square grid, one per decoder at its output size, and one 10 ms timer
// (the client's display tick) that repaints each widget whose decoder has a new picture; its
// paint draws that picture at its own size. The decoders convert on their own threads.
namespace bench {

// runBareDecoders with that display; the display's CPU is the window thread's. An empty result
// (no pictures) when the child process failed.
BareResult runBareDecodersShown(const std::vector<ClipUnits>& clips,
                                const std::vector<QSize>& outputs,
                                std::chrono::milliseconds duration, bool skipDeblockingWhenSmall);

}  // namespace bench
