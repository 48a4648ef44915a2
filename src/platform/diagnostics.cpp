/*
 * Holds the verbose switch and the set of topics already told, both process-wide, so a repeated
 * fault prints one line however many threads meet it.
 */
#include "platform/diagnostics.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace platform {
namespace {

std::atomic<bool> verboseOn{false};
std::mutex topicsLock;
// guarded by topicsLock
std::set<std::string, std::less<>> toldTopics;

}  // namespace

bool verbose() {
  return verboseOn.load();
}

void setVerbose(bool on) {
  verboseOn = on;
}

void warnOnce(std::string_view topic, std::string_view text) {
  {
    std::lock_guard lock(topicsLock);
    // Test and insert are one step under the lock; printing waits until it is released.
    if (!toldTopics.emplace(topic).second) return;
  }
  std::fprintf(stderr, "kestrova: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace platform
