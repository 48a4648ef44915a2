#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>

#include "alarm/alarm_report.h"
#include "net/alarm_report_sink.h"
#include "platform/message_numbers.h"

class TAlarmMapLink;
class TAlarmSet;
class TNetClient;
class TPreview;
class TRemoteAlarmUpViewForm;
class TThreadAlarmAudio;
class TThreadOpenAllForAlarmUp;

// U_Alarm: turns each alarm report into the client's reactions, as the channel's alarm
// settings ask: the alarm sound, a red mark on every panel that shows the reporting channel,
// opening its preview and recording it through the alarm opener, and the report handed to the
// electronic map and the remote alarm list. It keeps no alarm state of its own: the marks are
// the panels' alarm labels, the sounds the sound thread's requests.
//
// Threads. UI thread only (the message channel posts each report here).
class TAlarm : public TAlarmReportSink {
 public:
  struct Links {
    TAlarmSet* AlarmSet = nullptr;                 // required
    TPreview* Preview = nullptr;                   // required
    TNetClient* NetClient = nullptr;               // required
    TThreadOpenAllForAlarmUp* Opener = nullptr;    // null: nothing is opened or recorded
    TThreadAlarmAudio* Audio = nullptr;            // null: silent
    TRemoteAlarmUpViewForm* RemoteView = nullptr;  // null: no alarm list
  };

  explicit TAlarm(const Links& links) : links_(links) {}

  // Every 128-byte datagram from the listener; other sizes are dropped (MalformedReports). A
  // report whose address length byte is above 101 is handled with its first 101 address
  // bytes: it marks no panel but reaches the map and the alarm list (CutAddressReports).
  void HandleReport(const QByteArray& datagram) override;
  void HandleReport(const TAlarmReport& report);

  // The electronic map while it exists (null: none).
  void SetMap(TAlarmMapLink* map) { map_ = map; }
  void SetRemoteView(TRemoteAlarmUpViewForm* view) { links_.RemoteView = view; }

  std::uint64_t MalformedReports() const { return malformed_; }
  std::uint64_t CutAddressReports() const { return cutAddresses_; }
  // Reports handled so far, and the time the last one marked a panel (the benchmark reads it).
  std::uint64_t ReportsHandled() const { return handled_; }

 private:
  Links links_;
  TAlarmMapLink* map_ = nullptr;
  std::uint64_t malformed_ = 0;
  std::uint64_t cutAddresses_ = 0;
  std::uint64_t handled_ = 0;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TAlarm* gAlarm;
