#pragma once

#include "view/batch_thread.h"

// T_ThreadOpenAll: opens previews and starts recordings one panel at a time, 80 ms apart, so
// that a DVR is not flooded with connection set-ups.
class TThreadOpenAll : public TBatchThread {
 public:
  static constexpr int kPauseMs = 80;

  // Created idle; a request resumes it.
  explicit TThreadOpenAll(QObject* messageTarget);
  ~TThreadOpenAll() override;

  // pos: a panel, or -1 for every panel below C; preview, record and alarm select the queues.
  // False when ignored (a batch is busy, pos out of range, stopped).
  bool Request(int pos, bool preview, bool record, bool alarm);
  // Every panel a request opens is recorded too (the program's --record-all, for operators who
  // use the client as a small recorder): its recording queue entry is set with its preview one.
  void SetRecordEveryOpen(bool on) { recordEveryOpen_.store(on); }

 private:
  std::atomic<bool> recordEveryOpen_{false};
  void RunBatch() override;
  void WorkFailed(int queue, int panel) override;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TThreadOpenAll* gThreadOpenAll;
