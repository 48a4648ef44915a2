#pragma once

#include <QByteArray>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "alarm/alarm.h"
#include "alarm/alarm_map_link.h"
#include "alarm/alarm_report.h"
#include "alarm/alarm_set.h"
#include "alarm/remote_alarm_up_view_form.h"
#include "alarm/thread_alarm_audio.h"
#include "net/net_client.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "tests/support/test_support.h"
#include "view/preview.h"
#include "view/preview_set.h"
#include "view/thread_open_all_for_alarm_up.h"

namespace alarmtest {

// An alarm report's bytes as a server sends them.
QByteArray report(const std::string& address, int channel, char kind, int area = 0,
                  int boxAddress = 0, double time = 46000.5);

// A map that keeps what it is handed and counts its 0x408 messages.
class FakeMap : public QObject, public TAlarmMapLink {
 public:
  std::vector<QByteArray> reports;
  int messages = 0;
  void EnqueueReport(const TAlarmReport& r) override { reports.push_back(r.toByteArray()); }
  QObject* Window() override { return this; }

 protected:
  bool event(QEvent* e) override;
};

// The engine with everything it works on, without a network: two servers ("10.0.0.1" with
// channels 0..3 in slots 0..3, "10.0.0.2" with channels 0..3 in slots 4..7), the grid, the alarm
// opener (with no panels, so its queues only fill), a silent sound thread, the alarm list and a
// map.
struct Engine {
  Engine();
  ~Engine();

  testsupport::ScopedDataRoot root;
  settings::TNetClientSet directory;
  std::unique_ptr<settings::TSystemInfo> info;
  TPreviewSet previewSet;
  QWidget form;
  std::unique_ptr<TNetClient> net;
  std::unique_ptr<TPreview> preview;
  TAlarmSet alarmSet;
  std::unique_ptr<TThreadOpenAllForAlarmUp> opener;
  std::unique_ptr<TThreadAlarmAudio> audio;
  std::unique_ptr<TRemoteAlarmUpViewForm> view;
  FakeMap map;
  std::unique_ptr<TAlarm> alarm;

  // Runs the posted messages (the view's and the map's).
  void deliver();
  bool marked(int panel) const;
  std::vector<int> markedPanels() const;
};

}  // namespace alarmtest
