#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <vector>

#include "sim/accounts.h"
#include "sim/received_log.h"
#include "sim/sim_config.h"
#include "sim/sim_counters.h"

namespace sim {

// The server's answer to one check line (without CR LF): the tag padded to 20, the action, and
// "1" when an account with that user name and password may do it (action "3" view, "4"
// record), else "0"; then CR LF.
QByteArray clientCheckReplyFor(const QByteArray& line, const std::vector<Account>& accounts);

// The DVR's client check: reads one line ended by CR LF, answers it and closes. Lives on the
// simulator's thread.
class ClientCheckService : public QObject {
  Q_OBJECT
 public:
  ClientCheckService(const SimConfig& config, ReceivedLog& log, SimCounters& counters);
  bool listen(const QString& address, int port);
  // Refuses connections (a server that has gone away) but keeps the port; comeBack listens
  // on it again.
  void goAway();
  bool comeBack();

 private:
  void onConnection();

  const SimConfig& config_;
  ReceivedLog& log_;
  SimCounters& counters_;
  QTcpServer server_;
};

}  // namespace sim
