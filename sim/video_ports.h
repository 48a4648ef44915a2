#pragma once

#include <QObject>
#include <QTcpServer>
#include <memory>
#include <vector>

#include "sim/received_log.h"
#include "sim/sim_config.h"
#include "sim/sim_counters.h"

namespace sim {

// The DVR's live video ports: channel n on base + n. Each connection sends the 188-byte login;
// a wrong user name or password gets ten 0xFF bytes, a right one the channel's stream header and
// then its stream in real time. "IFrame" requests make the next frame a key frame; "C" stops the
// stream and closes the connection. Lives on the simulator's thread.
class VideoPorts : public QObject {
  Q_OBJECT
 public:
  VideoPorts(const SimConfig& config, ReceivedLog& log, SimCounters& counters);
  ~VideoPorts() override;
  bool listen(const QString& address, int basePort, int channelCount);

 private:
  void onConnection(int channel);

  const SimConfig& config_;
  ReceivedLog& log_;
  SimCounters& counters_;
  std::vector<std::unique_ptr<QTcpServer>> servers_;
};

}  // namespace sim
