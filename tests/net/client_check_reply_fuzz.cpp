/*
 * Feeds arbitrary bytes to parseClientCheckReply as answers to actions '3' and '4', ignoring the
 * verdicts.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/client_check_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  parseClientCheckReply(line, '3');
  parseClientCheckReply(line, '4');
  return 0;
}
