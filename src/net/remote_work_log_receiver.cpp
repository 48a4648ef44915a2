#include "net/remote_work_log_receiver.h"

#include "worklog/work_log_event_names.h"

void TRemoteWorkLogReceiver::ReplyArrived(const QByteArray& reply) {
  if (reply.size() == kWorkLogDayIndexReplyLength) {
    DayIndexArrived(reply);
    return;
  }
  if (reply.size() != kWorkLogRecordReplyLength) return;
  const TWorkLogRecord record = TWorkLogRecord::fromBytes(platform::ConstBytes(
      reinterpret_cast<const std::uint8_t*>(reply.constData()), TWorkLogRecord::kSize));
  const int code = record.eventCode();
  if (code == TWorkLogRecord::kEmptyEventCode) EndOfListing();
  if (!Listing()) return;
  ClearStatus();
  if (code >= 0 && code < kWorkLogEventCount) AddRecord(record);
}
