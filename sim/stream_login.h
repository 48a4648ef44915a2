#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The server's reading of what a client sends on a video port: 188-byte requests (the login,
// then "IFrame" requests) and the single stop byte "C". Written independently of the client's
// record code, as a real server would be.
namespace sim {

inline constexpr int kStreamRequestSize = 188;

struct StreamRequest {
  QString serverAddress;
  std::int32_t basePort = 0;
  QString clientIp;
  std::int32_t channelNo = 0;
  QString command;
  QString userName;
  QString password;
};

// The fields of one 188-byte request; nullopt for any other size. A length byte larger than its
// field is cut to the field.
std::optional<StreamRequest> parseStreamRequest(const QByteArray& bytes);

// Splits the byte stream of one connection into requests and stop bytes. A request never
// begins with "C": its first byte is the length of an address of at most 50 bytes.
class StreamInput {
 public:
  struct Event {
    enum Kind { Request, Stop } kind = Request;
    StreamRequest request;  // for Request
  };

  // Appends bytes and returns the events they complete.
  std::vector<Event> feed(const QByteArray& bytes);
  qsizetype pending() const { return pending_.size(); }

 private:
  QByteArray pending_;
};

}  // namespace sim
