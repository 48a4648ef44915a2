#pragma once

#include <QByteArray>
#include <QObject>
#include <QUdpSocket>
#include <optional>

#include "sim/received_log.h"
#include "sim/sim_config.h"
#include "sim/sim_counters.h"

namespace sim {

// The name server's answer to one 60-byte address request: "name (20) address (20)" for a name
// in the table, asked with the configured user name and password; nullopt otherwise.
std::optional<QByteArray> nameServerReplyFor(const QByteArray& request, const SimConfig& config);

// The name server the address refresh asks: UDP. Lives on the simulator's thread.
class NameServer : public QObject {
  Q_OBJECT
 public:
  NameServer(const SimConfig& config, ReceivedLog& log, SimCounters& counters);
  bool bind(const QString& address, int port);
  int port() const { return socket_.localPort(); }

 private:
  void onReadyRead();

  const SimConfig& config_;
  ReceivedLog& log_;
  SimCounters& counters_;
  QUdpSocket socket_;
};

}  // namespace sim
