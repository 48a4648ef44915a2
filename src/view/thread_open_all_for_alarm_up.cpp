/*
 * Turns queue entries set by other threads into preview opens and recording requests on one
 * polling worker. Each round goes through the preview queue, pauses, goes through the recording
 * queue and pauses again. The entries are atomic, so setting one needs no lock.
 */
#include "view/thread_open_all_for_alarm_up.h"

#include <algorithm>
#include <chrono>

#include "net/stream_work_log.h"
#include "platform/diagnostics.h"
#include "view/batch_thread.h"
#include "view/recorder_link.h"
#include "worklog/append_work_log.h"

TThreadOpenAllForAlarmUp* gThreadOpenAllForAlarmUp = nullptr;

TThreadOpenAllForAlarmUp::TThreadOpenAllForAlarmUp() {
  worker_ = std::thread([this] { Loop(); });
}

TThreadOpenAllForAlarmUp::~TThreadOpenAllForAlarmUp() {
  Stop();
}

void TThreadOpenAllForAlarmUp::SetEntry(int queue, int panel, bool wanted) {
  if (queue < 0 || queue > 1 || panel < 0 || panel >= settings::kMaxChannels) return;
  // An entry is a flag, not a count: setting it twice before the worker takes it gives one open,
  // and clearing it afterwards withdraws nothing.
  queues_[static_cast<std::size_t>(queue)][static_cast<std::size_t>(panel)].store(wanted ? 1 : 0);
}

std::uint8_t TThreadOpenAllForAlarmUp::Entry(int queue, int panel) const {
  if (queue < 0 || queue > 1 || panel < 0 || panel >= settings::kMaxChannels) return 0;
  return queues_[static_cast<std::size_t>(queue)][static_cast<std::size_t>(panel)].load();
}

bool TThreadOpenAllForAlarmUp::Pause() {
  std::unique_lock lock(lock_);
  // The predicate makes a spurious wake-up go on waiting; only a stop cuts the pause short.
  wake_.wait_for(lock, std::chrono::milliseconds(kPauseMs),
                 [this] { return stopRequested_.load(); });
  return !stopRequested_.load();
}

void TThreadOpenAllForAlarmUp::Loop() {
  while (!stopRequested_.load()) {
    TBatchPanels* panels = panels_.load();
    // Without panels the count is 0, so both loops are skipped and entries stay queued for a later
    // round.
    const int c =
        panels == nullptr ? 0 : std::clamp(panels->ChannelCount(), 0, settings::kMaxChannels);
    for (int i = 0; i < c && !stopRequested_.load(); ++i) {
      // Reading and clearing in one step keeps a request made during the open for the next round.
      if (queues_[kPreviewQueue][static_cast<std::size_t>(i)].exchange(0) == 0) continue;
      current_.store(i);
      // An alarm on a channel that is already shown does not open it twice.
      try {
        if (!panels->PreviewRequested(i) && !panels->Playing(i)) panels->RequestOpen(i);
      } catch (...) {
        if (platform::warnCaughtOnce("the alarm opener's open")) {
          appendWorkLog(kEventLiveViewFailed, i);
        }
      }
    }
    current_.store(-1);
    if (!Pause()) break;
    TRecorderLink* recorder = recorder_.load();
    for (int i = 0; i < c && !stopRequested_.load(); ++i) {
      if (queues_[kRecordQueue][static_cast<std::size_t>(i)].exchange(0) == 0) continue;
      // The entry is already cleared, so without a recorder the request is dropped.
      if (recorder == nullptr) continue;
      current_.store(i);
      try {
        if (!recorder->IsRecording(i)) {
          recorder->RequestRecord(i, TRecorderLink::kReason, TRecorderLink::kCommonRecording);
        }
      } catch (...) {
        if (platform::warnCaughtOnce("the alarm opener's recording")) {
          appendWorkLog(kEventRecordingFailed, i);
        }
      }
    }
    current_.store(-1);
    if (!Pause()) break;
  }
  current_.store(-1);
}

void TThreadOpenAllForAlarmUp::Stop() {
  {
    // Under the lock the flag cannot change between Pause's check and its sleep, which would lose
    // the wake-up.
    std::lock_guard lock(lock_);
    stopRequested_.store(true);
  }
  wake_.notify_all();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}
