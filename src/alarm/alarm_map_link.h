#pragma once

class QObject;
class TAlarmReport;

// What the alarm engine needs of the electronic map: a queue for the reports and the window
// that shows them. The map implements it and registers with TAlarm::SetMap while it exists;
// without one, reports are not handed to a map and no message is posted for it. UI thread.
class TAlarmMapLink {
 public:
  // Posted to Window() after each EnqueueReport: 0x408 with wParam 1.
  static constexpr int kAlarmQueuedWParam = 1;

  virtual ~TAlarmMapLink() = default;
  // Keeps a copy of the report (every report, whether or not a panel matched it).
  virtual void EnqueueReport(const TAlarmReport& report) = 0;
  // The window that takes one queued report per 0x408 message.
  virtual QObject* Window() = 0;
};
