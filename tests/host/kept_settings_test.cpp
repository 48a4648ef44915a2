// What the operator saves in a window survives a directory change and a restart, per channel;
// what the web host announces is replaced at each start; --fresh forgets everything.
#include <gtest/gtest.h>

#include <algorithm>

#include "alarm/alarm_set.h"
#include "host/fresh_start.h"
#include "host/kestrova_form.h"
#include "platform/messages.h"
#include "settings/net_client_set.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "storage/capture_set.h"
#include "tests/support/form_over_sim.h"
#include "view/preview_set.h"

namespace {

using testsupport::waitUntil;

class KeptSettings : public testsupport::FormOverSim {
 protected:
  // Saves, as the windows do, alarm reactions, capture settings and colours for one panel.
  static void saveFor(int panel, std::int32_t packageLength, std::int32_t brightness) {
    gAlarmSet->Records[static_cast<std::size_t>(panel)].setMotionSound(true);
    gAlarmSet->Records[static_cast<std::size_t>(panel)].setRecord(true);
    ASSERT_EQ(gAlarmSet->Save(), 0);
    TCaptureSetRecord capture = gCaptureSet->Record(panel);
    capture.setPackageLength(packageLength);
    gCaptureSet->SetRecord(panel, capture);
    ASSERT_EQ(gCaptureSet->Save(), 0);
    TColorValues colours = gPreviewSet->Colors(panel);
    colours.Brightness = brightness;
    gPreviewSet->SetColors(panel, colours);
    ASSERT_EQ(gPreviewSet->Save(), 0);
  }
  static bool hasSaved(int panel, std::int32_t packageLength, std::int32_t brightness) {
    return gAlarmSet->Record(panel).motionSound() && gAlarmSet->Record(panel).record() &&
           gCaptureSet->Record(panel).packageLength() == packageLength &&
           gPreviewSet->Colors(panel).Brightness == brightness;
  }
  static bool hasDefaults(int panel) {
    TCaptureSetRecord defaults;
    TCaptureSet::LoadDefaults(defaults);
    return !gAlarmSet->Record(panel).motionSound() && !gAlarmSet->Record(panel).record() &&
           gCaptureSet->Record(panel).packageLength() == defaults.packageLength() &&
           gPreviewSet->Colors(panel) == TColorValues{};
  }
  // Stores the directory as the connection settings dialog does (identifiers renumbered from
  // 1 in tree order), with `disabled` channels of the announced server unticked and, when
  // asked, a server of the operator's own; then the full reload that follows OK.
  void storeDirectory(std::vector<int> disabled, bool addServer) {
    std::vector<settings::TGroupRecord> groups;
    std::vector<settings::TChannelRecord> channels;
    settings::TGroupRecord announced(gNetClientSet->Groups.front().bytes());
    const std::int32_t announcedId = announced.id();
    announced.setId(1);
    groups.push_back(announced);
    for (const auto& c : gNetClientSet->Channels) {
      if (c.groupId() != announcedId) continue;
      settings::TChannelRecord copy = c;
      copy.setGroupId(1);
      copy.setEnabled(std::find(disabled.begin(), disabled.end(), c.channelNo()) == disabled.end());
      channels.push_back(copy);
    }
    if (addServer) {
      settings::TGroupRecord added;
      added.setName("Added");
      added.setAddress("127.0.0.2");
      added.setId(2);
      groups.push_back(added);
      settings::TChannelRecord c;
      c.setEnabled(true);
      c.setChannelNo(0);
      c.setGroupId(2);
      channels.push_back(c);
    }
    ASSERT_EQ(settings::TNetClientSet::SaveGroups(groups), 0);
    ASSERT_EQ(settings::TNetClientSet::SaveChannels(channels), 0);
    platform::sendMessage(form_.get(), platform::kUserMessage + 13, 0, 0);
  }
  void restart(int channels) {
    form_.reset();
    form_ = std::make_unique<TKestrovaIE_ZK>(dvr_->webUrl());
    form_->show();
    ASSERT_TRUE(waitUntil([&] {
      return gSystemInfo->ChannelCount == channels && gNetClientSet->Groups.size() >= 1 &&
             gNetClientSet->Groups.front().id() == 65535;
    }));
  }
  static std::vector<std::string> groupNames() {
    std::vector<std::string> names;
    for (const auto& g : gNetClientSet->Groups) names.push_back(g.name());
    return names;
  }
};

TEST_F(KeptSettings, ASecondStartShowsWhatTheFirstSavedAndFreshForgetsIt) {
  storeDirectory({}, true);
  ASSERT_EQ(gSystemInfo->ChannelCount, kChannels + 1);
  saveFor(1, 17, 3);
  saveFor(kChannels, 23, 5);  // the added server's channel

  restart(kChannels + 1);
  EXPECT_EQ(groupNames(), (std::vector<std::string>{"模拟DVR", "Added"}))
      << "the announced server replaces only its own entry";
  EXPECT_TRUE(hasSaved(1, 17, 3));
  EXPECT_TRUE(hasSaved(kChannels, 23, 5));
  EXPECT_TRUE(hasDefaults(0));
  EXPECT_EQ(gSystemInfo->ChannelCount, kChannels + 1);

  SetFreshStart(true);
  restart(kChannels);
  SetFreshStart(false);
  EXPECT_EQ(groupNames().size(), 1u);
  for (int panel : {0, 1, kChannels}) EXPECT_TRUE(hasDefaults(panel)) << panel;
}

TEST_F(KeptSettings, ADirectoryChangeKeepsAChannelsSettingsOnThePanelThatNowShowsIt) {
  saveFor(1, 17, 3);  // the server's channel 2
  saveFor(3, 29, 7);  // its channel 4
  // Channel 1 unticked: channel 2 moves to panel 0, channel 4 to panel 2.
  storeDirectory({0}, false);
  ASSERT_TRUE(waitUntil([] { return gSystemInfo->ChannelCount == kChannels - 1; }));
  EXPECT_TRUE(hasSaved(0, 17, 3));
  EXPECT_TRUE(hasDefaults(1)) << "channel 3 has nothing saved";
  EXPECT_TRUE(hasSaved(2, 29, 7));
  // A full reload stores the result, so the stored per-panel arrays agree.
  TAlarmSet stored;
  EXPECT_TRUE(stored.Record(0).motionSound());
  EXPECT_FALSE(stored.Record(1).motionSound());
  // Ticked again, channel 1 has its defaults and the others go back to their panels.
  storeDirectory({}, false);
  ASSERT_TRUE(waitUntil([] { return gSystemInfo->ChannelCount == kChannels; }));
  EXPECT_TRUE(hasDefaults(0));
  EXPECT_TRUE(hasSaved(1, 17, 3));
  EXPECT_TRUE(hasSaved(3, 29, 7));
}

}  // namespace
