// The live decoder calls replaced by a byte count, so the benchmark measures the receive path
// and not decoding. Linked into the benchmark ahead of the decoder library, whose definitions
// are then never pulled in.
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/decoder/t15dec.h"

namespace ingest {
std::array<std::atomic<std::uint64_t>, T15_PORT_COUNT> gBytesTaken{};
}

bool T15_OpenStream(int port, const std::uint8_t*, int headerLength, int) {
  return port >= 0 && port < T15_PORT_COUNT && headerLength >= 64;
}
void T15_SetPicQuality(int, int) {}
bool T15_Play(int, platform::VideoTarget*) {
  return true;
}
bool T15_InputData(int port, const std::uint8_t* data, int length, int) {
  if (port < 0 || port >= T15_PORT_COUNT || data == nullptr || length < 0) return false;
  ingest::gBytesTaken[static_cast<std::size_t>(port)].fetch_add(static_cast<std::uint64_t>(length),
                                                                std::memory_order_relaxed);
  return true;
}
bool T15_ResetSourceBuffer(int) {
  return true;
}
bool T15_Stop(int) {
  return true;
}
bool T15_CloseStream(int) {
  return true;
}
bool T15_PlaySound(int) {
  return true;
}
bool T15_CloseSound(int) {
  return true;
}

namespace platform {
// Nothing is decoded here: every byte taken stands for progress, so no stream looks
// picture-less.
std::uint64_t decoderPortPictures(int port) {
  if (port < 0 || port >= T15_PORT_COUNT) return 0;
  return ingest::gBytesTaken[static_cast<std::size_t>(port)].load(std::memory_order_relaxed);
}
}  // namespace platform
