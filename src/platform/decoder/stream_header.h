#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/records.h"

// The 64-byte header in front of every live stream and recording file. Little-endian, fixed
// offsets; every peer (servers, the recorder, the player) reads and writes exactly this layout.
namespace platform {

// The video codecs a stream may carry; Unknown for any other bytes at offset 8.
enum class VideoCodec { Unknown, H264, H265 };

class StreamHeader {
 public:
  static constexpr std::size_t kSize = 64;
  static constexpr std::uint16_t kVersion = 1;
  static constexpr std::uint16_t kContainerTransportStream = 1;
  static constexpr std::array<std::uint8_t, 4> kMagic{'K', 'S', 'T', 'V'};
  static constexpr std::array<std::uint8_t, 4> kCodecH264{'H', '2', '6', '4'};
  static constexpr std::array<std::uint8_t, 4> kCodecH265{'H', '2', '6', '5'};
  static constexpr std::array<std::uint8_t, 4> kCodecAlaw{'A', 'L', 'A', 'W'};

  StreamHeader() = default;
  // Copies the first kSize bytes; a shorter input leaves the rest zero (and so invalid).
  explicit StreamHeader(ConstBytes bytes);

  // True when magic, version, header length and container are ours, whatever the video codec.
  bool framingValid() const;
  // ... and the video is H.264 or H.265: only such a stream can be opened.
  bool valid() const { return framingValid() && videoCodec() != VideoCodec::Unknown; }
  // True when `bytes` starts with a complete valid header.
  static bool startsWithHeader(ConstBytes bytes);

  std::uint16_t version() const { return readU16(bytes_, 4); }
  std::uint16_t headerLength() const { return readU16(bytes_, 6); }
  VideoCodec videoCodec() const;
  std::uint16_t width() const { return readU16(bytes_, 12); }
  std::uint16_t height() const { return readU16(bytes_, 14); }
  std::uint32_t frameRateNum() const { return readU32(bytes_, 16); }
  std::uint32_t frameRateDen() const { return readU32(bytes_, 20); }
  bool audioIsAlaw() const { return fourcc(24) == kCodecAlaw; }
  std::uint32_t audioRate() const { return readU32(bytes_, 28); }
  std::uint16_t audioChannels() const { return readU16(bytes_, 32); }
  std::uint16_t container() const { return readU16(bytes_, 34); }

  // `codec` Unknown is written as H.264.
  void setVideo(std::uint16_t width, std::uint16_t height, std::uint32_t rateNum,
                std::uint32_t rateDen, VideoCodec codec = VideoCodec::H264);
  // rate 0 removes the audio.
  void setAlawAudio(std::uint32_t rate, std::uint16_t channels);

  // A valid header with no audio and an unknown picture size: the form every writer starts from.
  static StreamHeader make();

  const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, 4> fourcc(std::size_t offset) const;
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace platform
