// The stream a recording is cut in comes from the server: the cutter takes any bytes in pieces
// of any size, and a cut hands on every byte exactly once, in order, whatever they are.
// Input: byte 0 the piece size, byte 1 where (in pieces) the cut is asked for and whether the
// stream is H.265, the rest what the server sends.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/stream_cutter.h"

namespace {

struct Files : TStreamCutter::Output {
  std::string bytes;
  int begins = 0;
  void write(const std::uint8_t* data, std::size_t length) override {
    bytes.append(reinterpret_cast<const char*>(data), length);
  }
  void begin() override { ++begins; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 256 * 1024) return 0;
  const std::size_t piece = 1 + data[0] % 251;
  const std::size_t cutAt = (data[1] & 0x7F) % 16;
  TStreamCutter cutter;
  cutter.SetHevc((data[1] & 0x80) != 0);
  cutter.StreamBegins(nullptr);
  Files out;
  const std::uint8_t* stream = data + 2;
  const std::size_t length = size - 2;
  auto now = std::chrono::steady_clock::now();
  std::size_t n = 0;
  for (std::size_t at = 0; at < length; at += piece, ++n) {
    if (n == cutAt) cutter.Await(TStreamCutter::Mode::AwaitCut);
    const std::size_t k = std::min(piece, length - at);
    cutter.Feed(stream + at, k, now, out);
    now += std::chrono::milliseconds(300);
  }
  cutter.Cancel(&out);
  // Old file and new file together: the stream as it came, nothing lost or doubled.
  if (out.bytes.size() != length ||
      out.bytes.compare(0, length, reinterpret_cast<const char*>(stream), length) != 0) {
    std::abort();
  }
  if (out.begins > 1) std::abort();
  return 0;
}
