#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class TWorkLog;

// The single work-log writer: takes record lines from any thread, parses them and appends the
// records to the store one at a time, pausing after each so that bursts of events never compete
// with video decoding. When idle it drops the oldest day once the log holds more days than it
// should keep (never while the viewer is open). One instance, reached through
// gThreadWriteLogRecord; appendWorkLog() reaches it while it runs.
class TThreadWriteLogRecord {
 public:
  static constexpr int kMaxPendingLines = 200;
  static constexpr std::chrono::milliseconds kDefaultPace{50};

  // `log` must outlive the thread (Stop() before freeing it). `pace` is the pause after each
  // record and before each idle pass's trim check. Nothing runs until Start().
  explicit TThreadWriteLogRecord(TWorkLog* log, std::chrono::milliseconds pace = kDefaultPace);
  // Stops the thread if it still runs.
  ~TThreadWriteLogRecord();
  TThreadWriteLogRecord(const TThreadWriteLogRecord&) = delete;
  TThreadWriteLogRecord& operator=(const TThreadWriteLogRecord&) = delete;

  // Starts the thread (idle until the first line) and makes it the target of appendWorkLog().
  void Start();
  // Any thread. Queues the line unless 200 lines are pending (then it is dropped without a
  // trace); wakes the writer either way.
  void AddLine(std::string line);
  // Ends the thread and waits for it; lines still queued are dropped. appendWorkLog() does
  // nothing from here on. Safe to call more than once.
  void Stop();

  int pendingLines();
  // Idle passes finished so far (each after its trim check), so tests can wait for one.
  std::uint64_t idlePasses() const { return idlePasses_.load(); }

  // Hands a line to the writer that is running, if any; what appendWorkLog() uses.
  static void addLineToRunningWriter(std::string line);
  static bool writerRunning();

 private:
  void Execute();
  // Sleeps for the pace, or less when Stop() comes.
  void pause();

  TWorkLog* const log_;
  const std::chrono::milliseconds pace_;
  std::mutex lock_;
  std::condition_variable wake_;
  // guarded by lock_; the line being handled stays at the front until it is done
  std::deque<std::string> queue_;
  // written under lock_ (so a waiting writer cannot miss it), read anywhere
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> idlePasses_{0};
  // touched only by the owner's thread (Start, Stop)
  std::thread thread_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TThreadWriteLogRecord* gThreadWriteLogRecord;
