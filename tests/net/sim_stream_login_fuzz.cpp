#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "sim/client_check_service.h"
#include "sim/name_server.h"
#include "sim/stream_login.h"

// The simulated server's readers of what clients send: the video port's byte stream (fed in
// chunks whose sizes come from the input), the check line and the name request.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  sim::StreamInput input;
  qsizetype at = 0;
  while (at < all.size()) {
    const qsizetype step = 1 + static_cast<unsigned char>(all[at]) % 200;
    input.feed(all.mid(at, step));
    at += step;
  }
  if (input.pending() >= sim::kStreamRequestSize) __builtin_trap();
  sim::SimConfig config;
  config.nameTable.insert(QStringLiteral("DVR"), QStringLiteral("10.0.0.1"));
  sim::clientCheckReplyFor(all, config.accounts);
  sim::nameServerReplyFor(all, config);
  return 0;
}
