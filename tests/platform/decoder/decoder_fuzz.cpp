// Arbitrary bytes into one decoder port: the first 64 as the stream header, the rest as the
// stream, in blocks whose size and interruptions (reset, stop and play again) come from the
// header's reserved bytes. Nothing may crash, leak or hang.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/decoder/t15dec.h"
#include "platform/records.h"

namespace {

constexpr int kPort = 0;

bool waitIdle() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!platform::decoderPortIdle(kPort)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto target = [] {
    auto t = platform::VideoTarget::create();
    t->setDisplaySize(QSize(64, 48));
    return t;
  }();
  const int headerLength = static_cast<int>(std::min<std::size_t>(size, 64));
  if (!T15_OpenStream(kPort, data, headerLength, 2)) return 0;
  const platform::ConstBytes header(data, 64);
  const std::size_t block = 1 + platform::readU16(header, 36) % 8192;
  const std::uint8_t actions = platform::readU8(header, 38);
  T15_RECT region{platform::readU8(header, 40), platform::readU8(header, 41),
                  platform::readU16(header, 42), platform::readU16(header, 44)};
  T15_Play(kPort, target.get());
  if (actions & 0x08) T15_SetDisplayRegion(kPort, 1, &region, target.get(), 1);
  if (actions & 0x10) T15_PlaySound(kPort);

  const std::uint8_t* stream = data + 64;
  const std::size_t length = size - 64;
  for (std::size_t pos = 0; pos < length;) {
    const std::size_t n = std::min(block, length - pos);
    if (!T15_InputData(kPort, stream + pos, static_cast<int>(n), 0)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    pos += n;
    if (pos * 2 >= length && pos * 2 < length + 2 * n) {
      if (actions & 0x01) T15_ResetSourceBuffer(kPort);
      if (actions & 0x02) {
        T15_Stop(kPort);
        T15_Play(kPort, target.get());
      }
    }
  }
  if (!(actions & 0x04) && !waitIdle()) std::abort();  // a decode thread that never finishes
  T15_CloseStream(kPort);
  return 0;
}
