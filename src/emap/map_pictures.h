#pragma once

#include <QIcon>
#include <QPixmap>

// Every picture of the electronic map, drawn here: the marker states, the beacon and tree
// icons and the tool bar's icons.
namespace emap {

// Marker states: 0 normal, 1 selected, 2 in alarm, 3 in alarm and selected.
inline constexpr int markerState(bool alarm, bool selected) {
  return (alarm ? 2 : 0) + (selected ? 1 : 0);
}
inline constexpr int kVidiconIconSize = 32;
inline constexpr int kDetectorIconSize = 16;

QPixmap vidiconPicture(int state);
QPixmap detectorPicture(int state);
QPixmap leaderPicture();
// 0: the node has no picture, 1: it has one.
QIcon treeIcon(int index);

enum class MapTool {
  LoadMap,
  DelMap,
  AddLeader,
  DelLeader,
  ModLeader,
  AddVidicon,
  DelVidicon,
  ModVidicon,
  AddDetector,
  DelDetector,
  ModDetector,
  Save,
  HideTree,
  Exit,
};
QIcon toolIcon(MapTool tool);

}  // namespace emap
