#include "sim/off_air.h"

#include "platform/socket/posix_socket.h"

namespace sim {

bool takeOffAir(QTcpServer& server) {
  if (!server.isListening()) return false;
  // Paused first, so the notifier does not wake for the shut-down socket and close it.
  server.pauseAccepting();
  return platform::sock::pauseListening(static_cast<int>(server.socketDescriptor()));
}

bool bringBackOnAir(QTcpServer& server) {
  if (!server.isListening() ||
      !platform::sock::resumeListening(static_cast<int>(server.socketDescriptor()),
                                       server.listenBacklogSize())) {
    return false;
  }
  server.resumeAccepting();
  return true;
}

}  // namespace sim
