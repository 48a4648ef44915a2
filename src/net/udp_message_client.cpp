#include "net/udp_message_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHostInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "net/alarm_report_sink.h"
#include "net/thread_udp_client_read.h"
#include "platform/diagnostics.h"
#include "platform/socket/posix_socket.h"

namespace sock = platform::sock;

TUDPMessageClient* gUDPMessageClient = nullptr;

namespace {

// Larger than any request of the protocol; a longer payload is a caller's mistake.
constexpr int kMaxDatagram = 65507;
// Outside the range of the TReplyRoute values, so event() can tell an alarm wake-up from a reply.
constexpr int kAlarmRoute = -1;

// One received datagram on its way to the UI thread.
class DatagramEvent : public QEvent {
 public:
  DatagramEvent(int route, std::uint64_t generation, QByteArray data)
      : QEvent(eventType()), route(route), generation(generation), data(std::move(data)) {}
  static QEvent::Type eventType() {
    // Registered once, at the first call; initialisation of a local static is thread-safe, so both
    // reader threads may get here together.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  const int route;  // kAlarmRoute for an alarm report
  const std::uint64_t generation;
  const QByteArray data;
};

// Shared by all clients in the process, so a second one that cannot bind its port stays quiet.
std::atomic<bool> gListenerFailureSaid{false};

}  // namespace

TUDPMessageClient::TUDPMessageClient(QObject* form, int listenerPort) : QObject(form) {
  senderFd_.reset(sock::openUdp());
  if (senderFd_ && sock::bindIpv4(senderFd_.get(), 0, 0)) {
    sock::setReceiveBuffer(senderFd_.get(), kReceiveBufferSize);
    senderPort_ = sock::localPort(senderFd_.get());
    Reader = std::make_unique<TThreadUDPClientRead>(
        senderFd_.get(), kReceiveBufferSize,
        [this](const char* data, long length, std::uint32_t from, std::uint16_t) {
          replyReceived(data, length, from);
        });
    Reader->Start();
  }
  if (listenerPort != kNoListener) openListener(listenerPort);
}

TUDPMessageClient::~TUDPMessageClient() {
  if (Reader) Reader->Stop();
  if (listenerReader_) listenerReader_->Stop();
  Reader.reset();
  listenerReader_.reset();
}

void TUDPMessageClient::openListener(int port) {
  listenerFd_.reset(sock::openUdp());
  if (!listenerFd_ || port < 0 || port > 65535 ||
      !sock::bindIpv4(listenerFd_.get(), 0, static_cast<std::uint16_t>(port))) {
    listenerFd_.reset();
    if (!gListenerFailureSaid.exchange(true)) {
      std::fprintf(stderr,
                   "kestrova: UDP port %d is not free; alarm reports from servers will not be "
                   "received\n",
                   port);
    }
    return;
  }
  sock::setReceiveBuffer(listenerFd_.get(), kListenerBufferSize);
  listenerPort_ = sock::localPort(listenerFd_.get());
  // The buffer holds any datagram whole, so a longer one is seen as longer and dropped.
  listenerReader_ = std::make_unique<TThreadUDPClientRead>(
      listenerFd_.get(), kListenerBufferSize,
      [this](const char* data, long length, std::uint32_t, std::uint16_t) {
        alarmReceived(data, length);
      });
  listenerReader_->Start();
}

bool TUDPMessageClient::SendTo(const void* payload, int length, int port, const QString& host,
                               SendDone done) {
  // For the paths that end inside this call: the callback and the return value give the same
  // answer.
  auto finish = [&done](bool sent) {
    if (done) done(sent);
    return sent;
  };
  if (payload == nullptr || length <= 0 || length > kMaxDatagram || port <= 0 || port > 65535 ||
      host.trimmed().isEmpty()) {
    return finish(false);
  }
  // A copy, because the caller's buffer may be gone by the time a looked-up name is sent from the
  // UI thread.
  const QByteArray datagram(static_cast<const char*>(payload), length);
  const QString name = host.trimmed();
  if (const std::uint32_t address = sock::parseIpv4(name.toStdString()); address != 0) {
    return finish(sendNow(datagram, address, port));
  }
  // resolved_ has no lock and belongs to the UI thread, so a name is always handled there,
  // whichever thread called.
  QMetaObject::invokeMethod(
      this,
      [this, name, datagram, port, done = std::move(done)] {
        // Route -1 makes noteRequest return at once, so a plain SendTo leaves the reply filters as
        // they were.
        sendResolved(name, datagram, port, -1, done);
      },
      Qt::QueuedConnection);
  return true;
}

bool TUDPMessageClient::SendRequest(TReplyRoute route, const QByteArray& payload, int port,
                                    const QString& host) {
  if (payload.isEmpty() || payload.size() > kMaxDatagram || port <= 0 || port > 65535 ||
      host.trimmed().isEmpty()) {
    return false;
  }
  const QString name = host.trimmed();
  const int r = static_cast<int>(route);
  if (const std::uint32_t address = sock::parseIpv4(name.toStdString()); address != 0) {
    // Noted before the send, so an answer that comes back at once is taken.
    noteRequest(r, address);
    return sendNow(payload, address, port);
  }
  QMetaObject::invokeMethod(
      this, [this, name, payload, port, r] { sendResolved(name, payload, port, r, {}); },
      Qt::QueuedConnection);
  return true;
}

bool TUDPMessageClient::NoteRequest(TReplyRoute route, const QString& host, int port) {
  const std::uint32_t address = sock::parseIpv4(host.trimmed().toStdString());
  if (address == 0 || port <= 0 || port > 65535) return false;
  noteRequest(static_cast<int>(route), address);
  return true;
}

void TUDPMessageClient::noteRequest(int route, std::uint32_t address) {
  if (route < 0 || route >= kReplyRouteCount) return;
  std::lock_guard lock(routesLock_);
  routes_[static_cast<std::size_t>(route)].address = address;
}

void TUDPMessageClient::sendResolved(const QString& host, const QByteArray& datagram, int port,
                                     int route, SendDone done) {
  if (auto it = resolved_.constFind(host); it != resolved_.constEnd()) {
    noteRequest(route, *it);
    const bool sent = sendNow(datagram, *it, port);
    if (done) done(sent);
    return;
  }
  // The lookup answers later on this thread; the UI never waits for a name server.
  QPointer<TUDPMessageClient> self(this);
  QHostInfo::lookupHost(host, this,
                        [self, host, datagram, port, route, done](const QHostInfo& info) {
                          if (!self) return;
                          bool sent = false;
                          for (const QHostAddress& a : info.addresses()) {
                            if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
                            self->resolved_.insert(host, a.toIPv4Address());
                            self->noteRequest(route, a.toIPv4Address());
                            sent = self->sendNow(datagram, a.toIPv4Address(), port);
                            break;
                          }
                          if (done) done(sent);
                        });
}

bool TUDPMessageClient::sendNow(const QByteArray& datagram, std::uint32_t address, int port) {
  if (!senderFd_ || senderPort_ == 0) return false;
  // One sendto per datagram: safe from any thread without a lock.
  return sock::sendTo(senderFd_.get(), datagram.constData(),
                      static_cast<std::size_t>(datagram.size()), address,
                      static_cast<std::uint16_t>(port)) == datagram.size();
}

void TUDPMessageClient::RegisterReceiver(TReplyRoute route, TUDPReplyReceiver* receiver) {
  const int idx = static_cast<int>(route);
  if (idx < 0 || idx >= kReplyRouteCount) return;
  std::lock_guard lock(routesLock_);
  Route& r = routes_[static_cast<std::size_t>(idx)];
  // Clearing the route forgets the earlier request, so no reply passes until a new one is noted.
  // The fresh generation shuts out replies already posted: one posted under generation 1 no longer
  // matches once the route holds 2.
  r = Route{};
  r.receiver = receiver;
  r.generation = nextGeneration_++;
}

void TUDPMessageClient::UnregisterReceiver(TUDPReplyReceiver* receiver) {
  if (receiver == nullptr) return;
  std::lock_guard lock(routesLock_);
  // One receiver may hold several routes, so the loop goes on after a match.
  for (Route& r : routes_) {
    if (r.receiver != receiver) continue;
    r = Route{};
    r.generation = nextGeneration_++;
  }
}

void TUDPMessageClient::replyReceived(const char* data, long length, std::uint32_t from) {
  const std::optional<TReplyRoute> route = replyRouteOf(length);
  if (!route) {
    ++rejectedReplies_;
    return;
  }
  const int idx = static_cast<int>(*route);
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(routesLock_);
    Route& r = routes_[static_cast<std::size_t>(idx)];
    if (r.receiver == nullptr || r.address == 0 || r.address != from) {
      ++rejectedReplies_;
      return;
    }
    if (r.pending >= kMaxPending) {
      ++droppedReplies_;
      return;
    }
    ++r.pending;
    generation = r.generation;
  }
  QCoreApplication::postEvent(
      this, new DatagramEvent(idx, generation, QByteArray(data, static_cast<qsizetype>(length))));
}

