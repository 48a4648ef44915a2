#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include "settings/arithmetic.h"
#include "settings/net_client_set.h"

// The web host's answer to "GI": twelve 5-character port fields, the server name, "/", its
// address, "|", then each channel name followed by ";". Texts stay GBK as they arrived, so the
// records get the very bytes the web host sent.
struct TAnnouncement {
  settings::TPortSet Ports;
  std::string ServerNameGbk;
  std::string AddressGbk;
  std::vector<std::string> ChannelNamesGbk;
  friend bool operator==(const TAnnouncement&, const TAnnouncement&) = default;
};

// Announcements shorter than this are not taken.
inline constexpr int kMinAnnouncementLength = 55;
// Names beyond this many are dropped: a channel record numbers its channel in one byte.
inline constexpr std::size_t kMaxAnnouncedChannels = 255;
// The announced server's group identifier.
inline constexpr int kAnnouncedGroupId = 65535;

// Nothing when the text is shorter than kMinAnnouncementLength. Keeps the first
// kMaxAnnouncedChannels channel names.
std::optional<TAnnouncement> ParseAnnouncement(const QByteArray& text);

// Puts the announced server first in the stored directory, as a new group or over the stored
// group of the same name (which keeps its name and its other fields but takes the announced
// address and ports, loses its user name and password, and whose channels are replaced), then
// reloads the directory. Returns false when the store refused a write.
bool MergeAnnouncement(const TAnnouncement& announcement, settings::TNetClientSet& directory);
