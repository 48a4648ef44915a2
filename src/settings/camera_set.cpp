/*
 * Turns the stored camera list into records and back, and finds one by group Id and channel
 * number. Load sizes a buffer from the registry value, reads it and passes the bytes to FromBytes,
 * which cuts them into fixed-size records. Save goes the other way, laying the records end to end
 * in one value.
 */
#include "settings/camera_set.h"

#include <algorithm>

#include "settings/arithmetic.h"

namespace settings {

TCameraSet TCameraSet::Load() {
  const int size = TArithmetic::RegDataSize(platform::kLocalMachine, kClientKey, kCameraInfoValue);
  // Integer division drops a partial record: 600 bytes make a count of 2 and a buffer of 544.
  const int count = std::max(0, size) / TCameraRecord::kSize;
  if (count == 0) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * TCameraRecord::kSize);
  const int got = TArithmetic::ReadRegBinary(platform::kLocalMachine, kClientKey, kCameraInfoValue,
                                             bytes.data(), static_cast<int>(bytes.size()));
  if (got <= 0) return {};
  return FromBytes(platform::ConstBytes(bytes.data(), static_cast<std::size_t>(got)));
}

TCameraSet TCameraSet::FromBytes(platform::ConstBytes bytes) {
  TCameraSet set;
  for (std::size_t at = 0; at + TCameraRecord::kSize <= bytes.size(); at += TCameraRecord::kSize) {
    set.Records.emplace_back(bytes.subspan(at, TCameraRecord::kSize));
  }
  return set;
}

int TCameraSet::Save(const std::vector<TCameraRecord>& records) {
  // An empty list is one byte, which loads as no records (as the directory's lists do).
  std::vector<std::uint8_t> bytes(1, 0);
  if (!records.empty()) {
    bytes.clear();
    for (const auto& r : records) bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
  }
  return TArithmetic::WriteRegBinary(platform::kLocalMachine, kClientKey, kCameraInfoValue,
                                     bytes.data(), static_cast<int>(bytes.size()));
}

// The result points into Records, so it is valid until that vector changes. Of duplicates, the
// first is returned.
const TCameraRecord* TCameraSet::Find(std::int32_t groupId, int channelNo) const {
  const auto it = std::find_if(Records.begin(), Records.end(), [&](const TCameraRecord& r) {
    return r.groupId() == groupId && r.channelNo() == channelNo;
  });
  return it == Records.end() ? nullptr : &*it;
}

}  // namespace settings
