#pragma once

#include <array>
#include <chrono>

#include "settings/net_client_set.h"
#include "sim/sim_config.h"

namespace bench {

// One group "DVR" on 127.0.0.1 with the simulator's ports and channels 1..count, as a grid
// benchmark's client is given it.
void fillSimDirectory(settings::TNetClientSet& dir, int count,
                      const std::array<int, sim::kPortCount>& simPorts);

// Runs the event loop for span: the benchmarks' pace keeper between measured windows.
void pumpEvents(std::chrono::milliseconds span);

}  // namespace bench
