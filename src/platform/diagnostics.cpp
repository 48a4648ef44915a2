/*
 * Holds a process-wide verbosity flag and the set of topics already reported, so a warning reaches
 * stderr only the first time its topic comes up. warnCaughtOnce turns the exception being handled
 * into text and hands it to warnOnce.
 */
#include "platform/diagnostics.h"

#include <atomic>
#include <cstdio>
#include <exception>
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

bool warnOnce(std::string_view topic, std::string_view text) {
  {
    std::lock_guard lock(topicsLock);
    if (!toldTopics.emplace(topic).second) return false;
  }
  // Printed after the lock is released, so a slow stderr does not hold up other topics.
  std::fprintf(stderr, "kestrova: %.*s\n", static_cast<int>(text.size()), text.data());
  return true;
}

bool warnCaughtOnce(std::string_view topic) {
  std::string what = "an unknown error";
  try {
    // Rethrowing recovers the exception's type; one not derived from std::exception keeps the
    // default text.
    if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::string text(topic);
  text += " failed: ";
  text += what;
  return warnOnce(topic, text);
}

}  // namespace platform
