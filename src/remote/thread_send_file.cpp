#include "remote/thread_send_file.h"

#include <algorithm>
#include <chrono>

namespace {
// Between blocks the sender yields, as a peer that reads slowly expects.
constexpr int kPauseMs = 2;
// While the socket takes nothing, it is tried again this often.
constexpr int kRetryMs = 5;
}  // namespace

TThreadSendFile::TThreadSendFile(QObject* window, FilePtr file, platform::UniqueFd socket,
                                 std::int64_t size, int serial)
    : window_(window),
      file_(std::move(file)),
      fd_(std::move(socket)),
      size_(size),
      serial_(serial) {}

TThreadSendFile::~TThreadSendFile() {
  Stop();
}

void TThreadSendFile::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TThreadSendFile::Stop() {
  stop_ = true;
  wake_.signal();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TThreadSendFile::sendBlock(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    if (stop_) return false;
    const long n = platform::sock::sendSome(fd_.get(), data, length);
    if (n < 0) return false;
    if (n == 0) {
      const auto wait = platform::sock::waitWritable(fd_.get(), wake_.fd(), kRetryMs);
      if (wait == platform::sock::Wait::Stopped || wait == platform::sock::Wait::Failed) {
        return false;
      }
      continue;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void TThreadSendFile::Execute() {
  std::uint8_t block[kBlockBytes];
  std::int64_t total = 0;
  bool failed = false;
  while (!stop_ && total < size_) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kBlockBytes, size_ - total));
    const std::size_t got = std::fread(block, 1, want, file_.get());
    if (got == 0) break;  // the file ended (or shrank) early
    if (!sendBlock(block, got)) {
      failed = true;
      break;
    }
    total += static_cast<std::int64_t>(got);
    platform::postMessage(window_, msg::kFileBlockSent, static_cast<qintptr>(got), serial_);
    if (platform::sock::waitReadable(wake_.fd(), -1, kPauseMs) == platform::sock::Wait::Ready) {
      break;  // told to stop
    }
  }
  // Released before the window hears of the end, on every path.
  file_.reset();
  fd_.reset();
  const bool whole = !failed && total == size_;
  platform::postMessage(window_, msg::kFileSendEnded, whole ? 1 : 0, serial_);
}
