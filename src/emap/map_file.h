#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records.h"

// The marker file of one map (node text + ".ifm"): a 12-byte header with three signed counts,
// then the beacons, the cameras and the detectors as arrays of fixed-size records. Texts are
// GBK short strings; positions are the marker's left and top edge as fractions of the map
// panel's size. Records keep their bytes whole, so reserved fields survive a round trip.
namespace emap {

// A beacon: a button that leads to another map.
class TMapLeader {
 public:
  static constexpr int kSize = 64;
  static constexpr int kTargetBytes = 40;
  TMapLeader() = default;
  explicit TMapLeader(platform::ConstBytes b) { platform::writeBytes(bytes_, 0, b); }

  // The map (tree node text) it leads to, UTF-8; empty for a new beacon.
  std::string Target() const;
  std::string TargetGbk() const;
  void setTarget(std::string_view utf8);
  double X() const { return platform::readF64(bytes_, 48); }
  double Y() const { return platform::readF64(bytes_, 56); }
  void setPosition(double x, double y);

  platform::ConstBytes bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

// The fields cameras and detectors share, at the same offsets in both records.
template <int N, std::size_t XOffset>
class TMapChannelMarker {
 public:
  static constexpr int kSize = N;
  static constexpr int kNameBytes = 20;
  static constexpr int kAddressBytes = 50;
  TMapChannelMarker() = default;
  explicit TMapChannelMarker(platform::ConstBytes b) { platform::writeBytes(bytes_, 0, b); }

  // The associated channel's name (also the caption), UTF-8.
  std::string Name() const;
  std::string NameGbk() const;
  void setName(std::string_view utf8);
  // The server's address as stored (GBK), compared byte for byte with alarm reports.
  std::string ServerAddrGbk() const;
  void setServerAddr(std::string_view utf8);
  // The channel's number on its server, from 0.
  int Channel() const { return platform::readU8(bytes_, 174); }
  void setChannel(int no) { platform::writeU8(bytes_, 174, static_cast<std::uint8_t>(no)); }
  double X() const { return platform::readF64(bytes_, XOffset); }
  double Y() const { return platform::readF64(bytes_, XOffset + 8); }
  void setPosition(double x, double y);

  platform::ConstBytes bytes() const { return bytes_; }

 protected:
  std::array<std::uint8_t, kSize> bytes_{};
};

// A camera, tied to one channel of one server.
class TMapVidicon : public TMapChannelMarker<192, 176> {
 public:
  using TMapChannelMarker::TMapChannelMarker;
  // The alarm state lives in memory only: the stored byte is always written 0.
  void clearStoredAlarmState() { platform::writeU8(bytes_, 175, 0); }
};

// A detector, tied to one alarm input (0..15) of one server channel.
class TMapDetector : public TMapChannelMarker<200, 184> {
 public:
  using TMapChannelMarker::TMapChannelMarker;
  int DetectorNo() const { return platform::readU8(bytes_, 175); }
  void setDetectorNo(int no) { platform::writeU8(bytes_, 175, static_cast<std::uint8_t>(no)); }
  void clearStoredAlarmState() { platform::writeU8(bytes_, 176, 0); }
};

// What one marker file holds.
struct TMapFileContent {
  std::vector<TMapLeader> Leaders;
  std::vector<TMapVidicon> Vidicons;
  std::vector<TMapDetector> Detectors;
  bool operator==(const TMapFileContent& other) const;
};

inline constexpr int kMapFileHeaderSize = 12;

// Reads a marker file's bytes. The counts come from outside: a count of 0 or less reads
// nothing, and each list takes at most the whole records that remain in the file, so a short
// or lying file gives what it really holds and never a read past its end.
TMapFileContent parseMapFile(platform::ConstBytes file);
// The header with the three counts (also when all are 0) and the three arrays; the stored
// alarm states are written 0.
std::vector<std::uint8_t> serializeMapFile(const TMapFileContent& content);

}  // namespace emap
