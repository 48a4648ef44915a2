/*
 * Lays a PTZ command's fields out at fixed offsets in a zeroed buffer of the datagram's full size.
 */
#include "ptz/ptz_datagram.h"

#include "platform/gbk.h"
#include "platform/records.h"

namespace ptz {

// A text field takes one byte more than its limit: 0 + 51 gives 51, 108 + 11 gives 119, and 119 +
// 11 ends exactly at 130.
std::array<std::uint8_t, kDatagramSize> Datagram::bytes() const {
  std::array<std::uint8_t, kDatagramSize> d{};
  const platform::Bytes b(d);
  platform::writeShortString(b, 0, 50, ServerAddress);
  platform::writeShortString(b, 51, 50, LocalIP);
  platform::writeU8(b, 102, static_cast<std::uint8_t>(ChannelNo));
  platform::writeU8(b, 103, static_cast<std::uint8_t>(Protocol));
  platform::writeU8(b, 104, static_cast<std::uint8_t>(Command));
  platform::writeU8(b, 105, static_cast<std::uint8_t>(Action));
  platform::writeU8(b, 106, static_cast<std::uint8_t>(Argument1));
  platform::writeU8(b, 107, static_cast<std::uint8_t>(Argument2));
  platform::writeShortString(b, 108, 10, UserName);
  platform::writeShortString(b, 119, 10, Password);
  return d;
}

}  // namespace ptz
