/*
 * Checks what the info object computes from the stored channels and the machine itself, and how
 * the stored options record falls back to defaults. Channels are saved to the store, a directory
 * reads them when built or reloaded, and the info object works from that directory. A test
 * therefore saves first and builds or refreshes the readers afterwards.
 */
#include "settings/system_info.h"

#include <gtest/gtest.h>

#include "settings/net_client_set.h"
#include "settings/system_other_set.h"
#include "tests/support/test_support.h"

namespace {

using platform::kLocalMachine;
using settings::TChannelRecord;
using settings::TNetClientSet;
using settings::TOtherSetRecord;
using settings::TRect;
using settings::TSystemInfo;
using settings::TSystemOtherSet;

class SystemInfoTest : public ::testing::Test {
 protected:
  void storeEnabledChannels(int n) {
    std::vector<TChannelRecord> chans(static_cast<std::size_t>(n));
    for (auto& c : chans) c.setEnabled(true);
    TNetClientSet::SaveChannels(chans);
  }
  // googletest builds a new fixture for each TEST_F, so channels saved by one test do not reach
  // the next.
  testsupport::ScopedDataRoot root_;
};

TEST_F(SystemInfoTest, AnEmptyDirectoryHasNoPanels) {
  const TNetClientSet dir;
  const TSystemInfo info(dir);
  EXPECT_EQ(info.ChannelCount, 0);
  EXPECT_TRUE(info.PanelRects.empty());
  EXPECT_EQ(info.DataPath, "C:\\Kestrova\\");
  EXPECT_EQ(info.VideoArea, (TRect{13, 12, 770, 571}));
}

TEST_F(SystemInfoTest, PanelRectsHoldEveryCellOfTheLayout) {
  struct Case {
    int channels;
    std::size_t cells;
  };
  // The layout may have more cells than there are channels: 7 channels get 9 rectangles and 12 get
  // 13, so the size of PanelRects is not a channel count.
  for (const Case c : {Case{1, 1}, Case{7, 9}, Case{11, 11}, Case{12, 13}, Case{49, 49}}) {
    storeEnabledChannels(c.channels);
    const TNetClientSet dir;
    const TSystemInfo info(dir);
    EXPECT_EQ(info.ChannelCount, c.channels);
    ASSERT_EQ(info.PanelRects.size(), c.cells) << c.channels;
    std::vector<TRect> expected(c.cells);
    settings::TArithmetic::GetSplitRects(info.VideoArea, static_cast<int>(c.cells), expected);
    EXPECT_EQ(info.PanelRects, expected) << c.channels;
  }
}

TEST_F(SystemInfoTest, RecalculateFollowsTheDirectory) {
  TNetClientSet dir;
  TSystemInfo info(dir);
  storeEnabledChannels(4);
  // The order matters: dir was built before the save and holds no channels until Reload, and
  // Recalculate counts what dir holds.
  dir.Reload();
  info.Recalculate();
  EXPECT_EQ(info.ChannelCount, 4);
  EXPECT_EQ(info.PanelRects.size(), 4u);
  EXPECT_EQ(info.PanelRects[0], (TRect{13, 12, 390, 290}));
}

TEST_F(SystemInfoTest, LocalAddressesAreDottedIPv4AndLocalIPIsTheFirst) {
  const TNetClientSet dir;
  const TSystemInfo info(dir);
  EXPECT_FALSE(info.HostName.empty());
  for (const auto& ip : info.LocalIPs) EXPECT_TRUE(settings::TArithmetic::IsIPAddress(ip)) << ip;
  // With no local address, LocalIP is the empty string and the loop above checks nothing.
  EXPECT_EQ(info.LocalIP, info.LocalIPs.empty() ? std::string() : info.LocalIPs.front());
}

TEST_F(SystemInfoTest, OtherSetDefaultsThenStoredValue) {
  {
    const TSystemOtherSet other;
    EXPECT_FALSE(other.Data.actAsSubControl());
    EXPECT_TRUE(other.Data.showLoginAtStart());
    EXPECT_EQ(other.Data.networkServerAddress(), "127.0.0.1");
    // The default name is the host name cut to 20 characters.
    EXPECT_EQ(other.Data.localName(), TSystemInfo::QueryHostName().substr(0, 20));
    EXPECT_EQ(platform::readU8(other.Data.bytes(), 0), 0);
  }
  TOtherSetRecord r;
  TSystemOtherSet::SetDefaults(r);
  platform::writeU8(r.bytes(), TOtherSetRecord::kActAsSubControl, 1);
  platform::writeShortString(r.bytes(), 2, 20, "admin-pw");  // kept whole, sealed at rest
  ASSERT_EQ(TSystemOtherSet::Save(r), 0);
  const TSystemOtherSet other;
  EXPECT_TRUE(other.Data.actAsSubControl());
  EXPECT_EQ(platform::readShortString(other.Data.bytes(), 2, 20), "admin-pw");
}

}  // namespace
