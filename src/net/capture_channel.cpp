#include "net/capture_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/drives.h"

namespace {

void writeStoredHeaderLocked(TCaptureChannel& c) {
  appendToCaptureFileLocked(c, c.Header.data(), storedHeaderLength(c));
}

bool headerIsHevc(const TCaptureChannel& c) {
  static constexpr std::uint8_t kHevc[4] = {'H', '2', '6', '5'};
  return c.HeaderValid.load(std::memory_order_acquire) &&
         std::memcmp(c.Header.data() + 8, kHevc, 4) == 0;
}

// The cut's file takes over: the old one is kept as it is, the new one gets the stored header.
void promoteNextFileLocked(TCaptureChannel& c) {
  closeCaptureFile(std::exchange(c.FileHandle, std::exchange(c.NextFileHandle, -1)));
  c.FileName = std::exchange(c.NextFileName, std::string());
  c.StreamBytes = 0;
  c.WriteFailureReported = false;
  writeStoredHeaderLocked(c);
}

// The cutter's bytes into the channel's files.
class ChannelOutput : public TStreamCutter::Output {
 public:
  ChannelOutput(TCaptureChannel& c, bool& started) : c_(c), started_(started) {}
  void write(const std::uint8_t* data, std::size_t length) override {
    appendToCaptureFileLocked(c_, data, length);
    c_.StreamBytes += static_cast<std::int64_t>(length);
  }
  void begin() override {
    if (c_.NextFileHandle < 0) return;
    promoteNextFileLocked(c_);
    started_ = true;
  }

 private:
  TCaptureChannel& c_;
  bool& started_;
};

// Only counts where the packets are: the slot records into no file at the moment.
class NoOutput : public TStreamCutter::Output {
 public:
  void write(const std::uint8_t*, std::size_t) override {}
  void begin() override {}
};

}  // namespace

void dropNextCaptureFileLocked(TCaptureChannel& c) {
  closeCaptureFile(std::exchange(c.NextFileHandle, -1));
  const std::string name = std::exchange(c.NextFileName, std::string());
  if (name.empty()) return;
  if (const auto real = platform::mapDosPath(name)) {
    std::error_code ec;
    std::filesystem::remove(*real, ec);
  }
}

void takeAndKeepCaptureFileLocked(TCaptureChannel& c) {
  bool unused = false;
  ChannelOutput out(c, unused);
  c.Cutter.Cancel(c.FileHandle >= 0 ? &out : nullptr);
  dropNextCaptureFileLocked(c);
  closeCaptureFile(std::exchange(c.FileHandle, -1));
  c.FileName.clear();
  c.StreamBytes = 0;
  c.CutAtStreamStart = false;
  c.WaitingForRoom = false;
}

bool recordCaptureBlockLocked(TCaptureChannel& c, const std::uint8_t* data, std::size_t length) {
  bool started = false;
  if (c.CutAtStreamStart) {
    c.CutAtStreamStart = false;
    c.Cutter.Cancel(nullptr);
    if (c.NextFileHandle < 0) {
      if (TCaptureFileSink* sink = c.Sink.load()) sink->OpenFileForNewStream(c);
    }
    if (c.NextFileHandle >= 0) {
      // The recording goes on, in a new file; the connection tells of the stream's return.
      promoteNextFileLocked(c);
    } else {
      // No new file (none could be had within the second, or no recorder makes one): the
      // stream goes on in the file, which has its header already.
      c.Cutter.SkipStreamHeader();
    }
  }
  if (c.FileHandle < 0 && c.NextFileHandle < 0) {
    NoOutput none;
    c.Cutter.Feed(data, length, std::chrono::steady_clock::now(), none);
    return started;
  }
  if (!c.Started.load()) {
    writeStoredHeaderLocked(c);
    c.Started = true;
    started = true;
  }
  c.Cutter.SetHevc(headerIsHevc(c));
  ChannelOutput out(c, started);
  c.Cutter.Feed(data, length, std::chrono::steady_clock::now(), out);
  return started;
}

void captureStreamBegins(TCaptureChannel& c) {
  std::lock_guard lock(c.Lock);
  // Blocks reach the recording only while it records: the count of a stream it does not see
  // would be wrong by the time a recording begins.
  if (!c.Recording.load()) {
    c.Cutter.Forget();
    return;
  }
  bool unused = false;
  ChannelOutput out(c, unused);
  c.Cutter.StreamBegins(c.FileHandle >= 0 ? &out : nullptr);
  if (c.Started.load() && c.FileHandle >= 0 && c.StreamBytes > 0) c.CutAtStreamStart = true;
}
