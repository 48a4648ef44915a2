/*
 * Builds the fixed-width request for the name server and reads its replies, converting between
 * UTF-8 and GBK only at this border.
 */
#include "net/address_request.h"

#include <algorithm>

#include "platform/gbk.h"

namespace {

std::string field(std::string_view utf8, std::size_t width) {
  // The conversion comes before the cut because width counts GBK bytes; a result longer than width
  // would make the unsigned padding length below wrap.
  std::string out(platform::cutGbk(platform::utf8ToGbk(utf8), width));
  out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

std::string_view trimAddressField(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

std::string buildAddressRequest(std::string_view serverName, std::string_view userName,
                                std::string_view password, std::string_view address) {
  return field(serverName, 20) + field(userName, 10) + field(password, 10) + field(address, 20);
}

std::optional<AddressReply> parseAddressReply(std::string_view datagram) {
  if (datagram.empty()) return std::nullopt;
  const std::string_view name = trimAddressField(datagram.substr(0, kAddressReplyNameWidth));
  // A datagram of 20 bytes or fewer has no address and fails below; bytes past 40 are ignored.
  const std::string_view address =
      datagram.size() > kAddressReplyNameWidth
          ? trimAddressField(datagram.substr(kAddressReplyNameWidth, kAddressReplyAddressWidth))
          : std::string_view();
  if (name.empty() || address.empty()) return std::nullopt;
  // Where char is signed, GBK bytes from 0x80 up would be negative and pass for control characters
  // without the cast.
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20; };
  if (std::any_of(address.begin(), address.end(), control)) return std::nullopt;
  return AddressReply{platform::gbkToUtf8(name), platform::gbkToUtf8(address)};
}
