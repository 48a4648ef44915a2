#include "platform/tcpcomm/tcpcomm.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket/posix_socket.h"

namespace {

namespace sock = platform::sock;
using namespace std::chrono_literals;

QByteArray u32(std::uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return b;
}

QByteArray message(const QByteArray& body) {
  return u32(static_cast<std::uint32_t>(body.size())) + body;
}

// A file server on a free loopback port that accepts one connection and plays its part.
class ScriptedPeer {
 public:
  enum Part {
    Pieces,  // writes its pieces a moment apart, so each arrives by itself, then closes
    Deaf,    // once the client's request is waiting, closes without reading it (a reset)
    Silent,  // reads whatever comes and never answers, until the client closes
  };
  explicit ScriptedPeer(Part part, std::vector<QByteArray> pieces = {})
      : listenFd_(sock::listenTcp(sock::parseIpv4("127.0.0.1"), 0, 1)),
        port_(sock::localPort(listenFd_)),
        thread_([this, part, pieces = std::move(pieces)] {
          const int fd = sock::acceptOne(listenFd_, 5000, -1);
          for (const QByteArray& p : pieces) {
            std::this_thread::sleep_for(20ms);
            sock::sendAll(fd, p.constData(), static_cast<std::size_t>(p.size()), 5000, -1);
          }
          if (part == Pieces) std::this_thread::sleep_for(20ms);
          if (part == Deaf) sock::waitReadable(fd, -1, 10'000);
          char sink[256];
          while (part == Silent && sock::waitReadable(fd, -1, 10'000) == sock::Wait::Ready &&
                 sock::recvSome(fd, sink, sizeof sink) > 0) {
          }
          sock::closeFd(fd);
        }) {}
  ~ScriptedPeer() {
    thread_.join();
    sock::closeFd(listenFd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  const int listenFd_;
  const std::uint16_t port_;
  std::thread thread_;
};

TEST(TcpComm, AReceiveReturnsExactlyOneMessageHoweverItsBytesArrive) {
  const QByteArray big(300 * 1024, 'b');  // beyond what the layer reads ahead
  struct Outcome {
    int rc;
    QByteArray bytes;
  };
  struct Case {
    const char* what;
    std::vector<QByteArray> pieces;
    int room;
    std::vector<Outcome> receives;
  } cases[] = {
      {"two messages in one write",
       {message("abc") + message("hello")},
       8192,
       {{0, "abc"}, {0, "hello"}, {0, ""}}},
      {"length and body torn apart",
       {QByteArray("\x03\x00", 2),
        QByteArray("\x00\x00"
                   "a",
                   3),
        "bc"},
       8192,
       {{0, "abc"}, {0, ""}}},
      {"a message longer than the read-ahead, then a short one",
       {message(big) + message("x")},
       512 * 1024,
       {{0, big}, {0, "x"}, {0, ""}}},
      {"a message larger than the buffer leaves the stream out of step",
       {message(QByteArray(100, 'z')) + message("y")},
       99,
       {{-1, ""}, {-1, ""}}},
      {"the server closing inside a message", {u32(10) + "12345"}, 8192, {{-1, ""}}},
      {"the server closing inside a length", {QByteArray("\x0a\x00", 2)}, 8192, {{-1, ""}}},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer(ScriptedPeer::Pieces, c.pieces);
    char error[kTcpErrorSize] = {};
    const int h = TCPConnectServer("127.0.0.1", peer.port(), error);
    ASSERT_GT(h, 0) << c.what << ": " << error;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.room));
    for (std::size_t i = 0; i < c.receives.size(); ++i) {
      int length = c.room;
      const int rc = TCPCommRecvData(h, 3, buffer.data(), &length, error);
      EXPECT_EQ(rc, c.receives[i].rc) << c.what << ", receive " << i << ": " << error;
      ASSERT_EQ(length, c.receives[i].bytes.size()) << c.what << ", receive " << i;
      EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), length),
                c.receives[i].bytes)
          << c.what << ", receive " << i;
    }
    EXPECT_EQ(TCPCloseSocket(h, error), 0) << c.what;
  }
  EXPECT_EQ(platform::tcpcomm::openConnections(), 0);
}

// The player tells the operator that the server was silent, and a server that closes on
// requests it never read (a reset) is told apart from a broken stream.
TEST(TcpComm, AFailedReceiveSaysWhy) {
  using platform::tcpcomm::RecvFailure;
  struct Case {
    const char* what;
    ScriptedPeer::Part peer;
    int waitMs;
    RecvFailure failure;
  } cases[] = {
      {"nothing within the wait", ScriptedPeer::Silent, 200, RecvFailure::TimedOut},
      {"the server closed on an unread request", ScriptedPeer::Deaf, 10'000, RecvFailure::Reset},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer(c.peer);
    char error[kTcpErrorSize] = {};
    const int h = TCPConnectServer("127.0.0.1", peer.port(), error);
    ASSERT_GT(h, 0) << c.what << ": " << error;
    int length = 4;
    ASSERT_EQ(TCPCommSendData(h, 3, reinterpret_cast<const std::uint8_t*>("ping"), &length, error),
              0)
        << c.what;
    std::vector<std::uint8_t> buffer(8192);
    length = static_cast<int>(buffer.size());
    RecvFailure why = RecvFailure::None;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::tcpcomm::receive(h, c.waitMs, buffer.data(), &length, &why, error), -1)
        << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << c.what;
    EXPECT_EQ(why, c.failure) << c.what << ": " << error;
    EXPECT_EQ(TCPCloseSocket(h, error), 0) << c.what;
  }
  EXPECT_EQ(platform::tcpcomm::openConnections(), 0);
}

}  // namespace
