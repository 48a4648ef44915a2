#pragma once

#include <filesystem>
#include <memory>

#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "tests/support/test_support.h"

namespace peertest {

// The settings a peer window reads, in a private data root, with the local listening ports
// set to free ones so tests run side by side.
struct PeerSettings {
  testsupport::ScopedDataRoot root;
  settings::TArithmetic arithmetic;
  settings::TNetClientSet servers;
  settings::TSystemInfo systemInfo{servers};
  PeerSettings() {
    arithmetic.LocalPorts.setPort(settings::TPortSet::TCPChatRoomPort, 0);
    arithmetic.LocalPorts.setPort(settings::TPortSet::TCPSendFilePort, 0);
  }
};

inline int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace peertest
