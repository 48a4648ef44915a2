/*
 * Keeps the stream header as a raw zero-initialised byte array and converts fields only when they
 * are read or written, so a copied header preserves bytes that no accessor covers.
 */
#include "platform/decoder/stream_header.h"

#include <algorithm>

namespace platform {

StreamHeader::StreamHeader(ConstBytes bytes) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), kSize), bytes_.begin());
}

std::array<std::uint8_t, 4> StreamHeader::fourcc(std::size_t offset) const {
  // There is no bounds check: the offset must be at most 60.
  return {bytes_[offset], bytes_[offset + 1], bytes_[offset + 2], bytes_[offset + 3]};
}

bool StreamHeader::framingValid() const {
  return fourcc(0) == kMagic && version() == kVersion && headerLength() == kSize &&
         container() == kContainerTransportStream;
}

VideoCodec StreamHeader::videoCodec() const {
  const auto code = fourcc(8);
  if (code == kCodecH264) return VideoCodec::H264;
  if (code == kCodecH265) return VideoCodec::H265;
  return VideoCodec::Unknown;
}

bool StreamHeader::startsWithHeader(ConstBytes bytes) {
  if (bytes.size() < kSize) return false;
  // valid() tests the magic again; comparing it first spares the 64-byte copy for data that cannot
  // match.
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return false;
  return StreamHeader(bytes).valid();
}

void StreamHeader::setVideo(std::uint16_t width, std::uint16_t height, std::uint32_t rateNum,
                            std::uint32_t rateDen, VideoCodec codec) {
  // Only the picture fields, bytes 8 to 23, change, so magic, version and audio stay as they were.
  writeBytes(bytes_, 8, codec == VideoCodec::H265 ? kCodecH265 : kCodecH264);
  writeU16(bytes_, 12, width);
  writeU16(bytes_, 14, height);
  writeU32(bytes_, 16, rateNum);
  writeU32(bytes_, 20, rateDen);
}

void StreamHeader::setAlawAudio(std::uint32_t rate, std::uint16_t channels) {
  const std::array<std::uint8_t, 4> none{};
  // With rate 0 the codec becomes four zero bytes, so audioIsAlaw() turns false, and the channel
  // count is zeroed whatever was passed.
  writeBytes(bytes_, 24, rate == 0 ? ConstBytes(none) : ConstBytes(kCodecAlaw));
  writeU32(bytes_, 28, rate);
  writeU16(bytes_, 32, rate == 0 ? 0 : channels);
}

StreamHeader StreamHeader::make() {
  StreamHeader h;
  writeBytes(h.bytes_, 0, kMagic);
  writeU16(h.bytes_, 4, kVersion);
  writeU16(h.bytes_, 6, static_cast<std::uint16_t>(kSize));
  writeBytes(h.bytes_, 8, kCodecH264);
  writeU16(h.bytes_, 34, kContainerTransportStream);
  return h;
}

}  // namespace platform
