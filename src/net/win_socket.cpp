/*
 * Creates the stop event and forwards IPv4 name lookups.
 */
#include "net/win_socket.h"

TWinSocket::TWinSocket() {
  auto stop = std::make_unique<platform::sock::EventFd>();
  // An invalid eventfd is dropped, so EventsCreated() then returns false.
  if (stop->valid()) stopEvent_ = std::move(stop);
}

TWinSocket::~TWinSocket() = default;

std::uint32_t TWinSocket::ResolveHost(const std::string& hostName) {
  return platform::sock::resolveIpv4(hostName);
}
