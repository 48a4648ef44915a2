/*
 * Builds the search and fetch requests as bytes, and splits a search reply into its head and its
 * 160-byte records.
 */
#include "playback/file_service_wire.h"

#include "platform/gbk.h"

namespace playback::wire {
namespace {

void writeAccountField(platform::Bytes out, std::size_t offset, const QString& text) {
  const std::string gbk = platform::utf8ToGbk(text.toStdString());
  // The limit applies to the GBK bytes, not to characters. Shorter text leaves the zeros the
  // request was created with, which serve as padding.
  const std::string_view cut = platform::cutGbk(gbk, kAccountField);
  platform::writeBytes(
      out, offset,
      platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()));
}

}  // namespace

std::vector<std::uint8_t> searchRequest(const QString& userName, const QString& password,
                                        double start, double end) {
  std::vector<std::uint8_t> out(kSearchRequestSize, 0);
  platform::writeU32(out, 0, kSearch);
  writeAccountField(out, 4, userName);
  writeAccountField(out, 24, password);
  platform::writeF64(out, 44, start);
  platform::writeF64(out, 52, end);
  return out;
}

std::vector<std::uint8_t> searchMoreRequest(double start, double end) {
  std::vector<std::uint8_t> out(kSearchMoreSize, 0);
  platform::writeU32(out, 0, kSearchMore);
  platform::writeF64(out, 4, start);
  platform::writeF64(out, 12, end);
  return out;
}

std::vector<std::uint8_t> fetchRequest(std::uint32_t command, const std::string& remoteName) {
  std::vector<std::uint8_t> out(4 + remoteName.size(), 0);
  platform::writeU32(out, 0, command);
  std::copy(remoteName.begin(), remoteName.end(), out.begin() + 4);
  return out;
}

std::optional<SearchReply> parseSearchReply(platform::ConstBytes reply) {
  if (reply.size() < kSearchReplyHead) return std::nullopt;
  SearchReply r;
  r.code = platform::readU32(reply, 0);
  r.channelCount = platform::readI32(reply, 4);
  // Integer division drops a torn record: a reply of 358 bytes has 350 after the head, which gives
  // 2 entries and ignores the last 30 bytes.
  const std::size_t count = (reply.size() - kSearchReplyHead) / TRemoteFileRecord::kSize;
  r.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    r.entries.emplace_back(
        reply.subspan(kSearchReplyHead + i * TRemoteFileRecord::kSize, TRemoteFileRecord::kSize));
  }
  // With 51 entries a reply has 8168 bytes and leaves 24 free, so it is full; with 50 it leaves
  // 184 and is not. The first test keeps the unsigned subtraction from wrapping on a reply longer
  // than the buffer.
  r.full = reply.size() <= kReplyBuffer && kReplyBuffer - reply.size() < TRemoteFileRecord::kSize;
  return r;
}

}  // namespace playback::wire
