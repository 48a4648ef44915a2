#pragma once

#include <QRect>
#include <QSize>
#include <cstddef>
#include <cstdint>

#include "platform/records.h"

extern "C" {
struct AVBufferPool;
struct AVPacket;
struct AVPixFmtDescriptor;
}

// Pieces of a decoder port's decode loop that decide without touching the port: which pixels a
// region takes, how a picture reaches its window, where packet bytes live.
namespace platform::decoder {

// The region rectangle's picture space, whatever the stream's real size.
inline constexpr int kRegionSpaceWidth = 352;
inline constexpr int kRegionSpaceHeight = 288;

// Pixels of a decoded picture of `width` x `height` that `region` (in the region space) covers,
// on chroma-aligned edges; the whole picture for an empty region, empty when the rectangle has
// no area.
QRect sourcePixels(const QRect& region, int width, int height, const AVPixFmtDescriptor* desc);

// How a picture of `source` pixels shown at `shown` goes to its window.
enum class Handover {
  // The decoded frame itself, by reference: the window converts it straight into its own pixels
  // when it paints, so the bytes written on the way are those on screen.
  Frame,
  // Converted here to the window's size, while the decoded frame is still in this core's cache;
  // the window copies the result into its pixels.
  Converted,
};
Handover handoverFor(QSize source, QSize shown);

// Whether a window of `shown` is small beside a picture of `pictureArea` pixels (a quarter of its
// area or less), where deblocking changes nothing one can see.
bool smallBeside(QSize shown, std::int64_t pictureArea);

// Buffers for the packets a port sends its decoder, reused from one picture to the next instead
// of a large allocation and free per picture. It holds what the decoder still references plus
// one spare of the largest picture so far (rounded up to a power of two, at most the largest
// unit the demuxer passes), and is released with the port.
class PacketBuffers {
 public:
  static constexpr std::size_t kSmallest = 64 * 1024;
  PacketBuffers() = default;
  ~PacketBuffers();
  PacketBuffers(const PacketBuffers&) = delete;
  PacketBuffers& operator=(const PacketBuffers&) = delete;

  // Makes `packet` (empty) hold a copy of `data`, padded as the decoder needs; data beyond the
  // largest unit is given a buffer of its own. False when there is no memory or the data is
  // larger than a packet can be.
  bool fill(AVPacket* packet, ConstBytes data);
  // The size of each pooled buffer now (0 before the first packet).
  std::size_t bufferSize() const { return size_; }

 private:
  AVBufferPool* pool_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform::decoder
