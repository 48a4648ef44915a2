/*
 * Gives announced cameras a channel and a camera record that share one group and channel number.
 * Both lists are edited as copies and saved, cameras first, before the directory reloads. Run it
 * once after each merged announcement, since channels added by an earlier run are not removed
 * here.
 */
#include "host/announced_cameras.h"

#include <algorithm>

#include "host/announcement.h"

bool AttachAnnouncedCameras(const std::vector<TAnnouncedCamera>& cameras,
                            settings::TNetClientSet& directory) {
  using settings::TCameraRecord;
  using settings::TChannelRecord;
  std::vector<TCameraRecord> records = settings::TCameraSet::Load().Records;
  const auto stale = std::remove_if(records.begin(), records.end(), [](const TCameraRecord& r) {
    return r.groupId() == kAnnouncedGroupId;
  });
  const bool dropped = stale != records.end();
  records.erase(stale, records.end());
  if (cameras.empty() && !dropped) return true;

  // The announced channels come first in the stored list; the cameras follow them.
  std::vector<TChannelRecord> channels = directory.Channels;
  auto after = channels.begin();
  int next = 0;
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    if (it->groupId() != kAnnouncedGroupId) continue;
    // One past the highest number in the group, not the count: channels 0, 1 and 4 give 5.
    next = std::max(next, it->channelNo() + 1);
    after = it + 1;
  }
  for (const TAnnouncedCamera& camera : cameras) {
    if (next >= static_cast<int>(kMaxAnnouncedChannels)) break;
    TChannelRecord c;
    c.setEnabled(true);
    c.setName(camera.NameUtf8);
    c.setChannelNo(next);
    c.setSmoothness(0);
    c.setServerIndex(0);
    c.setGroupId(kAnnouncedGroupId);
    // The insertion invalidates the old iterator; stepping past the returned one keeps the cameras
    // in their given order.
    after = channels.insert(after, c) + 1;
    TCameraRecord r;
    r.setGroupId(kAnnouncedGroupId);
    r.setChannelNo(next);
    r.setAddress(camera.Url);
    records.push_back(r);
    ++next;
  }
  bool ok = settings::TCameraSet::Save(records) == 0;
  // ok is tested last so that the channels are saved even when the camera list was refused.
  if (!cameras.empty()) ok = settings::TNetClientSet::SaveChannels(channels) == 0 && ok;
  directory.Reload();
  return ok;
}
