#pragma once

#include <optional>
#include <string>
#include <string_view>

// The name server's datagrams. Texts are GBK bytes on the wire, UTF-8 here.
inline constexpr std::size_t kAddressRequestSize = 60;
inline constexpr std::size_t kAddressReplyNameWidth = 20;
inline constexpr std::size_t kAddressReplyAddressWidth = 20;

// 60 bytes, no terminator: the server name (20), the name server's user name (10) and password
// (10), and the server's current address (20), each cut to its width without splitting a
// character and padded with blanks.
std::string buildAddressRequest(std::string_view serverName, std::string_view userName,
                                std::string_view password, std::string_view address);

struct AddressReply {
  std::string Name;     // trimmed
  std::string Address;  // trimmed
};

// Bytes 1 to 20 the server name, 21 to 40 its address, both with surrounding blanks removed.
// nullopt for an empty datagram, an empty name or address, or an address with control
// characters.
std::optional<AddressReply> parseAddressReply(std::string_view datagram);

// s without leading and trailing blanks.
std::string_view trimAddressField(std::string_view s);
