#pragma once

#include <array>
#include <chrono>

#include <sys/types.h>

#include "settings/net_client_set.h"
#include "sim/sim_config.h"

namespace bench {

// A simulated DVR in a process of its own, so what a benchmark measures is the client's alone.
struct SimChild {
  pid_t pid = -1;
  int quitFd = -1;
  std::array<int, sim::kPortCount> ports{};
  bool started() const { return ports[0] != 0; }
  // Closes the pipe the child waits on and reaps it.
  void stop();
};

// Before any thread exists: forks the child, which prepares the clips of format for the config's
// channels, serves them on free loopback ports and says which; started() is false when it could
// not.
SimChild startSimChild(const sim::SimConfig& config, const sim::VideoFormat& format);

// One group "DVR" on 127.0.0.1 with the simulator's ports and channels 1..count, as a grid
// benchmark's client is given it.
void fillSimDirectory(settings::TNetClientSet& dir, int count,
                      const std::array<int, sim::kPortCount>& simPorts);

// Runs the event loop for span: the benchmarks' pace keeper between measured windows.
void pumpEvents(std::chrono::milliseconds span);

}  // namespace bench
