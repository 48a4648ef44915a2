/*
 * Copies a datagram into a fixed-size report and reads the server address out of it as text.
 */
#include "alarm/alarm_report.h"

#include <algorithm>
#include <cstring>

#include "platform/gbk.h"

std::optional<TAlarmReport> TAlarmReport::parse(const QByteArray& datagram) {
  return parse(platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                                    static_cast<std::size_t>(datagram.size())));
}

std::optional<TAlarmReport> TAlarmReport::parse(platform::ConstBytes datagram) {
  // The exact size check keeps the copy and the fixed offsets of the accessors in bounds.
  if (datagram.size() != static_cast<std::size_t>(kSize)) return std::nullopt;
  TAlarmReport r;
  std::memcpy(r.bytes_.data(), datagram.data(), kSize);
  return r;
}

std::string TAlarmReport::AddressGbk() const {
  // A length byte of 120 yields 101 bytes, stopping before the channel number.
  return platform::readShortStringGbk(bytes_, 0, kMaxAddressLength);
}

std::string TAlarmReport::Address() const {
  return platform::gbkToUtf8(AddressGbk());
}
