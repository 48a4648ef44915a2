#include "view/batch_thread.h"

#include <algorithm>

TBatchThread::TBatchThread(QObject* messageTarget) : messageTarget_(messageTarget) {}

TBatchThread::~TBatchThread() {
  Stop();
}

void TBatchThread::Start() {
  worker_ = std::thread([this] { Loop(); });
}

std::uint8_t TBatchThread::QueueEntry(int queue, int panel) const {
  if (queue < 0 || queue >= kQueueCount || panel < 0 || panel >= settings::kMaxChannels) return 0;
  return queues_[static_cast<std::size_t>(queue)][static_cast<std::size_t>(panel)].load();
}

int TBatchThread::ChannelCount() const {
  TBatchPanels* p = panels_.load();
  if (p == nullptr) return 0;
  return std::clamp(p->ChannelCount(), 0, settings::kMaxChannels);
}

bool TBatchThread::Accept(int pos, bool preview, bool record, bool alarm,
                          const std::function<void()>& onAccepted) {
  if (stopRequested_.load()) return false;
  const TBatchThread* peer = peer_.load();
  if (peer != nullptr && peer->Busy()) return false;
  const int c = ChannelCount();
  // An entry at or above C would never be taken and would act much later, when a directory
  // with more channels arrives.
  if (pos < -1 || pos >= c) return false;
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) return false;
  allPanels_.store(pos == -1);
  if (onAccepted) onAccepted();
  const std::array<bool, kQueueCount> selected{preview, record, alarm};
  for (int q = 0; q < kQueueCount; ++q) {
    if (!selected[static_cast<std::size_t>(q)]) continue;
    auto& queue = queues_[static_cast<std::size_t>(q)];
    if (pos == -1) {
      for (int i = 0; i < c; ++i) queue[static_cast<std::size_t>(i)].store(1);
    } else {
      queue[static_cast<std::size_t>(pos)].store(1);
    }
  }
  {
    std::lock_guard lock(lock_);
    resumed_ = true;
  }
  wake_.notify_all();
  return true;
}

bool TBatchThread::Take(int queue, int panel) {
  return queues_[static_cast<std::size_t>(queue)][static_cast<std::size_t>(panel)].exchange(0) != 0;
}

bool TBatchThread::WorkQueue(int queue, int count, std::chrono::milliseconds pause,
                             const std::function<bool(int)>& work) {
  for (int i = 0; i < count; ++i) {
    if (!Continue()) return false;
    if (!Take(queue, i)) continue;
    SetCurrent(i);
    bool acted = true;  // a panel that threw was still worked on
    try {
      acted = work(i);
    } catch (...) {
      WorkFailed(queue, i);
    }
    if (acted && !Pause(pause)) return false;
  }
  return true;
}

bool TBatchThread::Pause(std::chrono::milliseconds ms) {
  std::unique_lock lock(lock_);
  wake_.wait_for(lock, ms, [this] { return stopRequested_.load(); });
  return !stopRequested_.load();
}

void TBatchThread::Post(int message, qintptr wParam, qintptr lParam) const {
  platform::postMessage(messageTarget_, message, wParam, lParam);
}

void TBatchThread::Loop() {
  for (;;) {
    {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [this] { return resumed_ || stopRequested_.load(); });
      resumed_ = false;
    }
    if (stopRequested_.load()) break;
    // The form takes no input while a batch runs, so no gesture interleaves with it; it takes
    // input again however the batch ends, a stop included.
    Post(msg::kBatchRunning, 1, 0);
    released_ = false;
    RunBatch();
    current_.store(-1);
    Post(msg::kBatchRunning, 0, 0);
    if (!released_) busy_.store(false);
  }
  current_.store(-1);
  // A batch cut short by the stop must not leave the peer's requests refused for ever.
  busy_.store(false);
}

void TBatchThread::Stop() {
  {
    std::lock_guard lock(lock_);
    stopRequested_.store(true);
  }
  wake_.notify_all();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}
