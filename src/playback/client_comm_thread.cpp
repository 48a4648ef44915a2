#include "playback/client_comm_thread.h"

#include <pthread.h>

#include <chrono>

#include "platform/messages.h"
#include "platform/oledate.h"
#include "platform/player/play_sdk.h"
#include "platform/tcpcomm/tcpcomm.h"
#include "playback/file_service_wire.h"

namespace playback {
namespace {

constexpr auto kFullBufferRetry = std::chrono::milliseconds(20);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr std::size_t kDownloadWriteBytes = 1024 * 1024;
// Requests a download keeps on the wire at most, and the replies it leaves to lockstep before
// the listed end (the listed size is rounded to kilobytes and may be a little off).
constexpr std::int64_t kRequestsAhead = 64;
constexpr std::int64_t kRepliesKeptInHand = 3;

}  // namespace

void TRemoteFileList::clear() {
  std::lock_guard lock(lock_);
  entries_.clear();
  cut_ = false;
}

bool TRemoteFileList::append(const std::vector<TRemoteFileRecord>& entries) {
  std::lock_guard lock(lock_);
  const std::size_t room = limit_ - std::min(limit_, entries_.size());
  const std::size_t taken = std::min(room, entries.size());
  entries_.insert(entries_.end(), entries.begin(),
                  entries.begin() + static_cast<std::ptrdiff_t>(taken));
  if (taken < entries.size()) cut_ = true;
  return !cut_;
}

bool TRemoteFileList::cut() const {
  std::lock_guard lock(lock_);
  return cut_;
}

std::vector<TRemoteFileRecord> TRemoteFileList::snapshot() const {
  std::lock_guard lock(lock_);
  return entries_;
}

std::vector<TRemoteFileRecord> TRemoteFileList::entriesFrom(std::size_t first) const {
  std::lock_guard lock(lock_);
  if (first >= entries_.size()) return {};
  return {entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end()};
}

std::size_t TRemoteFileList::size() const {
  std::lock_guard lock(lock_);
  return entries_.size();
}

TClientCommThread::~TClientCommThread() {
  stop();
}

void TClientCommThread::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

void TClientCommThread::stop() {
  stop_.store(true);
  stopEvent_.signal();
  closeConnection();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TClientCommThread::post(qintptr wParam, qintptr lParam) {
  if (!stop_.load()) platform::postMessage(window.data(), message, wParam, lParam);
}

bool TClientCommThread::connect() {
  char error[kTcpErrorSize] = {};
  const QByteArray address = info.address.toUtf8();
  if (info.port <= 0 || info.port > 65535) return false;
  const int h = platform::tcpcomm::connectServer(
      address.constData(), static_cast<std::uint16_t>(info.port), error, stopEvent_.fd());
  if (h <= 0) {
    connectFailed_.store(!stop_.load());
    return false;
  }
  handle_.store(h);
  // A stop that came while connecting found no connection to close.
  if (stop_.load()) {
    closeConnection();
    return false;
  }
  return true;
}

void TClientCommThread::closeConnection() {
  const int h = handle_.exchange(0);
  if (h > 0) TCPCloseSocket(h, nullptr);
}

int TClientCommThread::send(const std::vector<std::uint8_t>& bytes, int copies,
                            std::size_t* bytesSent) {
  std::size_t sent = 0;
  const int rc = platform::tcpcomm::sendCopies(
      handle_.load(), bytes.data(), static_cast<int>(bytes.size()), copies, &sent, nullptr);
  if (bytesSent != nullptr) *bytesSent = sent;
  if (rc == 0) return 0;
  return sent == 0 ? -2 : -1;
}

int TClientCommThread::receive(std::vector<std::uint8_t>& buffer) {
  buffer.resize(wire::kReplyBuffer);
  int length = static_cast<int>(buffer.size());
  platform::tcpcomm::RecvFailure why = platform::tcpcomm::RecvFailure::None;
  if (platform::tcpcomm::receive(handle_.load(), replyTimeoutMs, buffer.data(), &length, &why,
                                 nullptr) != 0) {
    buffer.clear();
    if (why == platform::tcpcomm::RecvFailure::TimedOut) timedOut_.store(true);
    return why == platform::tcpcomm::RecvFailure::Reset ? kServerReset : -1;
  }
  buffer.resize(static_cast<std::size_t>(length));
  return length;
}

void TClientCommThread::run() {
  pthread_setname_np(pthread_self(), operation == SearchFiles ? "kplay-search" : "kplay-fetch");
  if (operation == SearchFiles) {
    search();
  } else {
    const bool download = targetFile.isOpen();
    std::int64_t written = 0;
    const int result = fetch(download, written);
    // The file is complete or partial, but closed before the window hears the result.
    if (download) targetFile.close();
    // Everything has come: the player may now count the stream's frames to the end.
    if (!download && result == kFetchEnded && streamPort_.load() >= 0) {
      StreamWriteToBuf(streamPort_.load(), nullptr, 0);
    }
    post(download ? static_cast<qintptr>(written) : stream.windowIndex, result);
  }
  closeConnection();
  finished_.store(true);
}

void TClientCommThread::search() {
  if (!connect()) {
    post(-1, 0);
    return;
  }
  const double start = platform::toOleDate(info.startTime);
  const double end = platform::toOleDate(info.endTime);
  if (send(wire::searchRequest(info.userName, info.password, start, end)) != 0) {
    post(-1, 0);
    return;
  }
  searchReplies(start, end);
}

void TClientCommThread::searchReplies(double start, double end) {
  std::vector<std::uint8_t> buffer;
  bool first = true;
  bool listed = false;
  std::int32_t channels = 0;
  for (;;) {
    const int length = receive(buffer);
    if (length < 0) return post(listed ? kSearchBrokeMidway : -1, 0);
    // The server closed without a word: nothing to tell the operator.
    if (length == 0) return first ? post(0, 0) : void();
    const auto reply = wire::parseSearchReply(buffer);
    if (!reply || reply->code != (first ? wire::kSearch : wire::kSearchMore) + 1) {
      return post(listed ? kSearchBrokeMidway : -1, 0);
    }
    if (first) {
      channels = reply->channelCount;
      if (channels < 0 || channels > wire::kMaxChannels) return post(-1, 0);
      // The server has no recordings in the range.
      if (reply->entries.empty() && !reply->full) return post(0, 1);
    }
    first = false;
    const bool room = !list || list->append(reply->entries);
    if (!listed && !reply->entries.empty()) {
      listed = true;
      // A server that lists files but no channels has none the list could offer. The window
      // rebuilds its list on this message.
      post(channels > 0 ? channels : 0, channels > 0 ? 0 : 1);
    } else if (!reply->entries.empty() && !stop_.load()) {
      // Entries that came after the list was first filled show up without a tick changing;
      // the window paces its rebuilds.
      platform::postMessage(window.data(), msg::kRebuildFileList, 0, kMoreEntries);
    }
    // A full list ends the search: the window says it was cut.
    if (!room) return;
    if (!reply->full) return;
    if (send(wire::searchMoreRequest(start, end)) != 0) return post(kSearchBrokeMidway, 0);
  }
}

int TClientCommThread::fetch(bool download, std::int64_t& written) {
  if (!connect()) return kFetchFailed;
  // A download gathers what arrives and writes it in large pieces: one write per reply would
  // cost a system call per 8 KB on the thread that keeps the round trips going.
  std::vector<std::uint8_t> unwritten;
  if (download) unwritten.reserve(kDownloadWriteBytes);
  const auto writeOut = [&] {
    if (unwritten.empty()) return true;
    if (!targetFile.writeAt(written, unwritten.data(), unwritten.size())) return false;
    written += static_cast<std::int64_t>(unwritten.size());
    unwritten.clear();
    return true;
  };
  const int result = fetchReplies(download, unwritten, writeOut);
  // What has come is on the disk before the result is told, also when the fetch broke off.
  if (download && !writeOut() && result == kFetchEnded) return kFetchWriteFailed;
  return result;
}

int TClientCommThread::fetchReplies(bool download, std::vector<std::uint8_t>& unwritten,
                                    const std::function<bool()>& writeOut) {
  const std::string& name = stream.remoteName;
  const std::vector<std::uint8_t> firstRequest = wire::fetchRequest(wire::kFetchFirst, name);
  const std::vector<std::uint8_t> nextRequest = wire::fetchRequest(wire::kFetchNext, name);
  std::uint32_t command = wire::kFetchFirst;
  std::vector<std::uint8_t> buffer;
  std::int64_t received = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  bool opened = false;
  // The server closing is the normal end, also short of the listed size (the window names what
  // came); a download it closed before any data has nothing to keep.
  const auto ended = [&] {
    return static_cast<int>(download && received == 0 ? kFetchFailed : kFetchEnded);
  };
  // Requests sent that no reply with data has answered yet. The conversation is a request per
  // reply; a download keeps several on the wire while the listed size says more replies are
  // due, so the round trips overlap (the server reads one request per reply, in order). Near the
  // listed end it asks one at a time again, so a server that closes after its last reply finds
  // no request it did not answer (closing on unread bytes would reset the connection and could
  // cost the last replies).
  int inFlight = 0;
  std::size_t largestReply = 0;
  const auto wanted = [&] {
    if (!download || expectedBytes <= 0 || largestReply == 0) return 1;
    const std::int64_t left = expectedBytes - received;
    const std::int64_t replies = left / static_cast<std::int64_t>(largestReply);
    return static_cast<int>(
        std::clamp<std::int64_t>(replies - kRepliesKeptInHand, 1, kRequestsAhead));
  };
  bool sendBroken = false;
  int brokenResult = kFetchFailed;
  for (;;) {
    if (stop_.load()) return kFetchFailed;
    // The first request, and one per reply where nothing is on the wire (stream play, the end
    // of a download); a download asks ahead below.
    if (inFlight == 0) {
      if (sendBroken) return brokenResult;
      const int sent = send(command == wire::kFetchFirst ? firstRequest : nextRequest);
      if (sent != 0) return sent == -2 ? ended() : kFetchFailed;
      inFlight = 1;
    }
    int length = receive(buffer);
    // A reply without data asks for nothing more: the next one (or the close) decides.
    while (length == static_cast<int>(wire::kFetchReplyHead) &&
           platform::readU32(buffer, 0) == command + 1 && buffer[4] == 0) {
      length = receive(buffer);
    }
    if (length == 0) return ended();
    // A server that closes with requests asked ahead still unread resets the connection: its
    // close all the same, once it has sent something.
    if (length == kServerReset) return download || opened ? ended() : kFetchFailed;
    if (length < static_cast<int>(wire::kFetchReplyHead)) return kFetchFailed;
    if (platform::readU32(buffer, 0) != command + 1) return kFetchFailed;
    if (buffer[4] != 0) return download ? kFetchWriteFailed : kFetchRefused;
    --inFlight;
    const platform::ConstBytes data = platform::ConstBytes(buffer).subspan(wire::kFetchReplyHead);
    if (download) {
      // The next requests go out before this reply is handled, so the disk and the network
      // work side by side.
      received += static_cast<std::int64_t>(data.size());
      largestReply = std::max(largestReply, data.size());
      command = wire::kFetchNext;
      // Topped up in batches, one write for many requests, once half the window has come back.
      const int want = wanted();
      if (!sendBroken && inFlight < want && inFlight <= want / 2) {
        std::size_t sent = 0;
        const int ahead = send(nextRequest, want - inFlight, &sent);
        inFlight += static_cast<int>(sent / nextRequest.size());
        if (ahead != 0) {
          // The replies already asked for may still be on their way (a server that stops
          // reading can still have sent them): they are taken before the fetch ends.
          sendBroken = true;
          brokenResult = ahead == -2 && inFlight == 0 ? ended() : static_cast<int>(kFetchFailed);
        } else {
          inFlight = want;
        }
      }
      unwritten.insert(unwritten.end(), data.begin(), data.end());
      if (unwritten.size() >= kDownloadWriteBytes && !writeOut()) return kFetchWriteFailed;
      const auto now = std::chrono::steady_clock::now();
      if (now - lastProgress >= kProgressInterval) {
        lastProgress = now;
        post(static_cast<qintptr>(received), 0);
      }
    } else if (!opened) {
      int port = stream.windowIndex;
      if (OpenStream(&port, data.data(), static_cast<int>(data.size()), stream.window, stream.left,
                     stream.top, stream.right, stream.bottom, stream.reserved1, stream.reserved2,
                     stream.reserved3) != 0) {
        return kFetchRefused;
      }
      opened = true;
      streamPort_.store(port);
      post(stream.windowIndex, port);
    } else {
      const int port = streamPort_.load();
      while (StreamWriteToBuf(port, data.data(), static_cast<int>(data.size())) != 0) {
        if (stop_.load()) return kFetchFailed;
        std::this_thread::sleep_for(kFullBufferRetry);
      }
      post(static_cast<qintptr>(stream.windowIndex) * 65536 + static_cast<qintptr>(data.size()),
           kStreamProgress);
    }
    command = wire::kFetchNext;
  }
}

}  // namespace playback
