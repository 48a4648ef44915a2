#pragma once

#include <QByteArray>
#include <optional>

// Replies that come back on the message channel's sending socket carry no header: their length
// says what they are, and so which window asked for them.
enum class TReplyRoute {
  RemoteControl,   // 1030-byte channel lists
  RemoteWorkLog,   // 72-byte work-log records and 1224-byte day indexes
  RemoteDiskView,  // 208-byte disk states
};
inline constexpr int kReplyRouteCount = 3;

inline constexpr int kWorkLogRecordReplyLength = 72;
inline constexpr int kDiskStateReplyLength = 208;
inline constexpr int kChannelListReplyLength = 1030;
inline constexpr int kWorkLogDayIndexReplyLength = 1224;

// The route of a reply of this length; none for a length no window asks for.
std::optional<TReplyRoute> replyRouteOf(long length);

// Implemented by the windows that ask servers over the message channel (remote control, remote
// work log, remote disk view). A window registers with TUDPMessageClient::RegisterReceiver
// while it is open and unregisters before it closes or is destroyed. It sends its requests with
// SendRequest (or notes each send with NoteRequest): a reply is handed over only when it comes
// from the address of the last request sent for the route (from any of its ports), so no other
// host can inject a channel list or a log.
class TUDPReplyReceiver {
 public:
  virtual ~TUDPReplyReceiver() = default;
  // UI thread. One call per accepted datagram, in arrival order; reply is exactly the datagram,
  // whose length is one of the route's lengths. Nothing is overwritten or merged: a burst of
  // records gives one call per record.
  virtual void ReplyArrived(const QByteArray& reply) = 0;
};
