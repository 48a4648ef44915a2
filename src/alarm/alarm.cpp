/*
 * Matches each incoming alarm report to the panels showing its channel and starts the reactions
 * their settings ask for. Sounds, previews and recordings are only requested here; other objects
 * carry them out. The map and the remote list are notified even if no panel matched.
 */
#include "alarm/alarm.h"

#include "alarm/alarm_map_link.h"
#include "alarm/alarm_set.h"
#include "alarm/remote_alarm_up_view_form.h"
#include "alarm/thread_alarm_audio.h"
#include "net/net_client.h"
#include "platform/messages.h"
#include "view/preview.h"
#include "view/thread_open_all_for_alarm_up.h"

TAlarm* gAlarm = nullptr;

void TAlarm::HandleReport(const QByteArray& datagram) {
  const std::optional<TAlarmReport> report = TAlarmReport::parse(datagram);
  if (!report) {
    ++malformed_;
    return;
  }
  HandleReport(*report);
}

void TAlarm::HandleReport(const TAlarmReport& report) {
  ++handled_;
  if (report.AddressCut()) ++cutAddresses_;
  const std::string address = report.Address();
  const int c = links_.Preview->ChannelCount();
  // The loop does not stop at the first match, because several panels can show the same channel,
  // each with its own settings.
  for (int i = 0; i < c; ++i) {
    const TNetClient::SlotServer server = links_.NetClient->ServerOfSlot(i);
    if (!server.Valid || server.Address != address ||
        links_.NetClient->Slot(i).channelNo() != report.ChannelNo()) {
      continue;
    }
    const TAlarmRecord& settings = links_.AlarmSet->Record(i);
    if (links_.Audio != nullptr) {
      switch (report.Kind()) {
        case TAlarmReport::kVideoLoss:
          if (settings.videoLossSound())
            links_.Audio->RequestSound(i, TThreadAlarmAudio::kVideoLoss);
          break;
        case TAlarmReport::kMotion:
          if (settings.motionSound()) links_.Audio->RequestSound(i, TThreadAlarmAudio::kMotion);
          break;
        case TAlarmReport::kSensor:
          if (settings.sensorSound()) links_.Audio->RequestSound(i, TThreadAlarmAudio::kSensor);
          break;
        // An unknown kind makes no sound but still marks the panel and can open or record it.
        default:
          break;
      }
    }
    links_.Preview->ShowAlarmMark(i);
    if (links_.Opener != nullptr) {
      // A preview already requested is not queued again; recording has no such check here.
      if (settings.openPreview() && !links_.Preview->PreviewRequested(i)) {
        links_.Opener->SetEntry(TThreadOpenAllForAlarmUp::kPreviewQueue, i, true);
      }
      if (settings.record())
        links_.Opener->SetEntry(TThreadOpenAllForAlarmUp::kRecordQueue, i, true);
    }
  }
  if (map_ != nullptr) {
    // Queued before the message is posted, so the window finds the report when the message
    // arrives.
    map_->EnqueueReport(report);
    platform::postMessage(map_->Window(), msg::kAlarmQueued, TAlarmMapLink::kAlarmQueuedWParam, 0);
  }
  if (links_.RemoteView != nullptr && links_.RemoteView->EnqueueReport(report)) {
    platform::postMessage(links_.RemoteView, msg::kAlarmQueued, 0, 0);
  }
}
