#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "sim/received_log.h"
#include "sim/sim_config.h"

namespace sim {

// The announcement the web host sends in answer to "GI": twelve 5-digit ports, the server name,
// "/", its address, "|", then every channel name followed by ";". Text in GBK.
QByteArray buildAnnouncement(const Ports& ports, const QString& serverName, const QString& address,
                             const QStringList& channelNames);

// The DVR's web host: answers "GI" with the announcement. Lives on the simulator's thread.
class WebHost : public QObject {
  Q_OBJECT
 public:
  WebHost(const SimConfig& config, QByteArray announcement, ReceivedLog& log);
  bool listen(const QString& address, int port);
  int port() const { return server_.serverPort(); }

 private:
  void onConnection();
  void answer(const QPointer<QTcpSocket>& sock);

  SimConfig config_;
  QByteArray announcement_;
  ReceivedLog& log_;
  QTcpServer server_;
};

}  // namespace sim
