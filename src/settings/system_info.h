#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/arithmetic.h"

// U_SystemInfo: the runtime facts many subsystems share.
namespace settings {

class TNetClientSet;

class TSystemInfo {
 public:
  // The form's video grid area; the preview grid replaces VideoArea (full screen) and puts
  // these values back.
  static constexpr TRect kDefaultVideoArea{13, 12, 770, 571};

  // Sets DataPath and VideoArea, Recalculate, CollectLocalAddresses, LocalIP. The directory is
  // read again by every Recalculate and must outlive this object.
  explicit TSystemInfo(const TNetClientSet& directory);

  std::int32_t ChannelCount = 0;
  // A drive-letter path; the file layer maps it (platform/drives.h).
  std::string DataPath = "C:\\Kestrova\\";
  TRect VideoArea = kDefaultVideoArea;
  // Every cell of the layout chosen for ChannelCount panels (9 for 7 channels); empty for 0.
  std::vector<TRect> PanelRects;
  std::string LocalIP;                // the first of LocalIPs, empty if there is none
  std::vector<std::string> LocalIPs;  // IPv4, in the order the host-name lookup returns them
  std::string HostName;

  // ChannelCount from the directory again, then PanelRects for it inside VideoArea.
  void Recalculate();
  // HostName, and LocalIPs from resolving it (empty when it does not resolve).
  void CollectLocalAddresses();

  // The computer's host name, at most 254 characters.
  static std::string QueryHostName();

 private:
  const TNetClientSet& directory_;
};

}  // namespace settings
