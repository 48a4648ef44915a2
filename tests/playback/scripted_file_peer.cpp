/*
 * Serves one client on a worker thread, with each message in both directions carried as a 4-byte
 * length followed by its body. The constructor opens the listening socket and reads its port
 * before it starts the thread, so port() is valid as soon as the object exists. The thread stores
 * a message under lock_ before it acts on the matching script step, so a test that has seen an
 * answer also finds its request in received(). Signalling stop_ ends the waits, which lets the
 * destructor join the thread before it closes the listening socket.
 */
#include "tests/playback/scripted_file_peer.h"

#include <cstring>
#include <vector>

#include "platform/records.h"

namespace playbacktest {
namespace sock = platform::sock;

QByteArray u32(std::uint32_t v) {
  QByteArray b(4, '\0');
  platform::writeU32(platform::Bytes(reinterpret_cast<std::uint8_t*>(b.data()), 4), 0, v);
  return b;
}

QByteArray f64(double v) {
  QByteArray b(8, '\0');
  platform::writeF64(platform::Bytes(reinterpret_cast<std::uint8_t*>(b.data()), 8), 0, v);
  return b;
}

ScriptedFilePeer::ScriptedFilePeer(std::vector<Step> script) : script_(std::move(script)) {
  // Port 0 lets the system pick a free port, which localPort then reads back.
  listenFd_ = sock::listenTcp(sock::parseIpv4("127.0.0.1"), 0, 4);
  port_ = sock::localPort(listenFd_);
  thread_ = std::thread([this] { run(); });
}

ScriptedFilePeer::~ScriptedFilePeer() {
  stop_.signal();
  if (thread_.joinable()) thread_.join();
  sock::closeFd(listenFd_);
}

std::vector<QByteArray> ScriptedFilePeer::received() const {
  std::lock_guard lock(lock_);
  return received_;
}

void ScriptedFilePeer::run() {
  const int fd = sock::acceptOne(listenFd_, 10'000, stop_.fd());
  if (fd < 0) return;
  // TCP may deliver a message in pieces, so this loops until n bytes are in; a stop, a timeout, an
  // error or the client's end of stream gives false.
  const auto readExact = [&](char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      if (sock::waitReadable(fd, stop_.fd(), 10'000) != sock::Wait::Ready) return false;
      const long r = sock::recvSome(fd, out + got, n - got);
      if (r == sock::kWouldBlock) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  std::size_t next = 0;
  for (;;) {
    char head[4];
    if (!readExact(head, 4)) {
      clientClosed_.store(!stop_.signalled());
      break;
    }
    const std::uint32_t n =
        platform::readU32(platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(head), 4), 0);
    QByteArray message(static_cast<qsizetype>(n), '\0');
    if (n > 1024 * 1024 || !readExact(message.data(), n)) break;
    {
      std::lock_guard lock(lock_);
      received_.push_back(message);
    }
    // With the script used up, the message has been recorded but gets no answer, and the
    // connection closes.
    if (next >= script_.size()) break;
    const Step& step = script_[next];
    // An Always step keeps its place, so steps listed after it are not reached.
    if (step.kind != Step::Always) ++next;
    // A slow disk: the answer comes late, or not at all when the test ends first.
    if (step.delayMs > 0 &&
        sock::waitReadable(stop_.fd(), -1, step.delayMs) != sock::Wait::TimedOut) {
      break;
    }
    if (step.kind == Step::Close) {
      // What else the client has sent by now, counted in whole messages.
      std::vector<std::uint8_t> rest;
      char chunk[4096];
      while (sock::waitReadable(fd, stop_.fd(), 50) == sock::Wait::Ready) {
        const long r = sock::recvSome(fd, chunk, sizeof chunk);
        if (r <= 0) break;
        rest.insert(rest.end(), chunk, chunk + r);
      }
      int messages = 0;
      // A torn last message is not counted: 14 bytes holding a length of 6, its body and then a
      // length of 3 give one message. Since at never passes rest.size(), the unsigned subtractions
      // cannot wrap.
      for (std::size_t at = 0; rest.size() - at >= 4;) {
        const std::uint32_t length = platform::readU32(rest, at);
        if (rest.size() - at - 4 < length) break;
        at += 4 + length;
        ++messages;
      }
      unreadAtClose_.store(messages);
      break;
    }
    if (step.kind == Step::Silence) continue;
    const QByteArray framed = u32(static_cast<std::uint32_t>(step.bytes.size())) + step.bytes;
    if (!sock::sendAll(fd, framed.constData(), static_cast<std::size_t>(framed.size()), 5000,
                       stop_.fd())) {
      break;
    }
  }
  sock::closeFd(fd);
}

}  // namespace playbacktest
