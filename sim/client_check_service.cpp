/*
 * Serves a yes-or-no permission check over TCP, one request line and one reply per connection.
 * Received bytes gather until CR LF, the line is cut into byte columns and matched against the
 * accounts, and the reply is sent before the close. A configured reply replaces that whole
 * decision.
 */
#include "sim/client_check_service.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <memory>

#include "platform/gbk.h"
#include "sim/off_air.h"

namespace sim {
namespace {

constexpr qsizetype kMaxLine = 1024;
constexpr char kTag[] = "NETCLIENTCHECK";

// Columns are cut as bytes before this conversion, because a GBK character can fill two of them;
// trimming drops the padding.
QString textOf(const QByteArray& gbk) {
  return QString::fromStdString(platform::gbkToUtf8(gbk.trimmed().toStdString()));
}

}  // namespace

// Action '3' from an account that may view gives the tag, six spaces, "31" and CR LF, 24 bytes; a
// line of 20 bytes or fewer echoes '?' with verdict '0'.
QByteArray clientCheckReplyFor(const QByteArray& line, const std::vector<Account>& accounts) {
  const char action = line.size() > 20 ? line[20] : '?';
  char verdict = '0';
  if (line.left(20).trimmed() == kTag) {
    const Account* a = findAccount(accounts, textOf(line.mid(21, 10)), textOf(line.mid(31, 10)));
    if (a != nullptr && ((action == '3' && a->mayView) || (action == '4' && a->mayRecord))) {
      verdict = '1';
    }
  }
  return QByteArray(kTag).leftJustified(20, ' ') + action + verdict + "\r\n";
}

ClientCheckService::ClientCheckService(const SimConfig& config, ReceivedLog& log,
                                       SimCounters& counters)
    : config_(config), log_(log), counters_(counters) {
  connect(&server_, &QTcpServer::newConnection, this, &ClientCheckService::onConnection);
}

bool ClientCheckService::listen(const QString& address, int port) {
  return server_.listen(QHostAddress(address), static_cast<quint16>(port));
}

void ClientCheckService::goAway() {
  takeOffAir(server_);
}

bool ClientCheckService::comeBack() {
  return bringBackOnAir(server_);
}

void ClientCheckService::onConnection() {
  serveConnections(server_, this, log_, QStringLiteral("check"),
                   [this](const QPointer<QTcpSocket>& sock, QByteArray& received) {
                     const qsizetype end = received.indexOf("\r\n");
                     if (end < 0) {
                       // Returning keeps the partial line for the next bytes; past 1024 bytes
                       // without CR LF the connection is dropped.
                       if (received.size() > kMaxLine) sock->abort();
                       return;
                     }
                     ++counters_.clientChecks;
                     sock->write(config_.clientCheckReply.isEmpty()
                                     ? clientCheckReplyFor(received.left(end), config_.accounts)
                                     : config_.clientCheckReply);
                     received.clear();
                     sock->disconnectFromHost();
                   });
}

}  // namespace sim
