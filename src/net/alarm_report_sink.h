#pragma once

#include <QByteArray>

// Where the message channel's listener hands the alarm reports: the alarm engine. UI thread.
class TAlarmReportSink {
 public:
  virtual ~TAlarmReportSink() = default;
  // Every datagram of exactly 128 bytes that reached the listening port, in arrival order.
  virtual void HandleReport(const QByteArray& report) = 0;
};
