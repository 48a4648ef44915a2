#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/records.h"
#include "playback/remote_file_record.h"

// The requests and replies of a server's recording file service, as bytes. Every integer is
// little-endian; each reply is one message of the transport (platform/tcpcomm).
namespace playback::wire {

inline constexpr std::uint32_t kSearch = 0x00810001;
inline constexpr std::uint32_t kSearchMore = 0x00810005;
inline constexpr std::uint32_t kFetchFirst = 0x00820001;
inline constexpr std::uint32_t kFetchNext = 0x00820002;

inline constexpr std::size_t kSearchRequestSize = 60;
inline constexpr std::size_t kSearchMoreSize = 20;
inline constexpr std::size_t kSearchReplyHead = 8;
inline constexpr std::size_t kFetchReplyHead = 5;
// Every reply is read into a buffer of this size.
inline constexpr std::size_t kReplyBuffer = 8192;
inline constexpr int kAccountField = 20;
// The channel count is a 32-bit field the entries do not bound, and the player fills its
// channel list 1..N from it: large servers report well over 64, a count beyond this is a
// broken reply rather than a list of a million check boxes.
inline constexpr std::int32_t kMaxChannels = 1024;

// 60 bytes: command, user name and password (GBK, zero-padded to 20), start and end time.
std::vector<std::uint8_t> searchRequest(const QString& userName, const QString& password,
                                        double start, double end);
// 20 bytes: the continuation command, then the start and end time.
std::vector<std::uint8_t> searchMoreRequest(double start, double end);
// The command, then the remote file name's bytes without a terminator.
std::vector<std::uint8_t> fetchRequest(std::uint32_t command, const std::string& remoteName);

struct SearchReply {
  std::uint32_t code = 0;
  std::int32_t channelCount = 0;
  std::vector<TRemoteFileRecord> entries;
  // True when the reply left fewer than 160 bytes of the buffer free: more entries may follow.
  bool full = false;
};
// nullopt for fewer than 8 bytes; whole entries only, a torn one at the end is dropped.
std::optional<SearchReply> parseSearchReply(platform::ConstBytes reply);

}  // namespace playback::wire
