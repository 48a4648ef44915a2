#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/records.h"

// What the operator saved for a channel (its alarm reactions, capture settings, colours) kept
// under the channel itself rather than under the panel that showed it, so that a directory
// change or a restart that puts the channel on another panel, or leaves it out for a while,
// gives it back its own settings. The per-panel arrays ("ALARM", "CAPTURE", "Preview") stay as
// they are stored; beside them each saved record is also kept under
// "SOFTWARE\VORLX\Kept\<kind>", one value per channel.
namespace settings {

inline constexpr std::string_view kKeptKey = "SOFTWARE\\VORLX\\Kept";

// The channel a panel shows, as a key ("" for a panel in use by no channel). Installed by the
// host's start-up and removed at shut-down; UI thread only.
using PanelChannelKey = std::function<std::string(int panel)>;
void SetPanelChannelKey(PanelChannelKey key);
std::string ChannelKeyOfPanel(int panel);

// A channel's key: its server's name and address as stored (GBK) and its number there.
std::string ChannelKey(std::string_view serverNameGbk, std::string_view addressGbk, int channelNo);

// After panels 0..count-1 of an array of `recordSize`-byte records were saved: keeps each
// panel's record under its channel. Returns -1 when the store refused a write, else 0.
int KeepPanelRecords(std::string_view kind, platform::ConstBytes records, int recordSize,
                     int count);

// Stores panels 0..count-1 of `records` as the per-panel array value `value` under `key`, then
// keeps them per channel (KeepPanelRecords with `value` as the kind). 0, or -1 on failure.
int SavePanelRecords(std::string_view key, std::string_view value, platform::ConstBytes records,
                     int recordSize, int count);

// Over records that were just reset: each panel whose channel has a kept record of the right
// size gets it back. Returns how many panels did.
int RecallPanelRecords(std::string_view kind, platform::Bytes records, int recordSize, int count);

}  // namespace settings
