#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "settings/arithmetic.h"

class TBatchPanels;
class TRecorderLink;

// T_ThreadOpenAllForAlarmUp: keeps opening and recording what the alarm handling queues. It
// polls its two queues (0 previews, 1 recordings) every 100 ms for as long as it lives; the
// alarm handling sets an entry to 1 to ask and to 0 to withdraw, and the thread clears an
// entry when it takes it. It never disables the form.
class TThreadOpenAllForAlarmUp {
 public:
  static constexpr int kPauseMs = 100;
  static constexpr int kPreviewQueue = 0;
  static constexpr int kRecordQueue = 1;
  using Queue = std::array<std::atomic<std::uint8_t>, settings::kMaxChannels>;

  // Starts polling at once.
  TThreadOpenAllForAlarmUp();
  ~TThreadOpenAllForAlarmUp();
  TThreadOpenAllForAlarmUp(const TThreadOpenAllForAlarmUp&) = delete;
  TThreadOpenAllForAlarmUp& operator=(const TThreadOpenAllForAlarmUp&) = delete;

  void SetPanels(TBatchPanels* panels) { panels_.store(panels); }
  void SetRecorder(TRecorderLink* recorder) { recorder_.store(recorder); }

  // Any thread. Panels outside 0..48 are ignored.
  void SetEntry(int queue, int panel, bool wanted);
  std::uint8_t Entry(int queue, int panel) const;
  int Current() const { return current_.load(); }

  // Sets StopRequested, wakes the thread and waits until it has ended. Idempotent.
  void Stop();

 private:
  void Loop();
  bool Pause();

  std::array<Queue, 2> queues_{};
  std::atomic<TBatchPanels*> panels_{nullptr};
  std::atomic<TRecorderLink*> recorder_{nullptr};
  std::atomic<bool> stopRequested_{false};
  std::atomic<int> current_{-1};
  std::mutex lock_;  // only for the wake-up
  std::condition_variable wake_;
  std::thread worker_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TThreadOpenAllForAlarmUp* gThreadOpenAllForAlarmUp;
