#pragma once

#include <QTcpServer>

namespace sim {

// A listening server taken off the air and back, as a server that dies and restarts: while off
// the air its port refuses connections, but stays this server's, so that comeBack never loses
// it to a neighbour (a parallel test, another simulator) that was handed it meanwhile.
bool takeOffAir(QTcpServer& server);
// Listens again on the port kept; false when the server was never listening.
bool bringBackOnAir(QTcpServer& server);

}  // namespace sim
