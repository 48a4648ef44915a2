#pragma once

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <string>
#include <vector>

#include "emap/map_file.h"

// The markers of one map in memory: the stored records plus the alarm state, which is never
// stored, and the controls that show each marker while its map is displayed (null otherwise).
namespace emap {

struct TLeaderMarker {
  TMapLeader Record;
  QPointer<QToolButton> Button;
};

struct TVidiconMarker {
  TMapVidicon Record;
  bool AlarmState = false;
  QPointer<QLabel> Icon;
  QPointer<QLabel> Caption;
};

struct TDetectorMarker {
  TMapDetector Record;
  bool AlarmState = false;
  QPointer<QLabel> Icon;
  QPointer<QLabel> Caption;
};

struct TWatchers {
  // The node's text, UTF-8: the map's name and the stem of its files.
  std::string MapName;
  std::vector<TLeaderMarker> Leaders;
  std::vector<TVidiconMarker> Vidicons;
  std::vector<TDetectorMarker> Detectors;

  int LeaderCount() const { return static_cast<int>(Leaders.size()); }
  int VidiconCount() const { return static_cast<int>(Vidicons.size()); }
  int DetectorCount() const { return static_cast<int>(Detectors.size()); }

  // The records as stored (alarm states are written 0).
  TMapFileContent Content() const {
    TMapFileContent c;
    for (const auto& m : Leaders) c.Leaders.push_back(m.Record);
    for (const auto& m : Vidicons) c.Vidicons.push_back(m.Record);
    for (const auto& m : Detectors) c.Detectors.push_back(m.Record);
    return c;
  }
};

}  // namespace emap
