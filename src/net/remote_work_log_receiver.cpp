/*
 * Tells the two reply kinds apart by length alone and counts the end markers still due, so records
 * reach the window's hooks only once older pages have run out.
 */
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
  const bool end = code == TWorkLogRecord::kEmptyEventCode;
  if (supersededPages_ > 0) {
    if (end) --supersededPages_;
    return;
  }
  if (end) {
    pageOwed_ = false;
    EndOfListing();
  }
  if (!Listing()) return;
  ClearStatus();
  if (code >= 0 && code < kWorkLogEventCount) AddRecord(record);
}

void TRemoteWorkLogReceiver::PageRequested() {
  // A second request before the first page's end marker makes the count 1; that marker brings it
  // back to 0, and the next record is handled.
  if (pageOwed_) ++supersededPages_;
  pageOwed_ = true;
}

void TRemoteWorkLogReceiver::PagesAbandoned() {
  pageOwed_ = false;
  supersededPages_ = 0;
}
