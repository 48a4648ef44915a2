/*
 * Makes one request and reply with a server per check, on a detached thread that deletes its own
 * check object. Start enters the check in a shared registry before the thread begins; the thread
 * runs Execute, reports through one of two callbacks and then leaves the registry. StopAll bars
 * new entries, wakes the running checks and waits until the registry is empty, after which
 * AllowStarts must be called before another check can start.
 */
#include "net/thread_client_check.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "net/client_check_line.h"
#include "settings/arithmetic.h"

namespace {

struct Registry {
  std::mutex lock;
  std::condition_variable ended;
  // guarded by lock
  std::set<TThreadClientCheck*> running;
  bool accepting = true;
};

// Never destroyed: a check thread may still be leaving it while the program ends.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

constexpr int kCheckTimeoutMs = TTCPClient::kDefaultTimeoutMs;

}  // namespace

TThreadClientCheck::TThreadClientCheck(std::string requestLine, int recordKind, int slot,
                                       std::string serverHost, int port, Granted onGranted,
                                       NotGranted onNotGranted)
    : requestLine_(std::move(requestLine)),
      recordKind_(recordKind),
      slot_(slot),
      serverHost_(std::move(serverHost)),
      port_(port),
      onGranted_(std::move(onGranted)),
      onNotGranted_(std::move(onNotGranted)) {}

TThreadClientCheck::~TThreadClientCheck() = default;

bool TThreadClientCheck::Start(std::string requestLine, int recordKind, int slot,
                               std::string serverHost, int port, Granted onGranted,
                               NotGranted onNotGranted) {
  auto* check =
      new TThreadClientCheck(std::move(requestLine), recordKind, slot, std::move(serverHost), port,
                             std::move(onGranted), std::move(onNotGranted));
  Registry& r = registry();
  {
    std::lock_guard lock(r.lock);
    if (!r.accepting) {
      delete check;
      return false;
    }
    // Entered before its thread exists and under the lock that guards accepting, so StopAll either
    // prevents this check or waits for it.
    r.running.insert(check);
  }
  try {
    std::thread([check] {
      const ClientCheckVerdict verdict = check->Execute();
      // Callbacks run without the registry lock but while the check still counts as running, so
      // one that called StopAll would wait for itself.
      if (verdict != ClientCheckVerdict::Allowed && check->onNotGranted_) {
        check->onNotGranted_(check->slot_, verdict);
      }
      Registry& reg = registry();
      std::lock_guard lock(reg.lock);
      // Under the lock, so StopAll never wakes a check that is being released.
      reg.running.erase(check);
      delete check;
      // The lock is still held, so StopAll sees the empty set only after the check has been
      // deleted.
      reg.ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(r.lock);
    r.running.erase(check);
    delete check;
    return false;
  }
  return true;
}

void TThreadClientCheck::StopAll() {
  Registry& r = registry();
  std::unique_lock lock(r.lock);
  r.accepting = false;
  for (TThreadClientCheck* c : r.running) c->Wake();
  r.ended.wait(lock, [&] { return r.running.empty(); });
}

void TThreadClientCheck::AllowStarts() {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  r.accepting = true;
}

int TThreadClientCheck::RunningCount() {
  Registry& r = registry();
  std::lock_guard lock(r.lock);
  return static_cast<int>(r.running.size());
}

void TThreadClientCheck::Wake() {
  if (auto* e = client_.StopEvent()) e->signal();
}

ClientCheckVerdict TThreadClientCheck::Execute() {
  if (!client_.CreateSocket()) return ClientCheckVerdict::NoAnswer;
  const bool dotted = settings::TArithmetic::IsIPAddress(serverHost_);
  if (!client_.ConnectPeer(dotted ? std::string() : serverHost_,
                           dotted ? serverHost_ : std::string(), port_, kCheckTimeoutMs)) {
    return ClientCheckVerdict::NoAnswer;
  }
  const std::string out = requestLine_ + "\r\n";
  if (!client_.SendAll(out.data(), static_cast<int>(out.size()), kCheckTimeoutMs)) {
    return ClientCheckVerdict::NoAnswer;
  }
  std::string reply;
  if (!ReadLine(reply, kCheckTimeoutMs)) return ClientCheckVerdict::NoAnswer;
  // The action asked for is the character at index 20; a line of 20 characters or fewer gives the
  // parser '\0' instead.
  const char asked = requestLine_.size() > 20 ? requestLine_[20] : '\0';
  const ClientCheckVerdict verdict = parseClientCheckReply(reply, asked);
  // Closed before the callback, so the connection is not held open while onGranted_ runs.
  client_.Close();
  if (verdict == ClientCheckVerdict::Allowed) {
    if (onGranted_) onGranted_(slot_, recordKind_);
  }
  return verdict;
}

bool TThreadClientCheck::ReadLine(std::string& line, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole line, so a reply in pieces gains no time: with 5000 ms allowed
  // and a piece after 3000, at most 2000 remain.
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  char chunk[256];
  for (;;) {
    // The search covers everything received so far, so a CR ending one chunk and an LF starting
    // the next still end the line.
    const auto pos = got.find("\r\n");
    if (pos != std::string::npos) {
      line = got.substr(0, pos);
      return true;
    }
    if (got.size() > kClientCheckMaxLine) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    if (client_.WaitForData(static_cast<int>(left)) != platform::sock::Wait::Ready) return false;
    const int n = client_.ReceiveBuf(chunk, sizeof chunk);
    // Zero bytes without a close by the peer is not a failure: the loop waits again for the time
    // left.
    if (n < 0 || (n == 0 && client_.PeerClosed())) return false;
    got.append(chunk, static_cast<std::size_t>(n));
  }
}
