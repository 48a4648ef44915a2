#include "view/thread_open_all.h"

#include "view/recorder_link.h"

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
  return Accept(pos, preview, record, alarm);
}

void TThreadOpenAll::RunBatch() {
  const int c = ChannelCount();
  TBatchPanels* panels = Panels();
  for (int i = 0; i < c; ++i) {
    if (!Continue()) return;
    if (!Take(kPreviewQueue, i)) continue;
    SetCurrent(i);
    if (panels != nullptr && !panels->PreviewRequested(i)) {
      try {
        panels->RequestOpen(i);
      } catch (...) {
      }
    }
    if (!Pause(kPause)) return;
  }
  for (int i = 0; i < c; ++i) {
    if (!Continue()) return;
    if (!Take(kRecordQueue, i)) continue;
    SetCurrent(i);
    TRecorderLink* recorder = Recorder();
    if (recorder == nullptr) continue;
    try {
      if (!recorder->IsRecording(i)) {
        recorder->RequestRecord(i, TRecorderLink::kReason, TRecorderLink::kCommonRecording);
      }
    } catch (...) {
    }
    if (!Pause(kPause)) return;
  }
  for (int i = 0; i < c; ++i) {
    if (!Continue()) return;
    Take(kAlarmQueue, i);
  }
}