void TUDPMessageClient::alarmReceived(const char* data, long length) {
  if (length != kAlarmReportLength) return;
  {
    std::lock_guard lock(alarmsLock_);
    if (static_cast<int>(alarms_.size()) >= kMaxPending) {
      ++droppedAlarms_;
      return;
    }
    alarms_.emplace_back(data, kAlarmReportLength);
    // One wake-up for a run of reports: the UI thread takes them in slices.
    if (alarmsWakePosted_) return;
    alarmsWakePosted_ = true;
  }
  QCoreApplication::postEvent(this, new DatagramEvent(kAlarmRoute, 0, QByteArray()));
}

void TUDPMessageClient::handleAlarms() {
  const QElapsedTimer slice = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  for (;;) {
    QByteArray report;
    {
      std::lock_guard lock(alarmsLock_);
      if (alarms_.empty()) {
        alarmsWakePosted_ = false;
        return;
      }
      report = std::move(alarms_.front());
      alarms_.pop_front();
    }
    if (alarmSink_ != nullptr) {
      try {
        alarmSink_->HandleReport(report);
      } catch (...) {
        // A report the engine cannot handle is dropped.
        platform::warnCaughtOnce("the alarm report handler");
      }
    }
    if (slice.elapsed() >= kAlarmSliceMs) {
      // A flood is worked off in slices, so painting and timers run in between.
      QTimer::singleShot(0, this, [this] { handleAlarms(); });
      return;
    }
  }
}

void TUDPMessageClient::deliverReply(int route, std::uint64_t generation, const QByteArray& reply) {
  TUDPReplyReceiver* receiver = nullptr;
  {
    std::lock_guard lock(routesLock_);
    Route& r = routes_[static_cast<std::size_t>(route)];
    // A reply for a window that has unregistered (or been replaced) since is dropped.
    if (r.generation != generation || r.receiver == nullptr) return;
    --r.pending;
    receiver = r.receiver;
  }
  try {
    receiver->ReplyArrived(reply);
  } catch (...) {
    // A reply the window cannot handle is dropped.
    platform::warnCaughtOnce("a reply's window");
  }
}

bool TUDPMessageClient::event(QEvent* e) {
  // The calls queued by SendTo and SendRequest also arrive as events, and they run only because
  // other types are passed on to QObject.
  if (e->type() != DatagramEvent::eventType()) return QObject::event(e);
  const auto* d = static_cast<const DatagramEvent*>(e);
  if (d->route == kAlarmRoute) {
    handleAlarms();
  } else if (d->route >= 0 && d->route < kReplyRouteCount) {
    deliverReply(d->route, d->generation, d->data);
  }
  return true;
}
