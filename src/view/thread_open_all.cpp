/*
 * Opens previews and starts recordings in batches on the TBatchThread worker. Request passes the
 * chosen queues to Accept, and RunBatch works through them in order: previews, recordings, then
 * alarm entries. Panels already requested or recording are passed over.
 */
#include "view/thread_open_all.h"

#include "net/stream_work_log.h"
#include "platform/diagnostics.h"
#include "view/recorder_link.h"
#include "worklog/append_work_log.h"

TThreadOpenAll* gThreadOpenAll = nullptr;

namespace {
constexpr std::chrono::milliseconds kPause{TThreadOpenAll::kPauseMs};
}  // namespace

TThreadOpenAll::TThreadOpenAll(QObject* messageTarget) : TBatchThread(messageTarget) {
  Start();
}

TThreadOpenAll::~TThreadOpenAll() {
  Stop();
}

bool TThreadOpenAll::Request(int pos, bool preview, bool record, bool alarm) {
  // With recordEveryOpen_ set, a request for preview alone also records; one for alarm alone stays
  // as it is.
  return Accept(pos, preview, record || (preview && recordEveryOpen_.load()), alarm);
}

void TThreadOpenAll::WorkFailed(int queue, int panel) {
  // The work log gets a line only when warnCaughtOnce returns true.
  if (!platform::warnCaughtOnce("the batch opener")) return;
  if (queue == kAlarmQueue) return;
  appendWorkLog(queue == kPreviewQueue ? kEventLiveViewFailed : kEventRecordingFailed, panel);
}

void TThreadOpenAll::RunBatch() {
  const int c = ChannelCount();
  TBatchPanels* panels = Panels();
  const bool done =
      WorkQueue(kPreviewQueue, c, kPause,
                [&](int i) {
                  if (panels != nullptr && !panels->PreviewRequested(i)) panels->RequestOpen(i);
                  return true;
                }) &&
      WorkQueue(kRecordQueue, c, kPause, [&](int i) {
        TRecorderLink* recorder = Recorder();
        if (recorder == nullptr) return false;
        if (!recorder->IsRecording(i)) {
          recorder->RequestRecord(i, TRecorderLink::kReason, TRecorderLink::kCommonRecording);
        }
        return true;
      });
  if (!done) return;
  // Alarm entries open nothing here: they are taken without a pause, with a check for a stop
  // before each.
  for (int i = 0; i < c; ++i) {
    if (!Continue()) return;
    Take(kAlarmQueue, i);
  }
}
