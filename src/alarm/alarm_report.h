#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/records.h"

// An alarm report as a server sends it to port 56000: 128 bytes, little-endian. The bytes are
// kept whole, so the map and the alarm list see exactly what arrived.
class TAlarmReport {
 public:
  static constexpr int kSize = 128;
  // The address is a length byte and at most this many bytes: the channel number follows.
  // A length byte above it is read as this many bytes (see AddressCut).
  static constexpr int kMaxAddressLength = 101;
  static constexpr std::size_t kChannelOffset = 102;
  static constexpr std::size_t kKindOffset = 103;
  static constexpr std::size_t kAreaOffset = 104;
  static constexpr std::size_t kTimeOffset = 112;
  static constexpr std::size_t kBoxAddressOffset = 120;

  enum Kind : std::uint8_t {
    kVideoLoss = 0x3D,  // '='
    kMotion = 0x3E,     // '>'
    kSensor = 0x3F,     // '?'
  };

  // A datagram of exactly 128 bytes; nullopt for any other size. Whatever its address length
  // byte says, the report is taken: the alarm list and the map still show it.
  static std::optional<TAlarmReport> parse(const QByteArray& datagram);
  static std::optional<TAlarmReport> parse(platform::ConstBytes datagram);

  // The server's address as sent (GBK) and as text.
  std::string AddressGbk() const;
  std::string Address() const;
  int AddressLength() const { return bytes_[0]; }
  // The length byte ran into the channel number: the address is its first 101 bytes, which no
  // server address (at most 50 bytes) can equal.
  bool AddressCut() const { return bytes_[0] > kMaxAddressLength; }
  // Channel on the server, from 0.
  int ChannelNo() const { return bytes_[kChannelOffset]; }
  int Kind() const { return bytes_[kKindOffset]; }
  // Motion area or alarm input, from 0.
  int Area() const { return bytes_[kAreaOffset]; }
  // Days since 1899-12-30.
  double Time() const { return platform::readF64(bytes_, kTimeOffset); }
  // The alarm box of a sensor alarm.
  int BoxAddress() const { return bytes_[kBoxAddressOffset]; }

  platform::ConstBytes bytes() const { return bytes_; }
  QByteArray toByteArray() const {
    return QByteArray(reinterpret_cast<const char*>(bytes_.data()), kSize);
  }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
