#pragma once

#include <filesystem>
#include <string>

// The demo's site plan: a ground floor drawn here, for the map of one channel node, with a
// camera on that channel and a detector on its first alarm input, so the demo's motion alarm
// has a map to pop up.
namespace emap {

struct DemoSitePlan {
  std::string nodeText;       // the channel node the map belongs to
  std::string serverAddress;  // where its alarms come from
  int channelNo = 0;          // from 0
};

// Writes the picture and the marker file into the map folder when they are missing (an
// operator's own map of that node is left alone). False when they cannot be written.
bool ensureDemoSitePlan(const std::filesystem::path& mapFolder, const DemoSitePlan& plan);

}  // namespace emap
