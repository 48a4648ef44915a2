#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/records.h"

// One work-log event as stored in WorkLog.Log and as servers send it in remote log replies:
// 72 bytes, little-endian. The bytes are kept as they are, so padding and fields we never set
// survive a read and a write unchanged.
class TWorkLogRecord {
 public:
  static constexpr int kSize = 72;
  // EventCode of an empty slot: the end of a remote listing, the filler of the viewer's pages.
  static constexpr int kEmptyEventCode = -100;

  static constexpr std::size_t kStampOffset = 0;
  static constexpr std::size_t kEventCodeOffset = 8;
  static constexpr std::size_t kClientChannelOffset = 9;
  static constexpr std::size_t kServerChannelOffset = 10;
  static constexpr std::size_t kAlarmPointOffset = 11;
  static constexpr std::size_t kServerAddressOffset = 12;
  static constexpr std::size_t kClientAddressOffset = 33;
  static constexpr std::size_t kUserNameOffset = 54;
  static constexpr std::size_t kLinkOffset = 68;
  static constexpr int kAddressChars = 20;
  static constexpr int kUserNameChars = 10;

  TWorkLogRecord() = default;
  // The first 72 bytes of a datagram or file block; a shorter input leaves the rest zero.
  static TWorkLogRecord fromBytes(platform::ConstBytes bytes);
  static TWorkLogRecord empty();

  // Days since 1899-12-30, local time, the fraction being the time of day.
  double stamp() const { return platform::readF64(bytes_, kStampOffset); }
  void setStamp(double days) { platform::writeF64(bytes_, kStampOffset, days); }
  int eventCode() const { return signedByte(kEventCodeOffset); }
  void setEventCode(int code) { setLowByte(kEventCodeOffset, code); }
  // Panel index of our own grid, negative for none.
  int clientChannel() const { return signedByte(kClientChannelOffset); }
  void setClientChannel(int v) { setLowByte(kClientChannelOffset, v); }
  // Channel number on the server, negative for none.
  int serverChannel() const { return signedByte(kServerChannelOffset); }
  void setServerChannel(int v) { setLowByte(kServerChannelOffset, v); }
  int alarmPoint() const { return signedByte(kAlarmPointOffset); }
  void setAlarmPoint(int v) { setLowByte(kAlarmPointOffset, v); }

  // The getters give UTF-8; the setters take GBK bytes and cut them to the field's capacity
  // (20, 20 and 10 bytes) without splitting a character.
  std::string serverAddress() const;
  std::string clientAddress() const;
  std::string userName() const;
  void setServerAddressGbk(std::string_view gbk);
  void setClientAddressGbk(std::string_view gbk);
  void setUserNameGbk(std::string_view gbk);

  // The day chain: a head's link names the next day's head (-1 for the newest day); any other
  // record's link names its own day's head as it was when the record was written.
  std::int32_t link() const { return platform::readI32(bytes_, kLinkOffset); }
  void setLink(std::int32_t link) { platform::writeI32(bytes_, kLinkOffset, link); }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }

  friend bool operator==(const TWorkLogRecord&, const TWorkLogRecord&) = default;

 private:
  int signedByte(std::size_t offset) const {
    return static_cast<std::int8_t>(platform::readU8(bytes_, offset));
  }
  // Numbers from the record line keep their low 8 bits, so -1 is stored as 0xFF.
  void setLowByte(std::size_t offset, int v) {
    platform::writeU8(bytes_, offset, static_cast<std::uint8_t>(v & 0xFF));
  }

  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TWorkLogRecord) == TWorkLogRecord::kSize,
              "records are read and written as arrays of 72 bytes");
