#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gbk.h"
#include "platform/records.h"

// Channels of the directory that are standard IP cameras (RTSP) rather than a DVR's streams.
// Kept as a list of our own beside the directory's channel and group records, which stay exactly
// as a directory without cameras stores them: a channel is a camera when this list holds an
// entry for its group's Id and its channel number.
namespace settings {

inline constexpr std::string_view kCameraInfoValue = "CameraInfo";

// TCameraRecord (value "CameraInfo" under the client key, 272 bytes per record). The store seals
// Password at rest as it does the group records' passwords.
class TCameraRecord {
 public:
  static constexpr int kSize = 272;
  static constexpr int kAddressLength = 199;
  static constexpr int kAccountLength = 31;
  TCameraRecord() = default;
  explicit TCameraRecord(platform::ConstBytes b) { platform::writeBytes(bytes_, 0, b); }

  std::int32_t groupId() const { return platform::readI32(bytes_, 0); }
  void setGroupId(std::int32_t id) { platform::writeI32(bytes_, 0, id); }
  // 0-based, as the channel record's number.
  int channelNo() const { return platform::readU8(bytes_, 4); }
  void setChannelNo(int no) { platform::writeU8(bytes_, 4, static_cast<std::uint8_t>(no)); }
  // RTP over UDP instead of interleaved in the RTSP connection.
  bool udp() const { return platform::readU8(bytes_, 5) == 1; }
  void setUdp(bool on) { platform::writeU8(bytes_, 5, on ? 1 : 0); }
  std::string address() const { return platform::readShortString(bytes_, 8, kAddressLength); }
  void setAddress(std::string_view utf8) {
    platform::writeShortString(bytes_, 8, kAddressLength, utf8);
  }
  std::string userName() const { return platform::readShortString(bytes_, 208, kAccountLength); }
  void setUserName(std::string_view utf8) {
    platform::writeShortString(bytes_, 208, kAccountLength, utf8);
  }
  std::string password() const { return platform::readShortString(bytes_, 240, kAccountLength); }
  void setPassword(std::string_view utf8) {
    platform::writeShortString(bytes_, 240, kAccountLength, utf8);
  }

  platform::ConstBytes bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TCameraRecord) == TCameraRecord::kSize);

class TCameraSet {
 public:
  std::vector<TCameraRecord> Records;

  // The stored list; empty when there is none or it cannot be read.
  static TCameraSet Load();
  // Replaces the stored list; 0 or -1.
  static int Save(const std::vector<TCameraRecord>& records);
  // Whole records only: a short or damaged tail is left out.
  static TCameraSet FromBytes(platform::ConstBytes bytes);

  // The camera of channel channelNo of the group with this Id, or null.
  const TCameraRecord* Find(std::int32_t groupId, int channelNo) const;
};

}  // namespace settings
