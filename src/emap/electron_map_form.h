#pragma once

#include <QMainWindow>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "alarm/alarm_map_link.h"
#include "alarm/alarm_report.h"
#include "emap/watchers.h"
#include "platform/message_numbers.h"

class QAction;
class QCheckBox;
class QLabel;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TElectronMapSetForm;
namespace settings {
class TNetClientSet;
}

// F_ElectronMap: site plans with cameras, detectors and beacons that lead to other maps. Each
// node of the map tree (the connection directory's groups and channels under "地图列表") may
// have a picture and a marker file in the map folder, named after the node's text. Alarm
// reports for a marked camera or detector turn the marker to its alarm picture, display its
// map and pop the window up. Created hidden at start-up and kept until shut-down; hiding it
// keeps the displayed map, the selections and unsaved changes. UI thread only.
class TElectronMapForm : public QMainWindow, public TAlarmMapLink {
  Q_OBJECT

 public:
  // Reports beyond this wait nowhere: the newest are dropped and counted.
  static constexpr std::size_t kMaxQueuedAlarms = 1000;

  // dataPath: the data folder as a drive-letter path ("C:\Kestrova\"); the maps live in its
  // "ElectronMap" folder. directory: read for the tree and the pickers (null: a lone root).
  TElectronMapForm(const settings::TNetClientSet* directory, const std::string& dataPath,
                   QWidget* parent = nullptr);
  ~TElectronMapForm() override;

  // TAlarmMapLink: a copy of every report; each 0x408 message (wParam 1) shows the oldest.
  void EnqueueReport(const TAlarmReport& report) override { QueueAlarm(report); }
  QObject* Window() override { return this; }
  void QueueAlarm(const TAlarmReport& report);
  std::size_t QueuedAlarms() const { return FAlarmQueue.size(); }
  std::uint64_t DroppedAlarms() const { return droppedAlarms_; }

  // The directory changed: the tree is built again from it. Each node keeps the markers of the
  // earlier node with its text (unsaved changes and alarm states included), and the map shown
  // stays shown when a node of its text is still there.
  void RebuildTree();
  // Displays the map of the tree's current node.
  void ShowSelectedMap();
  // Fills watchers from the marker file of the map called name (empty when there is none).
  void LoadMapFile(const std::string& name, emap::TWatchers& watchers) const;
  // The node's markers; null when it has none (its map was deleted).
  emap::TWatchers* WatchersOf(const QTreeWidgetItem* node) const;
  // 0 no picture, 1 picture present.
  static int IconIndex(const QTreeWidgetItem* node);
  std::filesystem::path MapFolder() const { return mapFolder_; }
  // Whether a picture is displayed (the markers are shown then).
  bool MapShown() const { return mapShown_; }
  // The operator's menu command: shows the window (work-log record 60).
  void ShowFromMenu();

  void tb_LoadMapClick();
  void tb_DelMapClick();
  void tb_AddLeaderClick();
  void tb_DelLeaderClick();
  void tb_ModLeaderClick();
  void tb_AddVidiconClick();
  void tb_DelVidiconClick();
  void tb_ModVidiconClick();
  void tb_AddDetectorClick();
  void tb_DelDetectorClick();
  void tb_ModDetectorClick();
  void tb_SaveClick();
  void tb_HideTreeClick();
  void tb_ExitClick();

  // Seams for tests: the file chosen for "加载地图" (empty: cancelled) and how a picker runs
  // (its result code; the default runs it modally).
  std::function<QString()> ChoosePicture;
  std::function<int(TElectronMapSetForm&)> RunPicker;

  QTreeWidgetItem* FCurrentNode = nullptr;
  int FLeaderIndex = -1;
  int FVidiconIndex = -1;
  int FDetectorIndex = -1;

  QTreeWidget* tv_MapTree = nullptr;
  QSplitter* sp_Splitter = nullptr;
  QLabel* pn_MapPanel = nullptr;
  QCheckBox* cb_AutoShowForAlarm = nullptr;
  QAction* tb_LoadMap = nullptr;
  QAction* tb_DelMap = nullptr;
  QAction* tb_AddLeader = nullptr;
  QAction* tb_DelLeader = nullptr;
  QAction* tb_ModLeader = nullptr;
  QAction* tb_AddVidicon = nullptr;
  QAction* tb_DelVidicon = nullptr;
  QAction* tb_ModVidicon = nullptr;
  QAction* tb_AddDetector = nullptr;
  QAction* tb_DelDetector = nullptr;
  QAction* tb_ModDetector = nullptr;
  QAction* tb_Save = nullptr;
  QAction* tb_HideTree = nullptr;
  QAction* tb_Exit = nullptr;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  enum class Kind { Leader, Vidicon, Detector };
  struct Located {
    Kind kind;
    int index;
  };

  void buildActions();
  void buildTree();
  void setIcon(QTreeWidgetItem* node, int index);
  void AlarmDisplay(int flag);
  void ShowMapNotification(int flag);
  emap::TWatchers* displayedWatchers() const;
  void releaseControls(emap::TWatchers& watchers);
  void clearMap();
  void createLeaderControls(emap::TLeaderMarker& m);
  template <typename Marker>
  void createChannelControls(Marker& m, Kind kind);
  void placeMarkers();
  void updateLeaderButton(emap::TLeaderMarker& m);
  void showMarkerState(Kind kind, int index);
  std::optional<Located> locate(const QObject* control) const;
  void markerPressed(const Located& at, QMouseEvent* e);
  void markerDragged(QWidget* control, const Located& at, QMouseEvent* e);
  int runPicker(TElectronMapSetForm& picker);
  QTreeWidgetItem* firstNodeWithText(const QString& text) const;

  const settings::TNetClientSet* directory_;
  std::filesystem::path mapFolder_;
  std::deque<TAlarmReport> FAlarmQueue;
  std::uint64_t droppedAlarms_ = 0;
  std::unordered_map<const QTreeWidgetItem*, std::unique_ptr<emap::TWatchers>> watchers_;
  bool mapShown_ = false;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TElectronMapForm* gElectronMapForm;
