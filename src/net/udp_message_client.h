#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "net/udp_reply_route.h"
#include "platform/unique_fd.h"

class TThreadUDPClientRead;
class TAlarmReportSink;

// TUDPMessageClient: the UDP message channel to the DVR servers. Every request (colour
// adjustment, PTZ, remote control, remote work log and disk state) leaves from Sender, and the
// servers answer to the address and port it was sent from. Reader (TThreadUDPClientRead) waits
// for those replies and routes each by its length to the window that registered for it. The
// Listener socket on local port 56000 takes the servers' 128-byte alarm reports and hands them
// to the alarm engine.
//
// Threads. The object lives on the UI thread, where receivers and the alarm sink are called:
// each reply in a posted event of its own, the alarm reports in arrival order, in slices of at
// most kAlarmSliceMs so that a flood leaves the UI time to paint. SendTo, SendRequest and
// NoteRequest may be called from any thread. The reader and listener threads only filter and post:
// a flood never runs the UI thread out of memory, because at most kMaxPending datagrams of each
// kind wait for it and the rest are dropped and counted.
class TUDPMessageClient : public QObject {
  Q_OBJECT
 public:
  static constexpr int kReceiveBufferSize = 512000;
  static constexpr int kAlarmPort = 56000;
  static constexpr int kListenerBufferSize = 102400;
  static constexpr int kAlarmReportLength = 128;
  static constexpr int kMaxPending = 1000;
  static constexpr int kNoListener = -1;
  static constexpr int kAlarmSliceMs = 8;

  // form: the owning form (parent of this object; may be null in tests). The sending socket is
  // bound to an ephemeral port on every local address. listenerPort: kAlarmPort for the form, 0
  // for a free port (tests), kNoListener for none. A port that cannot be bound leaves the
  // channel without alarms and says so once on stderr.
  explicit TUDPMessageClient(QObject* form = nullptr, int listenerPort = kNoListener);
  // Stops the reader, then the listener, then closes both sockets.
  ~TUDPMessageClient() override;

  // What became of a send: true once the datagram was handed to the network, false when it
  // never was (bad arguments, a name that does not resolve, a send the socket refused). Called
  // once: before SendTo returns for a dotted address or bad arguments, else on the UI thread
  // once the name has been looked up (never, when the channel is destroyed first).
  using SendDone = std::function<void(bool sent)>;

  // Sends length bytes of payload as one datagram to host (a dotted address or a name) at
  // port. True when the datagram was handed to the network, or, for a name not yet resolved,
  // queued for it (only done tells whether it went); false for bad arguments or a send the
  // socket refused. A send to an unreachable host fails silently, as UDP does.
  bool SendTo(const void* payload, int length, int port, const QString& host, SendDone done = {});
  bool SendTo(const QByteArray& payload, int port, const QString& host, SendDone done = {}) {
    return SendTo(payload.constData(), static_cast<int>(payload.size()), port, host,
                  std::move(done));
  }
  // SendTo, noting host as the one address replies on route are taken from from now on.
  bool SendRequest(TReplyRoute route, const QByteArray& payload, int port, const QString& host);
  // Notes that a request for route went to host (a dotted address) at port, for a window that
  // sends by other means. False (and nothing noted) for anything but a dotted address.
  bool NoteRequest(TReplyRoute route, const QString& host, int port);

  // UI thread. receiver takes the replies of route while registered (replacing any earlier
  // one); replies are accepted only from the address of the last request noted after the
  // registration, from whatever port: a server may answer from another socket than the one it
  // was asked on, or through a NAT that maps its port. Unregistering drops whatever is still
  // waiting for the receiver.
  void RegisterReceiver(TReplyRoute route, TUDPReplyReceiver* receiver);
  void UnregisterReceiver(TUDPReplyReceiver* receiver);

  // UI thread; null detaches (reports are then read and dropped).
  void SetAlarmSink(TAlarmReportSink* sink) { alarmSink_ = sink; }

  // The local port replies come back to; 0 when the socket could not be bound.
  quint16 SenderPort() const { return senderPort_; }
  // The port alarm reports are taken on; 0 when there is no listener.
  quint16 ListenerPort() const { return listenerPort_; }

  // Datagrams dropped because kMaxPending of their kind were already waiting for the UI.
  std::uint64_t DroppedAlarmReports() const { return droppedAlarms_.load(); }
  std::uint64_t DroppedReplies() const { return droppedReplies_.load(); }
  // Replies nobody asked for: a length not routed, no receiver, or not from the address the
  // request went to.
  std::uint64_t RejectedReplies() const { return rejectedReplies_.load(); }

 protected:
  bool event(QEvent* e) override;

 private:
  struct Route {
    TUDPReplyReceiver* receiver = nullptr;
    std::uint64_t generation = 0;
    std::uint32_t address = 0;  // of the last request; 0 for none yet
    int pending = 0;
  };

  bool sendNow(const QByteArray& datagram, std::uint32_t address, int port);
  void sendResolved(const QString& host, const QByteArray& datagram, int port, int route,
                    SendDone done);
  void noteRequest(int route, std::uint32_t address);
  void openListener(int port);
  // On the reader's and the listener's threads.
  void replyReceived(const char* data, long length, std::uint32_t from);
  void alarmReceived(const char* data, long length);
  // UI thread: hands waiting reports to the sink for at most kAlarmSliceMs at a time.
  void handleAlarms();
  void deliverReply(int route, std::uint64_t generation, const QByteArray& reply);

  platform::UniqueFd senderFd_;
  platform::UniqueFd listenerFd_;
  quint16 senderPort_ = 0;
  quint16 listenerPort_ = 0;
  std::unique_ptr<TThreadUDPClientRead> Reader;
  std::unique_ptr<TThreadUDPClientRead> listenerReader_;
  TAlarmReportSink* alarmSink_ = nullptr;
  std::mutex routesLock_;
  // guarded by routesLock_
  std::array<Route, kReplyRouteCount> routes_{};
  std::uint64_t nextGeneration_ = 1;
  std::mutex alarmsLock_;
  // guarded by alarmsLock_: reports waiting for the UI thread, and whether it has been woken
  std::deque<QByteArray> alarms_;
  bool alarmsWakePosted_ = false;
  std::atomic<std::uint64_t> droppedAlarms_{0};
  std::atomic<std::uint64_t> droppedReplies_{0};
  std::atomic<std::uint64_t> rejectedReplies_{0};
  // Names resolved so far (the directory normally holds dotted addresses). UI thread.
  QHash<QString, std::uint32_t> resolved_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TUDPMessageClient* gUDPMessageClient;
