#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "platform/decoder/t15dec.h"
#include "sim/video/channel_stream.h"

// Helpers shared by the decoder and video surface tests: streams from the simulator, fed the
// way a receive thread feeds them.
namespace decodertest {

using namespace std::chrono_literals;

struct Stream {
  std::vector<std::uint8_t> header;  // the 64-byte stream header
  std::vector<std::uint8_t> ts;      // what follows it
  std::int64_t frames = 0;           // video frames in ts
  std::vector<std::uint8_t> whole() const {
    std::vector<std::uint8_t> all(header);
    all.insert(all.end(), ts.begin(), ts.end());
    return all;
  }
};

// The first `until` of a channel's live stream.
inline Stream liveStream(int channel, const sim::VideoFormat& format,
                         std::chrono::microseconds until) {
  sim::ChannelStream s(channel, format);
  Stream out;
  out.header.assign(s.header().begin(), s.header().end());
  s.readUntil(until, out.ts);
  out.frames = s.framesSent();
  return out;
}

// Offers `data` in blocks of `block` bytes, each block again every millisecond while refused
// (as the receive thread does every 3 ms). False when a block is still refused at the deadline
// or the port refuses for good.
inline bool feed(int port, std::span<const std::uint8_t> data, std::size_t block,
                 std::chrono::milliseconds deadline = 30s) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (std::size_t pos = 0; pos < data.size();) {
    const std::size_t n = std::min(block, data.size() - pos);
    while (!T15_InputData(port, data.data() + pos, static_cast<int>(n), 0)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    pos += n;
  }
  return true;
}

// Polls `pred` without running the UI event loop.
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds deadline = 30s) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits, without running the UI event loop, until the port has decoded all it was given.
inline bool waitIdle(int port, std::chrono::milliseconds deadline = 30s) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!platform::decoderPortIdle(port)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace decodertest
