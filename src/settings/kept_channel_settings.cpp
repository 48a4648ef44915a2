/*
 * Writes each panel's record a second time under a name made from the channel the panel shows, and
 * later copies such records back into a panel array. SavePanelRecords stores the whole array first
 * and then calls KeepPanelRecords; RecallPanelRecords is the way back. Both directions ask the
 * installed callback which channel a panel shows, so the panel assignment at the moment of the
 * call decides what is kept or recalled.
 */
#include "settings/kept_channel_settings.h"

#include <utility>
#include <vector>

#include "settings/arithmetic.h"

namespace settings {
namespace {

// UI thread only.
PanelChannelKey& panelKey() {
  static PanelChannelKey key;
  return key;
}

std::string keptKey(std::string_view kind) {
  return std::string(kKeptKey) + "\\" + std::string(kind);
}

// Value names compare without regard to case and hold text: the key's bytes in hex.
std::string valueName(const std::string& channelKey) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(channelKey.size() * 2);
  for (const char c : channelKey) {
    // Taken as unsigned because char may be signed: byte 0xB0 would otherwise shift to a negative
    // index. It becomes "b0".
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The product is formed in 64 bits, so two large ints cannot wrap to a small value and pass.
bool validShape(std::size_t bytes, int recordSize, int count) {
  return recordSize > 0 && count >= 0 &&
         static_cast<std::uint64_t>(recordSize) * static_cast<std::uint64_t>(count) <= bytes;
}

}  // namespace

void SetPanelChannelKey(PanelChannelKey key) {
  panelKey() = std::move(key);
}

std::string ChannelKeyOfPanel(int panel) {
  // Without a callback the key is empty, which the loops below treat as a panel to skip.
  return panelKey() ? panelKey()(panel) : std::string();
}

std::string ChannelKey(std::string_view serverNameGbk, std::string_view addressGbk, int channelNo) {
  std::string key(serverNameGbk);
  // The separators keep neighbouring texts apart: "ab" with "c" and "a" with "bc" would otherwise
  // give one key.
  key += '\0';
  key += addressGbk;
  key += '\0';
  key += std::to_string(channelNo);
  return key;
}

int KeepPanelRecords(std::string_view kind, platform::ConstBytes records, int recordSize,
                     int count) {
  if (!validShape(records.size(), recordSize, count)) return -1;
  const std::string key = keptKey(kind);
  int result = 0;
  for (int i = 0; i < count; ++i) {
    const std::string channel = ChannelKeyOfPanel(i);
    if (channel.empty()) continue;
    const auto record = records.subspan(static_cast<std::size_t>(i) * recordSize,
                                        static_cast<std::size_t>(recordSize));
    if (TArithmetic::WriteRegBinary(platform::kLocalMachine, key, valueName(channel), record.data(),
                                    recordSize) != 0) {
      // The failure is remembered and the loop goes on, so the remaining panels are still kept.
      result = -1;
    }
  }
  return result;
}

int SavePanelRecords(std::string_view key, std::string_view value, platform::ConstBytes records,
                     int recordSize, int count) {
  if (!validShape(records.size(), recordSize, count)) return -1;
  if (TArithmetic::WriteRegBinary(platform::kLocalMachine, key, value, records.data(),
                                  recordSize * count) != 0) {
    return -1;
  }
  return KeepPanelRecords(value, records, recordSize, count);
}

int RecallPanelRecords(std::string_view kind, platform::Bytes records, int recordSize, int count) {
  if (!validShape(records.size(), recordSize, count)) return 0;
  const std::string key = keptKey(kind);
  std::vector<std::uint8_t> kept(static_cast<std::size_t>(recordSize));
  int recalled = 0;
  for (int i = 0; i < count; ++i) {
    const std::string channel = ChannelKeyOfPanel(i);
    if (channel.empty()) continue;
    // A kept record of another size (another version's layout) is not mixed in.
    if (TArithmetic::ReadRegBinary(platform::kLocalMachine, key, valueName(channel), kept.data(),
                                   recordSize) != recordSize) {
      continue;
    }
    // Panel 2 with 40-byte records starts at byte 80. Panels skipped above keep what the caller
    // put there.
    platform::writeBytes(records, static_cast<std::size_t>(i) * recordSize, kept);
    ++recalled;
  }
  return recalled;
}

}  // namespace settings
