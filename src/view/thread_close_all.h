#pragma once

#include <atomic>

#include "platform/message_numbers.h"
#include "view/batch_thread.h"

// T_ThreadCloseAll: closes previews and stops recordings one panel at a time, 20 ms apart, off
// the UI thread, and drives the form's directory switches: when a request asks for it, the
// end of the batch posts the directory-changed message to the message target (the form).
class TThreadCloseAll : public TBatchThread {
 public:
  static constexpr int kPauseMs = 20;

  // Created idle; a request resumes it.
  explicit TThreadCloseAll(QObject* messageTarget);
  ~TThreadCloseAll() override;

  // pos: a panel, or -1 for every panel below C; preview, record and alarm select the queues;
  // notify: post the directory-changed message at the end, for group (a server entry index) or
  // for a full reload (-1). False when ignored (a batch is busy, pos out of range, stopped).
  bool Request(int pos, bool preview, bool record, bool alarm, bool notify, int group);

  bool NotifyWhenDone() const { return notifyWhenDone_.load(); }
  int TargetGroup() const { return targetGroup_.load(); }

  // The shut-down's close: ends the worker (a running batch stops at its next entry), then, on
  // the calling thread and without pauses or messages, closes the preview and stops the
  // recording of every panel below C.
  void CloseEverythingAndStop();

 private:
  void RunBatch() override;
  void WorkFailed(int queue, int panel) override;

  std::atomic<bool> notifyWhenDone_{false};
  std::atomic<int> targetGroup_{-1};
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TThreadCloseAll* gThreadCloseAll;
