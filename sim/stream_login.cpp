/*
 * Cuts a connection's bytes, which may arrive in pieces of any size, into requests and stop bytes.
 * StreamInput::feed gathers them in pending_ and hands each full request to parseStreamRequest,
 * which reads text and numbers at fixed offsets.
 */
#include "sim/stream_login.h"

#include <algorithm>
#include <string>

#include "platform/gbk.h"

namespace sim {
namespace {

// A field is a length byte followed by capacity bytes of GBK text, so the buffer must hold offset
// + 1 + capacity bytes.
QString shortString(const QByteArray& b, int offset, int capacity) {
  const int length = std::min<int>(static_cast<unsigned char>(b[offset]), capacity);
  const std::string gbk(b.constData() + offset + 1, static_cast<std::size_t>(length));
  return QString::fromStdString(platform::gbkToUtf8(gbk));
}

// Little-endian: the bytes 01 02 00 00 give 513.
std::int32_t int32At(const QByteArray& b, int offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[offset + i]);
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<StreamRequest> parseStreamRequest(const QByteArray& bytes) {
  if (bytes.size() != kStreamRequestSize) return std::nullopt;
  StreamRequest r;
  r.serverAddress = shortString(bytes, 0, 50);
  r.basePort = int32At(bytes, 52);
  r.clientIp = shortString(bytes, 56, 50);
  r.channelNo = int32At(bytes, 108);
  r.command = shortString(bytes, 112, 50);
  r.userName = shortString(bytes, 163, 10);
  r.password = shortString(bytes, 174, 10);
  return r;
}

std::vector<StreamInput::Event> StreamInput::feed(const QByteArray& bytes) {
  pending_ += bytes;
  std::vector<Event> events;
  while (!pending_.isEmpty()) {
    if (pending_[0] == 'C') {
      events.push_back(Event{Event::Stop, {}});
      pending_.remove(0, 1);
      continue;
    }
    // An incomplete request stays in pending_ until a later call completes it.
    if (pending_.size() < kStreamRequestSize) break;
    if (auto r = parseStreamRequest(pending_.left(kStreamRequestSize))) {
      events.push_back(Event{Event::Request, std::move(*r)});
    }
    pending_.remove(0, kStreamRequestSize);
  }
  return events;
}

}  // namespace sim
