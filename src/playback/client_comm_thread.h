#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/message_numbers.h"
#include "platform/socket/posix_socket.h"
#include "platform/tcpcomm/tcpcomm.h"
#include "playback/remote_file_record.h"

namespace playback {

// The entries a search received, in arrival order, at most `limit` of them. The search thread
// appends while the window rebuilds its file list from it.
class TRemoteFileList {
 public:
  // A server that keeps sending full replies would otherwise fill memory: a day of a large DVR
  // lists a few thousand files.
  static constexpr std::size_t kDefaultLimit = 100'000;

  explicit TRemoteFileList(std::size_t limit = kDefaultLimit) : limit_(limit) {}
  void clear();
  // Takes what fits under the limit; false once the list is full and entries were left out.
  bool append(const std::vector<TRemoteFileRecord>& entries);
  std::vector<TRemoteFileRecord> snapshot() const;
  // The entries from index `first` on: what came since a reader last looked.
  std::vector<TRemoteFileRecord> entriesFrom(std::size_t first) const;
  std::size_t size() const;
  std::size_t limit() const { return limit_; }
  // True when a search sent more entries than the list holds.
  bool cut() const;

 private:
  const std::size_t limit_;
  mutable std::mutex lock_;
  // guarded by lock_
  std::vector<TRemoteFileRecord> entries_;
  bool cut_ = false;
};

// Results a fetch ends with (the lParam of its last message).
enum FetchResult : int {
  kFetchFailed = -1,       // connection, send or reply broken
  kFetchEnded = -2,        // the server closed: everything was delivered
  kFetchWriteFailed = -3,  // download: the file could not be written, or the server refused
  kFetchRefused = -4,      // stream: the server refused, or the stream would not open
};

// Messages the player window handles.
// lParam of a stream's progress message; its wParam is window index x 65536 + bytes.
inline constexpr int kStreamProgress = -1000;
// wParam of 1054 when a search broke after some entries had been listed.
inline constexpr int kSearchBrokeMidway = -2;
// lParam of 6024 when a search's later reply brought more entries. While they arrive the window
// rebuilds its list at most every kRebuildIntervalMs.
inline constexpr int kMoreEntries = 2;
inline constexpr int kRebuildIntervalMs = 100;
inline constexpr int kDefaultReplyTimeoutMs = platform::tcpcomm::kReplyTimeoutSeconds * 1000;

// One network operation of the player: a search, a stream fetch for one play window, or a
// download. Created idle, filled, started; it reports to `window` only through posted messages
// (and, for a search, the locked entry list). stop() may come from the UI thread at any time and
// returns at once even while a receive blocks, because it closes the connection from there.
class TClientCommThread {
 public:
  enum Operation { SearchFiles = 501, FetchFile = 502, FetchFileToo = 503 };

  TClientCommThread() = default;
  ~TClientCommThread();
  TClientCommThread(const TClientCommThread&) = delete;
  TClientCommThread& operator=(const TClientCommThread&) = delete;

  // Filled before start().
  TRemoteCaptureFileInfo info;
  Operation operation = SearchFiles;
  // Download mode when open: the thread writes into it and closes it; stream mode otherwise.
  platform::LogFile targetFile;
  // Download: the file's size from the list (KB x 1024), which paces the requests kept on the
  // wire; 0 asks one at a time.
  std::int64_t expectedBytes = 0;
  // How long the server may take over one reply. A DVR searching a large disk takes seconds;
  // stop() ends the wait at once.
  int replyTimeoutMs = kDefaultReplyTimeoutMs;
  TPlayStreamPara stream;
  QPointer<QObject> window;
  int message = msg::kSearchResult;
  std::shared_ptr<TRemoteFileList> list;

  void start();
  // Closes the connection, wakes the thread and waits for it. Idempotent.
  void stop();
  bool finished() const { return finished_.load(); }
  // True when the operation ended because the server said nothing for replyTimeoutMs.
  bool timedOut() const { return timedOut_.load(); }
  // True when the server could not be reached within the transport's connect timeout.
  bool connectFailed() const { return connectFailed_.load(); }
  // The stream port the thread opened, -1 when none (the caller closes it after stop()).
  int streamPort() const { return streamPort_.load(); }

 private:
  void run();
  void search();
  void searchReplies(double start, double end);
  // The fetch's result; `written` counts the bytes a download wrote.
  int fetch(bool download, std::int64_t& written);
  // The conversation of a fetch; a download's data is gathered in `unwritten`, which
  // `writeOut` empties into the file.
  int fetchReplies(bool download, std::vector<std::uint8_t>& unwritten,
                   const std::function<bool()>& writeOut);
  void post(qintptr wParam, qintptr lParam);
  bool connect();
  void closeConnection();
  // 0 when every copy went; -2 when not one byte of a request did, -1 when part did.
  // `*bytesSent`: the requests' bytes that went.
  int send(const std::vector<std::uint8_t>& bytes, int copies = 1,
           std::size_t* bytesSent = nullptr);
  // The received length, 0 when the server closed, -1 on failure, kServerReset when the server
  // reset the connection (it closed with requests of ours unread).
  int receive(std::vector<std::uint8_t>& buffer);
  static constexpr int kServerReset = -3;

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> timedOut_{false};
  std::atomic<bool> connectFailed_{false};
  std::atomic<int> handle_{0};
  std::atomic<int> streamPort_{-1};
  platform::sock::EventFd stopEvent_;
};

}  // namespace playback
