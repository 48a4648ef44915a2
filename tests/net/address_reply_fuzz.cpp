/*
 * Feeds arbitrary bytes to parseAddressReply and traps when an accepted reply has an empty name or
 * address.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/address_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply = parseAddressReply(std::string_view(reinterpret_cast<const char*>(data), size));
  if (reply && (reply->Name.empty() || reply->Address.empty())) __builtin_trap();
  return 0;
}
