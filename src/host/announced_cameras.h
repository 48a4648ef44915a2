#pragma once

#include <string>
#include <vector>

#include "settings/net_client_set.h"

// Cameras that join the announced server's group after each announcement (the demo's RTSP
// camera beside its simulated DVR): each becomes an enabled channel after the announced ones,
// with its record in the camera list. The announcement replaces that group's channels, so camera
// records an earlier run left on it are dropped first; nothing is written when there is nothing
// to add or drop.
struct TAnnouncedCamera {
  std::string NameUtf8;
  std::string Url;  // rtsp://host:port/path, no account
};

// Returns false when the store refused a write; the directory is reloaded after a write.
bool AttachAnnouncedCameras(const std::vector<TAnnouncedCamera>& cameras,
                            settings::TNetClientSet& directory);
