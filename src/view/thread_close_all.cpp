#include "view/thread_close_all.h"

#include "platform/diagnostics.h"
#include "view/recorder_link.h"

TThreadCloseAll* gThreadCloseAll = nullptr;

namespace {
constexpr std::chrono::milliseconds kPause{TThreadCloseAll::kPauseMs};

// A single close or stop that fails must not end the batch, nor the thread.
template <typename Fn>
void guarded(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    platform::warnCaughtOnce("the shut-down close");
  }
}
}  // namespace

TThreadCloseAll::TThreadCloseAll(QObject* messageTarget) : TBatchThread(messageTarget) {
  Start();
}

TThreadCloseAll::~TThreadCloseAll() {
  Stop();
}

bool TThreadCloseAll::Request(int pos, bool preview, bool record, bool alarm, bool notify,
                              int group) {
  return Accept(pos, preview, record, alarm, [&] {
    notifyWhenDone_.store(notify);
    targetGroup_.store(group < 0 ? -1 : group);
  });
}

void TThreadCloseAll::WorkFailed(int, int) {
  platform::warnCaughtOnce("the batch closer");
}

void TThreadCloseAll::RunBatch() {
  const int c = ChannelCount();
  TBatchPanels* panels = Panels();
  // Closing every panel must leave none open, the ones behind a maximised panel included:
  // the directory may change next, and slots are only reassigned while they are closed.
  const bool force = AllPanels();
  const bool done =
      WorkQueue(kPreviewQueue, c, kPause,
                [&](int i) {
                  if (panels != nullptr &&
                      (panels->PreviewRequested(i) || panels->Playing(i) || panels->LinkShown(i))) {
                    panels->ClosePreview(i, force);
                  }
                  return true;
                }) &&
      WorkQueue(kRecordQueue, c, kPause,
                [&](int i) {
                  TRecorderLink* recorder = Recorder();
                  if (recorder == nullptr) return false;
                  if (recorder->IsRecording(i)) recorder->StopRecord(i, TRecorderLink::kReason);
                  return true;
                }) &&
      WorkQueue(kAlarmQueue, c, kPause, [](int) { return true; });
  if (!done) return;
  SetCurrent(-1);
  if (notifyWhenDone_.load()) {
    // Not busy any more when the form handles the message, so that it may start a batch.
    ReleaseBusy();
    const int g = targetGroup_.load();
    Post(msg::kDirectoryChanged, g < 0 ? 0 : 1, g < 0 ? 0 : g + 1);
  }
}

void TThreadCloseAll::CloseEverythingAndStop() {
  Stop();
  TBatchPanels* panels = Panels();
  TRecorderLink* recorder = Recorder();
  const int c = ChannelCount();
  for (int i = 0; i < c; ++i) {
    for (auto& q : queues_) q[static_cast<std::size_t>(i)].store(0);
    if (panels != nullptr &&
        (panels->PreviewRequested(i) || panels->Playing(i) || panels->LinkShown(i))) {
      guarded([&] { panels->ClosePreview(i, true); });
    }
    if (recorder != nullptr) {
      guarded([&] {
        if (recorder->IsRecording(i)) recorder->StopRecord(i, TRecorderLink::kReason);
      });
    }
  }
}
