#include "host/host_bootstrap.h"

#include <algorithm>
#include <cstdio>

#include "platform/diagnostics.h"
#include "settings/net_client_set.h"

namespace {

// A reader of the start-up log sees what the directory now holds: a line per server, and with
// --verbose a line per channel.
void logDirectory(const settings::TNetClientSet& d) {
  for (const auto& s : d.Servers) {
    std::fprintf(stderr, "kestrova: server %s at %s: %d channels\n", s.Name.c_str(),
                 s.Address.c_str(), s.ChannelCount);
    if (!platform::verbose()) continue;
    for (int c = 0; c < s.ChannelCount; ++c) {
      const auto& ch = s.Channels[static_cast<std::size_t>(c)];
      std::fprintf(stderr, "kestrova:   channel %d \"%s\"%s\n", ch.channelNo() + 1,
                   ch.name().c_str(), ch.enabled() ? "" : " (disabled)");
    }
  }
}

}  // namespace

THostBootstrap::THostBootstrap(settings::TNetClientSet& directory, QObject* parent)
    : QObject(parent), directory_(directory) {
  // Qt stops reading from the socket when this much is waiting, so a flood stays in the
  // kernel's buffers until the conversation is cut off.
  socket_.setReadBufferSize(kMaxAnswerBytes);
  quiet_.setSingleShot(true);
  quiet_.setInterval(kQuietMs);
  connectDeadline_.setSingleShot(true);
  connectDeadline_.setInterval(kConnectTimeoutMs);
  answerDeadline_.setSingleShot(true);
  answerDeadline_.setInterval(kAnswerTimeoutMs);
  retry_.setSingleShot(true);
  connect(&quiet_, &QTimer::timeout, this, &THostBootstrap::processAnnouncement);
  connect(&connectDeadline_, &QTimer::timeout, this, &THostBootstrap::connectTimedOut);
  connect(&answerDeadline_, &QTimer::timeout, this, &THostBootstrap::answerTimedOut);
  connect(&retry_, &QTimer::timeout, this, &THostBootstrap::connectOnce);
  connect(&socket_, &QTcpSocket::connected, this, &THostBootstrap::ClientSocketConnect);
  connect(&socket_, &QTcpSocket::readyRead, this, &THostBootstrap::ClientSocketRead);
  connect(&socket_, &QTcpSocket::disconnected, this, &THostBootstrap::ClientSocketDisconnect);
  connect(&socket_, &QTcpSocket::errorOccurred, this, &THostBootstrap::ClientSocketError);
}

// The socket is torn down first and quietly: its last events must not reach a half-destroyed
// bootstrap (the timers are gone by the time the socket's destructor would report the close).
THostBootstrap::~THostBootstrap() {
  socket_.disconnect(this);
  socket_.abort();
}

bool THostBootstrap::StartHostBootstrap(const QString& pageUrl) {
  const auto host = FindWebHost(pageUrl);
  if (!host) return false;
  host_ = *host;
  connectOnce();
  return true;
}

void THostBootstrap::connectOnce() {
  if (processed_) return;  // the host is asked until it has answered once, never after
  received_.clear();
  parsedBytes_ = 0;
  ++attempts_;
  attemptClock_.start();
  phase_ = Phase::Connecting;
  connectDeadline_.start();
  socket_.connectToHost(host_.host, static_cast<quint16>(host_.port));
}

void THostBootstrap::ClientSocketConnect() {
  if (phase_ != Phase::Connecting) return;
  phase_ = Phase::Talking;
  connectDeadline_.stop();
  answerDeadline_.start();
  socket_.write("GI", 2);
}

void THostBootstrap::ClientSocketRead() {
  if (phase_ != Phase::Talking) return;
  // TCP keeps no write boundaries: the answer is joined until the host closes the connection
  // or goes quiet, and read again whenever more arrives.
  const qsizetype room = kMaxAnswerBytes - received_.size();
  received_ += socket_.read(room);
  if (received_.size() >= kMaxAnswerBytes) {
    // A host that does not stop is cut off; what the cap holds is the answer.
    phase_ = Phase::Done;
    socket_.abort();
    conversationEnded();
    return;
  }
  quiet_.start();
}

void THostBootstrap::ClientSocketDisconnect() {
  if (phase_ != Phase::Talking) return;
  const qsizetype room = kMaxAnswerBytes - received_.size();
  if (room > 0 && socket_.isOpen()) received_ += socket_.read(room);
  phase_ = Phase::Done;
  const bool hadAnnouncement = processed_;
  conversationEnded();
  // Before an announcement the close stands for the page going away; after it, a host that
  // drops its idle connection must not darken the wall.
  if (!hadAnnouncement && !processed_ && onHostClosed) onHostClosed();
}

void THostBootstrap::ClientSocketError(QAbstractSocket::SocketError error) {
  // A failed or broken conversation raises nothing to the operator beyond the one notice of
  // an unreachable host; a close is handled by ClientSocketDisconnect.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  if (phase_ == Phase::Connecting) {
    hostUnreachable(socket_.errorString());
  } else if (phase_ == Phase::Talking) {
    phase_ = Phase::Done;
    socket_.abort();
    conversationEnded();
  }
}

void THostBootstrap::connectTimedOut() {
  if (phase_ != Phase::Connecting) return;
  hostUnreachable(QStringLiteral("no answer within %1 s").arg(kConnectTimeoutMs / 1000));
}

void THostBootstrap::answerTimedOut() {
  if (phase_ != Phase::Talking || processed_) return;
  processAnnouncement();
  if (processed_) return;
  // Connected but silent (or talking nonsense): drop it and ask again.
  phase_ = Phase::Done;
  socket_.abort();
  conversationEnded();
}

void THostBootstrap::hostUnreachable(const QString& reason) {
  phase_ = Phase::Done;
  connectDeadline_.stop();
  socket_.abort();
  if (!unreachableReported_) {
    unreachableReported_ = true;
    const QString where = QStringLiteral("%1:%2").arg(host_.host).arg(host_.port);
    std::fprintf(stderr, "kestrova: 无法连接 %s (%s); asking again every %d s\n", qPrintable(where),
                 qPrintable(reason), kRetryMs / 1000);
    if (onUnreachable) onUnreachable(where);
  }
  scheduleRetry();
}

void THostBootstrap::conversationEnded() {
  quiet_.stop();
  connectDeadline_.stop();
  answerDeadline_.stop();
  processAnnouncement();
  if (!processed_) scheduleRetry();
}

void THostBootstrap::scheduleRetry() {
  if (processed_ || retry_.isActive()) return;
  const qint64 waited = attemptClock_.isValid() ? attemptClock_.elapsed() : 0;
  retry_.start(static_cast<int>(std::max<qint64>(0, kRetryMs - waited)));
}

void THostBootstrap::processAnnouncement() {
  quiet_.stop();
  // Read again only when more has arrived; the whole joined text is parsed each time, so a host
  // that paused mid-answer ends with its whole directory.
  if (received_.size() == parsedBytes_) return;
  parsedBytes_ = received_.size();
  auto announcement = ParseAnnouncement(received_);
  if (!announcement) return;                       // too short: nothing changes
  if (taken_ && *taken_ == *announcement) return;  // no change, so the wall stays as it is
  processed_ = true;
  answerDeadline_.stop();
  retry_.stop();
  taken_ = std::move(announcement);
  MergeAnnouncement(*taken_, directory_);
  AttachAnnouncedCameras(cameras_, directory_);
  logDirectory(directory_);
  if (onDirectoryStored) onDirectoryStored();
}
