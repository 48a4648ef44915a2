// The stored preview settings may have been written by anyone: whatever the value holds, loading
// takes whole records only, every accessor stays inside its record, and what is saved loads
// back the same.
#include <cstdint>
#include <cstdlib>

#include "platform/store.h"
#include "view/preview_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2 * TPreviewSet::kStoredSize) return 0;
  auto& store = platform::store();
  store.writeBinary(platform::kLocalMachine, TPreviewSet::kKey, TPreviewSet::kValue, data,
                    static_cast<int>(size));
  TPreviewSet set;
  for (int i = -1; i <= TPreviewSet::kRecordCount; ++i) {
    const TColorValues colours = set.Colors(i);
    set.SetColors(i, colours);
    (void)set.ShowBackdrop(i);
  }
  for (const TPreviewRecord& r : set.Records) {
    (void)r.channelName();
    (void)r.privacyRect();
  }
  if (size % 7 == 0) {
    // A save is read back byte for byte.
    if (set.Save() != 0) std::abort();
    TPreviewSet again;
    for (int i = 0; i < TPreviewSet::kRecordCount; ++i) {
      const auto a = set.Records[static_cast<std::size_t>(i)].bytes();
      const auto b = again.Records[static_cast<std::size_t>(i)].bytes();
      if (!std::equal(a.begin(), a.end(), b.begin())) std::abort();
    }
  }
  return 0;
}
