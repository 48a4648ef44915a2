// Marker files come from outside: any bytes load in bounds, only records the file holds, and
// what loads saves and loads again unchanged.
#include <cstdint>

#include "emap/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::ConstBytes bytes(data, size);
  const emap::TMapFileContent content = emap::parseMapFile(bytes);
  const std::size_t used = content.Leaders.size() * emap::TMapLeader::kSize +
                           content.Vidicons.size() * emap::TMapVidicon::kSize +
                           content.Detectors.size() * emap::TMapDetector::kSize;
  if (used > 0 && used + emap::kMapFileHeaderSize > size) __builtin_trap();
  for (const auto& l : content.Leaders) {
    if (l.TargetGbk().size() > emap::TMapLeader::kTargetBytes) __builtin_trap();
  }
  for (const auto& v : content.Vidicons) {
    if (v.NameGbk().size() > 20 || v.ServerAddrGbk().size() > 50) __builtin_trap();
  }
  const auto saved = emap::serializeMapFile(content);
  if (saved.size() != emap::kMapFileHeaderSize + used) __builtin_trap();
  emap::TMapFileContent again = emap::parseMapFile(saved);
  // The stored alarm states are written 0, so compare after one save.
  if (!(emap::parseMapFile(emap::serializeMapFile(again)) == again)) __builtin_trap();
  return 0;
}
