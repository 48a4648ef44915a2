#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "platform/decoder/decoder_port.h"
#include "platform/decoder/t15dec.h"
#include "sim/video/channel_stream.h"

// Helpers shared by the decoder and video surface tests: streams from the simulator, fed the
// way a receive thread feeds them.
namespace decodertest {

using namespace std::chrono_literals;

// These tests feed seconds of video at once, faster than real time: on a loaded machine the
// decoder would rightly fall half a second behind and skip. The bound is off for them; the
// test of the bound turns it on.
inline const bool kLatencyBoundOff = [] {
  platform::decoder::setLiveLatencyBoundMs(0);
  return true;
}();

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

// Video pictures a decoder can finish from `bytes` (transport packets, stream headers between
// them allowed) fed from a picture's start: a picture is complete when its PES packet carries a
// length and all of it is there, or when the next picture starts. `lastPending` is set when the
// last picture waits for the next one.
struct PictureCount {
  std::int64_t complete = 0;
  bool lastPending = false;
};
inline PictureCount completePictures(std::span<const std::uint8_t> bytes) {
  PictureCount count;
  std::int64_t units = 0;
  std::size_t declared = 0;  // payload bytes the last unit announced; 0 = until the next one
  std::size_t collected = 0;
  int videoPid = -1;
  for (std::size_t pos = 0; pos + 188 <= bytes.size();) {
    const std::uint8_t* p = bytes.data() + pos;
    if (p[0] != 0x47) {
      pos += (p[0] == 'K' && pos + 64 <= bytes.size()) ? 64 : 1;
      continue;
    }
    pos += 188;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const bool unitStart = (p[1] & 0x40) != 0;
    const int adaptation = (p[3] >> 4) & 3;
    std::size_t offset = (adaptation & 2) ? 5 + p[4] : 4;
    if (!(adaptation & 1) || offset >= 188) continue;
    if (unitStart && offset + 9 <= 188 && p[offset] == 0 && p[offset + 1] == 0 &&
        p[offset + 2] == 1 && (p[offset + 3] & 0xF0) == 0xE0) {
      videoPid = pid;
      ++units;
      const std::size_t length = (p[offset + 4] << 8) | p[offset + 5];
      const std::size_t headerEnd = offset + 9 + p[offset + 8];
      declared = length == 0 ? 0 : length + 6 - (headerEnd - offset);
      collected = 188 - std::min<std::size_t>(headerEnd, 188);
      continue;
    }
    if (pid == videoPid) collected += 188 - offset;
  }
  const bool lastDone = units > 0 && declared != 0 && collected >= declared;
  count.lastPending = units > 0 && !lastDone;
  count.complete = units - (count.lastPending ? 1 : 0);
  return count;
}

// The same stream as a sender that leaves video PES lengths out (a length of 0, as many
// encoders write): every picture then ends only when the next one starts.
inline std::vector<std::uint8_t> withoutVideoPesLengths(std::vector<std::uint8_t> ts) {
  for (std::size_t pos = 0; pos + 188 <= ts.size(); pos += 188) {
    std::uint8_t* p = ts.data() + pos;
    if (p[0] != 0x47 || !(p[1] & 0x40)) continue;
    const int adaptation = (p[3] >> 4) & 3;
    const std::size_t offset = (adaptation & 2) ? 5 + p[4] : 4;
    if (!(adaptation & 1) || offset + 6 > 188) continue;
    if (p[offset] == 0 && p[offset + 1] == 0 && p[offset + 2] == 1 &&
        (p[offset + 3] & 0xF0) == 0xE0) {
      p[offset + 4] = 0;
      p[offset + 5] = 0;
    }
  }
  return ts;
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
