#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/message_numbers.h"
#include "platform/messages.h"
#include "platform/socket/posix_socket.h"
#include "platform/unique_fd.h"

struct FileClose {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// Streams one offered file to the peer that accepted it, in 4096-byte blocks, on a descriptor
// of its own for the window's connection (so the window may close its socket at any time). It
// reports every sent block and its end to the window by posted messages.
class TThreadSendFile {
 public:
  static constexpr int kBlockBytes = 4096;

  // Takes the file and the descriptor; both are closed when the thread ends.
  TThreadSendFile(QObject* window, FilePtr file, platform::UniqueFd socket, std::int64_t size,
                  int serial);
  ~TThreadSendFile();
  TThreadSendFile(const TThreadSendFile&) = delete;
  TThreadSendFile& operator=(const TThreadSendFile&) = delete;

  void Start();
  // Sets the stop flag, wakes the thread and waits for it (UI thread).
  void Stop();

 private:
  void Execute();
  bool sendBlock(const std::uint8_t* data, std::size_t length);

  QObject* window_;
  // owned by the thread while it runs
  FilePtr file_;
  platform::UniqueFd fd_;
  const std::int64_t size_;
  const int serial_;
  std::atomic<bool> stop_{false};
  platform::sock::EventFd wake_;
  std::thread thread_;
};
