/*
 * Puts the preview, capture and alarm records back to their defaults, lays the saved per-channel
 * values over the panels in use and, on request, saves and reloads each set. The sets are reached
 * through global pointers, and one that is null is skipped. CurrentPanelChannelKey names a panel's
 * channel from the client's slot and the directory entry that slot points to.
 */
#include "host/channel_settings_reset.h"

#include <cstdint>

#include "alarm/alarm_set.h"
#include "net/net_client.h"
#include "settings/kept_channel_settings.h"
#include "settings/net_client_set.h"
#include "settings/settings_globals.h"
#include "storage/capture_set.h"
#include "view/preview_set.h"

namespace {

template <typename Records>
platform::Bytes bytesOf(Records& records) {
  // sizeof counts the elements only when the container holds them in place, as std::array does;
  // for a std::vector it would measure the vector object alone.
  return platform::Bytes(reinterpret_cast<std::uint8_t*>(records.data()), sizeof(records));
}

int panelsInUse() {
  return gNetClient != nullptr ? gNetClient->ChannelCount() : 0;
}

}  // namespace

std::string CurrentPanelChannelKey(int panel) {
  if (gNetClient == nullptr || gNetClientSet == nullptr || panel < 0 || panel >= panelsInUse()) {
    return {};
  }
  const settings::TChannelRecord slot = gNetClient->Slot(panel);
  const int server = slot.serverIndex();
  // A slot whose server index lies outside the directory gets the empty key, like a panel out of
  // use.
  if (server < 0 || static_cast<std::size_t>(server) >= gNetClientSet->Servers.size()) return {};
  const settings::TServerEntry& entry = gNetClientSet->Servers[static_cast<std::size_t>(server)];
  return settings::ChannelKey(entry.Name, entry.Address, slot.channelNo());
}

namespace {

// The preview and alarm sets: a public array of records with defaults, loading and saving.
template <typename Set, typename Record>
void resetSet(Set* set, int panels, bool store) {
  if (set == nullptr) return;
  set->SetDefaults();
  // Recalling comes after SetDefaults, which would wipe the recalled values, and before Save, so
  // that the store gets them too.
  settings::RecallPanelRecords(Set::kValue, bytesOf(set->Records), Record::kSize, panels);
  if (store) {
    set->Save();
    set->Load();
  }
}

}  // namespace

void ResetChannelSettings(bool store) {
  const int panels = panelsInUse();
  resetSet<TPreviewSet, TPreviewRecord>(gPreviewSet, panels, store);
  // The capture set is read by the recorder's threads: its records are copies.
  if (gCaptureSet != nullptr) {
    gCaptureSet->SetDefaults();
    auto records = gCaptureSet->Records();
    if (settings::RecallPanelRecords(TCaptureSet::kValue, bytesOf(records),
                                     TCaptureSetRecord::kSize, panels) > 0) {
      for (int i = 0; i < panels; ++i) {
        gCaptureSet->SetRecord(i, records[static_cast<std::size_t>(i)]);
      }
    }
    if (store) {
      gCaptureSet->Save();
      gCaptureSet->Load();
    }
  }
  resetSet<TAlarmSet, TAlarmRecord>(gAlarmSet, panels, store);
}
