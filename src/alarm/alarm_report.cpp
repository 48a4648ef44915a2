#include "alarm/alarm_report.h"

#include <algorithm>
#include <cstring>

#include "platform/gbk.h"

std::optional<TAlarmReport> TAlarmReport::parse(const QByteArray& datagram) {
  return parse(platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                                    static_cast<std::size_t>(datagram.size())));
}

std::optional<TAlarmReport> TAlarmReport::parse(platform::ConstBytes datagram) {
  if (datagram.size() != static_cast<std::size_t>(kSize)) return std::nullopt;
  if (datagram[0] > kMaxAddressLength) return std::nullopt;
  TAlarmReport r;
  std::memcpy(r.bytes_.data(), datagram.data(), kSize);
  return r;
}

std::string TAlarmReport::AddressGbk() const {
  return platform::readShortStringGbk(bytes_, 0, kMaxAddressLength);
}

std::string TAlarmReport::Address() const {
  return platform::gbkToUtf8(AddressGbk());
}

TAlarmReport TAlarmReport::make(const std::string& addressGbk, int channel, int kind, int area,
                                double time, int boxAddress) {
  TAlarmReport r;
  platform::writeShortStringGbk(r.bytes_, 0, kMaxAddressLength, addressGbk);
  r.bytes_[kChannelOffset] = static_cast<std::uint8_t>(channel);
  r.bytes_[kKindOffset] = static_cast<std::uint8_t>(kind);
  r.bytes_[kAreaOffset] = static_cast<std::uint8_t>(area);
  platform::writeF64(r.bytes_, kTimeOffset, time);
  r.bytes_[kBoxAddressOffset] = static_cast<std::uint8_t>(boxAddress);
  return r;
}
