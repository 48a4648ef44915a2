#include "host/host_bootstrap.h"

#include <cstdio>

#include "host/announcement.h"
#include "settings/net_client_set.h"

namespace {

// A reader of the start-up log sees what the directory now holds.
void logDirectory(const settings::TNetClientSet& d) {
  std::fprintf(stderr, "kestrova: directory: %zu server(s), %zu channel(s), %d in use\n",
               d.Servers.size(), d.Channels.size(), d.ChannelCount);
  for (std::size_t i = 0; i < d.Servers.size(); ++i) {
    const auto& s = d.Servers[i];
    std::fprintf(stderr,
                 "kestrova:   server %zu \"%s\" at %s, video ports from %d, %d channel(s)\n", i,
                 s.Name.c_str(), s.Address.c_str(),
                 s.Ports.port(settings::TPortSet::TCPVideoServerPortBase), s.ChannelCount);
    for (int c = 0; c < s.ChannelCount; ++c) {
      const auto& ch = s.Channels[static_cast<std::size_t>(c)];
      std::fprintf(stderr, "kestrova:     channel %d \"%s\"%s\n", ch.channelNo() + 1,
                   ch.name().c_str(), ch.enabled() ? "" : " (disabled)");
    }
  }
}

}  // namespace

THostBootstrap::THostBootstrap(settings::TNetClientSet& directory, QObject* parent)
    : QObject(parent), directory_(directory) {
  quiet_.setSingleShot(true);
  quiet_.setInterval(kQuietMs);
  connect(&quiet_, &QTimer::timeout, this, &THostBootstrap::processAnnouncement);
  connect(&socket_, &QTcpSocket::connected, this, &THostBootstrap::ClientSocketConnect);
  connect(&socket_, &QTcpSocket::readyRead, this, &THostBootstrap::ClientSocketRead);
  connect(&socket_, &QTcpSocket::disconnected, this, &THostBootstrap::ClientSocketDisconnect);
  connect(&socket_, &QTcpSocket::errorOccurred, this, &THostBootstrap::ClientSocketError);
}

// The socket is torn down first and quietly: its last events must not reach a half-destroyed
// bootstrap (the timer is gone by the time the socket's destructor would report the close).
THostBootstrap::~THostBootstrap() {
  socket_.disconnect(this);
  socket_.abort();
}

bool THostBootstrap::StartHostBootstrap(const QString& pageUrl) {
  const auto host = FindWebHost(pageUrl);
  if (!host) return false;
  socket_.connectToHost(host->host, static_cast<quint16>(host->port));
  return true;
}

void THostBootstrap::ClientSocketConnect() {
  socket_.write("GI", 2);
}

void THostBootstrap::ClientSocketRead() {
  // TCP keeps no write boundaries: the answer is joined until the host closes the connection
  // or goes quiet, and only then read as one announcement.
  received_ += socket_.readAll();
  if (!processed_) quiet_.start();
}

void THostBootstrap::ClientSocketDisconnect() {
  if (socket_.isOpen()) received_ += socket_.readAll();
  processAnnouncement();
  if (onHostClosed) onHostClosed();
}

void THostBootstrap::ClientSocketError(QAbstractSocket::SocketError error) {
  // A refused, broken or closed conversation is not the operator's concern; the control runs
  // on without a directory. A close with the answer in hand still counts as the answer.
  if (error == QAbstractSocket::RemoteHostClosedError) {
    if (socket_.isOpen()) received_ += socket_.readAll();
    processAnnouncement();
  }
}

void THostBootstrap::processAnnouncement() {
  quiet_.stop();
  if (processed_) return;
  const auto announcement = ParseAnnouncement(received_);
  if (!announcement) return;  // too short: nothing changes
  processed_ = true;
  MergeAnnouncement(*announcement, directory_);
  logDirectory(directory_);
  if (onDirectoryStored) onDirectoryStored();
}
