#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/message_numbers.h"
#include "platform/messages.h"
#include "settings/arithmetic.h"

class TRecorderLink;

// What the batch threads need of the preview grid. Every call comes from a batch thread; the
// grid answers from atomics and never touches a widget on that thread.
class TBatchPanels {
 public:
  virtual ~TBatchPanels() = default;
  // Panels in use (TSystemInfo.ChannelCount as the grid was last laid out).
  virtual int ChannelCount() const = 0;
  virtual bool PreviewRequested(int panel) const = 0;
  virtual bool Playing(int panel) const = 0;
  // The panel shows how an open stands (a check under way, an open that failed): a close of
  // every panel ends those too.
  virtual bool LinkShown(int /*panel*/) const { return false; }
  // 0 when a client check was started (or the preview is already wanted), -1 when refused.
  virtual int RequestOpen(int panel) = 0;
  // evenBehindMaximized: also close a grid panel while another panel is maximised (a close of
  // every panel must leave none open).
  virtual int ClosePreview(int panel, bool evenBehindMaximized) = 0;
};

// What TThreadOpenAll and TThreadCloseAll share: three queues of byte flags indexed by panel
// (0 previews, 1 recordings, 2 alarm states), Busy, and a worker thread that sleeps until a
// request resumes it, works its queues off once and sleeps again.
//
// Threads. Requests come from the UI thread; the queues are atomics written there and cleared
// by the worker. The worker calls the grid (TBatchPanels) and the recorder from its own thread.
class TBatchThread {
 public:
  static constexpr int kQueueCount = 3;
  static constexpr int kPreviewQueue = 0;
  static constexpr int kRecordQueue = 1;
  static constexpr int kAlarmQueue = 2;
  using Queue = std::array<std::atomic<std::uint8_t>, settings::kMaxChannels>;

  TBatchThread(const TBatchThread&) = delete;
  TBatchThread& operator=(const TBatchThread&) = delete;
  virtual ~TBatchThread();

  // Wiring, on the UI thread while no batch runs. The peer is the other batch thread: a
  // request is ignored while either of them is busy.
  void SetPanels(TBatchPanels* panels) { panels_.store(panels); }
  void SetRecorder(TRecorderLink* recorder) { recorder_.store(recorder); }
  void SetPeer(const TBatchThread* peer) { peer_.store(peer); }

  // A batch has been accepted and is not finished yet.
  bool Busy() const { return busy_.load(); }
  // The panel being worked on, -1 between entries.
  int Current() const { return current_.load(); }
  std::uint8_t QueueEntry(int queue, int panel) const;

  // Sets StopRequested, wakes the worker and waits until it has ended; the worker leaves at the
  // next entry. Idempotent.
  void Stop();

 protected:
  // messageTarget: receives msg::kBatchRunning (and what the subclass posts); may be null.
  explicit TBatchThread(QObject* messageTarget);

  // Starts the worker; the subclass calls it last in its constructor.
  void Start();
  // The request rules: ignored (false) while this or the peer thread is busy, for a position
  // outside -1..C-1, or when the worker has stopped. Otherwise Busy is taken, onAccepted runs
  // (the subclass keeps the rest of the request), pos -1 sets entries 0..C-1 of each selected
  // queue (else entry pos), and the worker is resumed.
  bool Accept(int pos, bool preview, bool record, bool alarm,
              const std::function<void()>& onAccepted = {});
  // One pass over the queues, on the worker. Entries are taken (cleared) as they are worked.
  virtual void RunBatch() = 0;
  // Worker, inside the handler of what work(panel) of queue threw: tells it once.
  virtual void WorkFailed(int queue, int panel) = 0;

  // Worker: false when the thread is to end (StopRequested).
  bool Continue() const { return !stopRequested_.load(); }
  // Worker: waits ms unless a stop comes first; false then.
  bool Pause(std::chrono::milliseconds ms);
  // Worker: clears and returns entry panel of queue.
  bool Take(int queue, int panel);
  void SetCurrent(int panel) { current_.store(panel); }
  // Worker: works off the set entries 0..count-1 of queue in order, each taken and made current.
  // work(i) says whether it acted on panel i, which earns the pause after it; an exception it
  // throws goes to WorkFailed, since one panel that fails must not end the batch nor the thread.
  // False when a stop came.
  bool WorkQueue(int queue, int count, std::chrono::milliseconds pause,
                 const std::function<bool(int)>& work);
  // Worker: not busy any more before the batch ends (a request may be accepted from now on).
  void ReleaseBusy() {
    released_ = true;
    busy_.store(false);
  }
  void Post(int message, qintptr wParam, qintptr lParam) const;

  TBatchPanels* Panels() const { return panels_.load(); }
  TRecorderLink* Recorder() const { return recorder_.load(); }
  int ChannelCount() const;
  // The last accepted request was for every panel.
  bool AllPanels() const { return allPanels_.load(); }

  std::array<Queue, kQueueCount> queues_{};

 private:
  void Loop();

  QObject* const messageTarget_;
  std::atomic<TBatchPanels*> panels_{nullptr};
  std::atomic<TRecorderLink*> recorder_{nullptr};
  std::atomic<const TBatchThread*> peer_{nullptr};
  std::atomic<bool> busy_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> allPanels_{false};
  std::atomic<int> current_{-1};
  std::mutex lock_;
  std::condition_variable wake_;
  // guarded by lock_
  bool resumed_ = false;
  // worker only: the running batch gave Busy up early, and a new request may hold it now
  bool released_ = false;
  std::thread worker_;  // started by Start, joined by Stop
};
