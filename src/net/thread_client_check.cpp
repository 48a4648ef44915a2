/*
 * Runs each client check on its own thread and keeps a registry of those threads so that they are
 * all joined. Start puts a check in the running map; the thread does its network exchange and
 * callbacks without the registry lock, then takes the lock to move its own handle to the finished
 * list and delete the check. Start and StopAll join what is on that list. One mutex guards both
 * containers and the accepting flag.
 */
#include "net/thread_client_check.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "net/client_check_line.h"
#include "settings/arithmetic.h"

namespace {

// Every check thread is joined: by the next check that starts once it has ended, by StopAll, or
// when the program ends.
struct Registry {
  std::mutex lock;
  std::condition_variable ended;
  // guarded by lock: the checks still running, each with its thread
  std::map<TThreadClientCheck*, std::thread> running;
  // guarded by lock: threads whose check has ended, waiting to be joined
  std::vector<std::thread> finished;
  bool accepting = true;

  // A std::thread destroyed while still joinable calls std::terminate, so both containers must be
  // empty before the members go.
  ~Registry() { TThreadClientCheck::StopAll(); }

  // Joins the threads whose checks have ended, outside the lock (each is at its last line).
  void joinFinished(std::unique_lock<std::mutex>& held) {
    std::vector<std::thread> done;
    // Taking the handles out under the lock means that a concurrent caller finds the list empty
    // and no thread is joined twice.
    done.swap(finished);
    held.unlock();
    for (auto& t : done) t.join();
    held.lock();
  }
};

Registry& registry() {
  static Registry r;
  return r;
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
  auto check = std::unique_ptr<TThreadClientCheck>(
      new TThreadClientCheck(std::move(requestLine), recordKind, slot, std::move(serverHost), port,
                             std::move(onGranted), std::move(onNotGranted)));
  Registry& r = registry();
  std::unique_lock lock(r.lock);
  r.joinFinished(lock);
  // Tested only after joinFinished, which gives up the lock for a while: a StopAll may have run in
  // between.
  if (!r.accepting) return false;
  TThreadClientCheck* raw = check.get();
  try {
    // Started under the lock, so the thread finds its own entry when it ends.
    std::thread thread([raw] {
      // The entry is still in running during the callbacks, so a callback that called StopAll
      // would wait for itself forever.
      const ClientCheckVerdict verdict = raw->Execute();
      if (verdict != ClientCheckVerdict::Allowed && raw->onNotGranted_) {
        raw->onNotGranted_(raw->slot_, verdict);
      }
      Registry& reg = registry();
      std::lock_guard ending(reg.lock);
      // Under the lock, so StopAll never wakes a check that is being released.
      auto it = reg.running.find(raw);
      // The handle must be moved out before the erase, which would otherwise destroy a joinable
      // thread.
      reg.finished.push_back(std::move(it->second));
      reg.running.erase(it);
      delete raw;
      reg.ended.notify_all();
    });
    r.running.emplace(raw, std::move(thread));
  } catch (const std::system_error&) {
    // No thread was started, so the unique_ptr still owns the check and deletes it here.
    return false;
  }
  check.release();  // the thread deletes it when it ends
  return true;
}

void TThreadClientCheck::StopAll() {
  Registry& r = registry();
  std::unique_lock lock(r.lock);
  // Cleared before the wait, which releases the lock: no new check can start meanwhile, so running
  // only shrinks.
  r.accepting = false;
  for (auto& [check, thread] : r.running) check->Wake();
  r.ended.wait(lock, [&] { return r.running.empty(); });
  r.joinFinished(lock);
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
  // Needs at least 21 characters; a line of 20 gives '\0'.
  const char asked = requestLine_.size() > 20 ? requestLine_[20] : '\0';
  const ClientCheckVerdict verdict = parseClientCheckReply(reply, asked);
  client_.Close();
  if (verdict == ClientCheckVerdict::Allowed) {
    if (onGranted_) onGranted_(slot_, recordKind_);
  }
  return verdict;
}

bool TThreadClientCheck::ReadLine(std::string& line, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole line, however many reads it takes: with 5000 ms allowed and 3200
  // used, the next wait gets 1800.
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  char chunk[256];
  for (;;) {
    // Searches all the bytes gathered so far, so a CR and LF split over two reads are still found.
    // "0\r\nxyz" yields "0"; the rest is dropped.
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
    // Zero bytes without a close by the peer is no failure: the loop waits again until the
    // deadline.
    if (n < 0 || (n == 0 && client_.PeerClosed())) return false;
    got.append(chunk, static_cast<std::size_t>(n));
  }
}
