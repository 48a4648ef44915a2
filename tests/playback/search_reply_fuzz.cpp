#include <cstddef>
#include <cstdint>

#include "playback/file_list_filter.h"
#include "playback/file_service_wire.h"

// A search reply as a server may send it: every entry it yields must survive the list filter
// and the row texts, whatever its fields hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply = playback::wire::parseSearchReply(platform::ConstBytes(data, size));
  if (!reply) return 0;
  if (8 + reply->entries.size() * playback::TRemoteFileRecord::kSize > size) __builtin_trap();
  playback::FileListFilter filter;
  filter.channels = {1, 2, 3};
  filter.types = {QStringLiteral("普通录像"), QStringLiteral("报警录像")};
  filter.start = 0;
  filter.end = 1e6;
  for (const auto& e : reply->entries) {
    (void)playback::listable(e, filter);
    const auto row = playback::fileRowOf(e);
    if (row.remoteName.size() > playback::TRemoteFileRecord::kNameSize) __builtin_trap();
    if (row.sizeBytes < 0) __builtin_trap();
  }
  return 0;
}
