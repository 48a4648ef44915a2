/*
 * Plays a local recording by pushing its bytes into the stream player from a worker thread.
 * start() launches run(), which finds the length, skips to the wanted point, opens the stream with
 * the header and a first chunk, reports the port by message, then writes the rest. The atomics
 * carry port, duration and the stop request between the threads.
 */
#include "playback/local_file_feed.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/decoder/stream_header.h"
#include "platform/messages.h"
#include "platform/player/clip_export.h"

namespace playback {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::int64_t kPacket = 188;
constexpr auto kFullBufferRetry = std::chrono::milliseconds(10);

// The stream headers at the start of the file (recordings carry two).
std::int64_t leadingHeaders(std::ifstream& in, std::int64_t size) {
  std::int64_t skip = 0;
  std::array<char, platform::StreamHeader::kSize> bytes{};
  for (int i = 0; i < 4 && skip + static_cast<std::int64_t>(bytes.size()) <= size; ++i) {
    in.seekg(skip);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) break;
    if (std::memcmp(bytes.data(), platform::StreamHeader::kMagic.data(),
                    platform::StreamHeader::kMagic.size()) != 0)
      break;
    skip += static_cast<std::int64_t>(platform::StreamHeader::kSize);
  }
  // A short read leaves the stream in a failed state, in which the caller's later reads would fail
  // too.
  in.clear();
  return skip;
}

}  // namespace

TLocalFileFeed::TLocalFileFeed(QObject* window, int message, int windowIndex, PLAY_HWND target)
    : window_(window), message_(message), windowIndex_(windowIndex), target_(target) {}

TLocalFileFeed::~TLocalFileFeed() {
  stop();
}

void TLocalFileFeed::start(const QString& path, double share, double knownSeconds) {
  // The old thread must be joined before the atomics are reset and thread_ is assigned; assigning
  // over a running std::thread ends the program.
  stop();
  stop_.store(false);
  port_.store(-1);
  duration_.store(-1);
  thread_ = std::thread(&TLocalFileFeed::run, this, path.toStdString(), share, knownSeconds);
}

// Blocks until run() returns. port_ keeps its value, so the caller can still close the stream
// afterwards.
void TLocalFileFeed::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void TLocalFileFeed::run(std::string path, double share, double knownSeconds) {
  const double seconds =
      knownSeconds >= 0 ? knownSeconds : platform::recordingDurationSeconds(path);
  if (seconds < 0) {
    platform::postMessage(window_, message_, windowIndex_, kNotARecording);
    return;
  }
  duration_.store(seconds);
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::int64_t size = in ? static_cast<std::int64_t>(in.tellg()) : -1;
  const std::int64_t headers = size > 0 ? leadingHeaders(in, size) : 0;
  if (size <= 0 || headers == 0) {
    platform::postMessage(window_, message_, windowIndex_, kUnplayable);
    return;
  }
  // The first header opens the stream; playing from a later point skips whole packets.
  share = std::clamp(share, 0.0, 1.0);
  const std::int64_t packets = (size - headers) / kPacket;
  // With 1,880,000 bytes after the headers there are 10,000 packets, so a share of 0.25 starts
  // 470,000 bytes past them. A share of 0 starts right behind the first header, which sends any
  // further headers along as well.
  const std::int64_t from =
      share > 0
          ? headers + static_cast<std::int64_t>(static_cast<double>(packets) * share) * kPacket
          : platform::StreamHeader::kSize;
  std::vector<std::uint8_t> first(platform::StreamHeader::kSize);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(first.data()), static_cast<std::streamsize>(first.size()));
  std::vector<std::uint8_t> chunk(kChunk);
  in.seekg(from);
  const auto got =
      in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()))
          ? static_cast<std::size_t>(chunk.size())
          : static_cast<std::size_t>(in.gcount());
  first.insert(first.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  int port = windowIndex_;
  if (OpenStream(&port, first.data(), static_cast<int>(first.size()), target_, 0, 0, 0, 0, 0, 0,
                 0) != 0) {
    platform::postMessage(window_, message_, windowIndex_, kUnplayable);
    return;
  }
  // Stored before the message is posted, because the receiver compares the message's port with
  // port().
  port_.store(port);
  platform::postMessage(window_, message_, windowIndex_, port);
  while (!stop_.load() && in) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<int>(in.gcount());
    if (n <= 0) break;
    // A refused chunk is offered again until it is taken, so no data is skipped; a stop request
    // ends the wait.
    while (StreamWriteToBuf(port, chunk.data(), n) != 0) {
      if (stop_.load()) return;
      std::this_thread::sleep_for(kFullBufferRetry);
    }
  }
  // The empty write marks the end of the data. It is left out after a stop, when the caller closes
  // the port.
  if (!stop_.load()) StreamWriteToBuf(port, nullptr, 0);
}

}  // namespace playback
