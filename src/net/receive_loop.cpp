#include "net/receive_loop.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "net/thread_tcp_data_client.h"
#include "platform/allocator.h"

namespace net {

namespace {

thread_local const ReceiveLoop* tLoopThread = nullptr;

// A wave of connections ending and opening (a DVR restart) is over once none came or went for
// this long; what their decoders freed is then given back.
constexpr std::int64_t kReleaseAfterMs = 5000;

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ReceiveLoop& ReceiveLoop::shared() {
  static ReceiveLoop loop;
  return loop;
}

ReceiveLoop::~ReceiveLoop() {
  std::lock_guard life(life_);
  StopLocked();
}

bool ReceiveLoop::Add(TThreadTCPDataClient& r) {
  std::lock_guard life(life_);
  if (!thread_.joinable() && !StartLocked()) return false;
  users_.fetch_add(1);
  {
    std::lock_guard lock(lock_);
    adds_.push_back(&r);
  }
  wake_->signal();
  return true;
}

void ReceiveLoop::Remove(TThreadTCPDataClient& r) {
  if (tLoopThread == this) {
    // A receiver ended from within the loop's own turn (by code the loop called): nothing
    // waits, the loop simply forgets it now.
    {
      std::lock_guard lock(lock_);
      if (const auto it = std::find(adds_.begin(), adds_.end(), &r); it != adds_.end()) {
        adds_.erase(it);
      }
    }
    Forget(r);
    users_.fetch_sub(1);
    return;
  }
  std::lock_guard life(life_);
  {
    std::unique_lock lock(lock_);
    removes_.push_back(&r);
    wake_->signal();
    released_.wait(lock, [&] { return r.released_; });
  }
  if (users_.fetch_sub(1) == 1) StopLocked();
}

bool ReceiveLoop::StartLocked() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return false;
  wake_ = std::make_unique<platform::sock::EventFd>();
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.ptr = nullptr;
  if (!wake_->valid() || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_->fd(), &e) != 0) {
    wake_.reset();
    ::close(epoll_);
    epoll_ = -1;
    return false;
  }
  quit_ = false;
  nextCheckMs_ = INT64_MAX;
  releaseAtMs_ = INT64_MAX;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ReceiveLoop::StopLocked() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(lock_);
    quit_ = true;
  }
  wake_->signal();
  thread_.join();
  wake_.reset();
  ::close(epoll_);
  epoll_ = -1;
  // No stream is open: nothing will reuse what their decoders freed soon.
  platform::releaseFreedMemory();
}

bool ReceiveLoop::Watch(TThreadTCPDataClient& r, bool on) {
  if (on == r.watched_) return true;
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.ptr = &r;
  const int rc = ::epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, r.fd_, &e);
  if (rc != 0 && on) return false;
  r.watched_ = on;
  return true;
}

void ReceiveLoop::Forget(TThreadTCPDataClient& r) {
  r.Leave();
  Watch(r, false);
  // Whatever else this turn still holds of r goes with it.
  for (int i = 0; i < eventCount_; ++i) {
    if (events_[static_cast<std::size_t>(i)].data.ptr == &r) {
      events_[static_cast<std::size_t>(i)].data.ptr = nullptr;
    }
  }
  std::replace(entries_.begin(), entries_.end(), &r, static_cast<TThreadTCPDataClient*>(nullptr));
}

void ReceiveLoop::Due(std::int64_t deadlineMs) {
  nextCheckMs_ = std::min(nextCheckMs_, deadlineMs);
}

int ReceiveLoop::WaitMs(std::int64_t nowMs) const {
  if (nextCheckMs_ == INT64_MAX) return -1;
  return static_cast<int>(std::clamp<std::int64_t>(nextCheckMs_ - nowMs, 0, INT_MAX));
}

bool ReceiveLoop::TakeCommands(std::int64_t nowMs) {
  std::vector<TThreadTCPDataClient*> adds;
  std::vector<TThreadTCPDataClient*> removes;
  bool quit = false;
  {
    std::lock_guard lock(lock_);
    adds.swap(adds_);
    removes.swap(removes_);
    quit = quit_;
  }
  for (TThreadTCPDataClient* r : adds) {
    entries_.push_back(r);
    r->Begin(nowMs);
    Due(r->Deadline());
  }
  if (!removes.empty()) {
    for (TThreadTCPDataClient* r : removes) Forget(*r);
    std::lock_guard lock(lock_);
    for (TThreadTCPDataClient* r : removes) r->released_ = true;
    released_.notify_all();
  }
  std::erase(entries_, nullptr);
  if (!adds.empty() || !removes.empty()) {
    releaseAtMs_ = nowMs + kReleaseAfterMs;
    Due(releaseAtMs_);
  }
  return !quit;
}

void ReceiveLoop::Run() {
  pthread_setname_np(pthread_self(), "krecv");
  tLoopThread = this;
  std::int64_t now = steadyMs();
  while (TakeCommands(now)) {
    eventCount_ =
        ::epoll_wait(epoll_, events_.data(), static_cast<int>(events_.size()), WaitMs(now));
    now = steadyMs();
    if (eventCount_ < 0) eventCount_ = 0;  // EINTR: the turn goes on with the timers
    for (int i = 0; i < eventCount_; ++i) {
      void* const p = events_[static_cast<std::size_t>(i)].data.ptr;
      if (p == nullptr) {
        wake_->reset();
        continue;
      }
      auto* r = static_cast<TThreadTCPDataClient*>(p);
      r->Readable(now);
      // Readable may have removed r through code it called.
      if (events_[static_cast<std::size_t>(i)].data.ptr == r) Due(r->Deadline());
    }
    eventCount_ = 0;
    if (now >= nextCheckMs_) {
      nextCheckMs_ = INT64_MAX;
      if (now >= releaseAtMs_) {
        releaseAtMs_ = INT64_MAX;
        platform::releaseFreedMemory();
      }
      Due(releaseAtMs_);
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        TThreadTCPDataClient* r = entries_[i];
        if (r == nullptr) continue;
        r->Tick(now);
        // Tick may have removed r through code it called.
        if (entries_[i] != nullptr) Due(r->Deadline());
      }
    }
  }
  // Every receiver is removed before the last leaves; none is left to serve.
  tLoopThread = nullptr;
}

}  // namespace net
