#include "worklog/thread_write_log_record.h"

#include "platform/file.h"
#include "worklog/work_log.h"
#include "worklog/work_log_line.h"

TThreadWriteLogRecord* gThreadWriteLogRecord = nullptr;

namespace {

// The writer that appendWorkLog() feeds. Appenders on stream threads may race with shut-down,
// so they reach the writer only under this lock, and Stop() leaves it before the thread ends.
std::mutex runningLock;
// guarded by runningLock
TThreadWriteLogRecord* runningWriter = nullptr;
// a lock-free first look, so appends cost nothing while no writer runs
std::atomic<bool> anyWriterRunning{false};

}  // namespace

TThreadWriteLogRecord::TThreadWriteLogRecord(TWorkLog* log, std::chrono::milliseconds pace)
    : log_(log), pace_(pace) {}

TThreadWriteLogRecord::~TThreadWriteLogRecord() {
  Stop();
}

void TThreadWriteLogRecord::Start() {
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread([this] { Execute(); });
  std::lock_guard lock(runningLock);
  runningWriter = this;
  anyWriterRunning = true;
}

void TThreadWriteLogRecord::Stop() {
  {
    std::lock_guard lock(runningLock);
    if (runningWriter == this) {
      runningWriter = nullptr;
      anyWriterRunning = false;
    }
  }
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(lock_);
  queue_.clear();
}

void TThreadWriteLogRecord::AddLine(std::string line) {
  {
    std::lock_guard lock(lock_);
    if (static_cast<int>(queue_.size()) < kMaxPendingLines) queue_.push_back(std::move(line));
  }
  wake_.notify_one();
}

int TThreadWriteLogRecord::pendingLines() {
  std::lock_guard lock(lock_);
  return static_cast<int>(queue_.size());
}

bool TThreadWriteLogRecord::writerRunning() {
  return anyWriterRunning.load();
}

void TThreadWriteLogRecord::addLineToRunningWriter(std::string line) {
  if (!anyWriterRunning.load(std::memory_order_acquire)) return;
  std::lock_guard lock(runningLock);
  if (runningWriter != nullptr) runningWriter->AddLine(std::move(line));
}

void TThreadWriteLogRecord::pause() {
  std::unique_lock lock(lock_);
  wake_.wait_for(lock, pace_, [this] { return stop_.load(); });
}

void TThreadWriteLogRecord::Execute() {
  platform::lowerCurrentThreadPriority();
  while (!stop_) {
    std::string line;
    bool idle;
    {
      std::lock_guard lock(lock_);
      idle = queue_.empty();
      if (!idle) line = queue_.front();
    }
    if (idle) {
      pause();
      if (stop_) break;
      // At most one day per idle pass; the viewer's record indexes must stay valid while open.
      if (log_ != nullptr && !log_->FViewerOpen && log_->DayCount() > log_->FKeepDays) {
        log_->TrimOldestDay();
      }
      idlePasses_.fetch_add(1);
      std::unique_lock lock(lock_);
      wake_.wait(lock, [this] { return stop_.load() || !queue_.empty(); });
      continue;
    }
    // A line that does not parse is dropped and the writer goes on with the next.
    if (const auto record = parseWorkLogLine(line)) {
      if (stop_) break;
      if (log_ != nullptr) log_->AppendRecord(*record);
      pause();
    }
    if (stop_) break;
    std::lock_guard lock(lock_);
    queue_.pop_front();
  }
}
