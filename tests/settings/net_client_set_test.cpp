/*
 * Checks how a directory of channels and groups is packed into fixed-layout records, stored,
 * loaded and shown as a tree. SaveGroups and SaveChannels are static and write to the store; a
 * TNetClientSet takes the lists in when it is constructed or on Reload, so a test has to save
 * first. Loading joins channels to groups by group id and builds Servers in stored group order,
 * with at most 49 channel slots in an entry. FillGroupTree then copies the groups below an
 * existing top-level item and renumbers the copies.
 */
#include "settings/net_client_set.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using platform::kLocalMachine;
using settings::kClientKey;
using settings::TArithmetic;
using settings::TChannelRecord;
using settings::TGroupRecord;
using settings::TNetClientSet;
using settings::TPortSet;

TGroupRecord group(const char* name, std::int32_t id, std::int32_t parentId = 0) {
  TGroupRecord g;
  g.setName(name);
  g.setAddress(std::string("10.0.0.") + std::to_string(id % 250));
  g.setId(id);
  g.setParentId(parentId);
  TPortSet p;
  TArithmetic::SetDefaultPorts(p);
  g.setPorts(p);
  return g;
}

TChannelRecord channel(const std::string& name, std::int32_t groupId, int no, bool enabled = true) {
  TChannelRecord c;
  c.setEnabled(enabled);
  c.setName(name);
  c.setChannelNo(no);
  c.setSmoothness(no % 3);
  c.setServerIndex(-7);  // stale: the load recomputes it for channels of a known group
  c.setGroupId(groupId);
  return c;
}

std::vector<TChannelRecord> channels(int count, std::int32_t groupId, bool enabled = true) {
  std::vector<TChannelRecord> out;
  for (int i = 0; i < count; ++i)
    out.push_back(channel("ch" + std::to_string(i), groupId, i, enabled));
  return out;
}

class NetClientSetTest : public ::testing::Test {
 protected:
  testsupport::ScopedDataRoot root_;
};

TEST(RecordLayoutTest, FieldsSitAtTheirOffsets) {
  TChannelRecord c;
  c.setEnabled(true);
  c.setName("AB");
  c.setChannelNo(5);
  c.setSmoothness(2);
  c.setServerIndex(0x01020304);
  c.setGroupId(65535);
  const auto b = c.bytes();
  EXPECT_EQ(b[0], 1);
  // Byte 1 holds the name's length and the characters start at 2. The channel number at 22 leaves
  // room for 20 bytes of name, the limit the next test relies on.
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], 'A');
  EXPECT_EQ(b[22], 5);
  EXPECT_EQ(b[23], 2);
  EXPECT_EQ(b[24], 0x04);
  EXPECT_EQ(platform::readI32(b, 28), 65535);

  TGroupRecord g;
  g.setName("n");
  g.setAddress("a");
  g.setUserName("u");
  g.setPassword("p");
  TPortSet p;
  p.setPort(TPortSet::TCPVideoServerPortBase, 50000);
  g.setPorts(p);
  g.setParentId(3);
  g.setId(4);
  const auto gb = g.bytes();
  EXPECT_EQ(gb[1], 'n');
  EXPECT_EQ(gb[22], 'a');
  EXPECT_EQ(gb[73], 'u');
  EXPECT_EQ(gb[84], 'p');
  EXPECT_EQ(platform::readI32(gb, 96), 50000);
  EXPECT_EQ(platform::readI32(gb, 188), 3);
  EXPECT_EQ(platform::readI32(gb, 192), 4);
}

TEST(RecordLayoutTest, LongChineseNamesAreCutToWholeCharacters) {
  TChannelRecord c;
  // Two bytes a character: twelve characters are offered, and the 20 bytes of room hold ten.
  c.setName("通道通道通道通道通道通道");  // 24 GBK bytes
  EXPECT_EQ(c.bytes()[1], 20);
  EXPECT_EQ(c.name(), "通道通道通道通道通道");
}

TEST_F(NetClientSetTest, AnEmptyStoreGivesAnEmptyDirectory) {
  const TNetClientSet d;
  EXPECT_TRUE(d.Channels.empty());
  EXPECT_TRUE(d.Groups.empty());
  EXPECT_TRUE(d.Servers.empty());
  EXPECT_EQ(d.ChannelCount, 0);
}

TEST_F(NetClientSetTest, ChannelsWithoutGroupsLoadWithAnEmptyServerTable) {
  ASSERT_EQ(TNetClientSet::SaveChannels(channels(3, 1)), 0);
  const TNetClientSet d;
  EXPECT_EQ(d.Channels.size(), 3u);
  EXPECT_TRUE(d.Groups.empty());
  EXPECT_TRUE(d.Servers.empty());
  EXPECT_EQ(d.ChannelCount, 3);
  EXPECT_EQ(d.Channels[0].serverIndex(), -7) << "no table was built";
}

TEST_F(NetClientSetTest, EmptyListsAreStoredAsOneByteAndLoadAsNothing) {
  ASSERT_EQ(TNetClientSet::SaveChannels(channels(2, 1)), 0);
  ASSERT_EQ(TNetClientSet::SaveGroups(std::vector<TGroupRecord>{}), 0);
  // One byte stands for an empty list: it is shorter than a record, so dividing by the record size
  // gives zero records.
  EXPECT_EQ(TArithmetic::RegDataSize(kLocalMachine, kClientKey, "GroupInfo"), 1);
  TNetClientSet d;
  EXPECT_TRUE(d.Groups.empty());
  EXPECT_EQ(d.Channels.size(), 2u);
  ASSERT_EQ(TNetClientSet::SaveChannels(nullptr, 0), 0);
  EXPECT_EQ(TArithmetic::RegDataSize(kLocalMachine, kClientKey, "ChannelInfo"), 1);
  // The object keeps the two channels it loaded earlier until Reload reads the store again.
  d.Reload();
  EXPECT_TRUE(d.Channels.empty());
  EXPECT_EQ(d.ChannelCount, 0);
}

TEST_F(NetClientSetTest, ServerTableFollowsTheStoredGroupOrder) {
  // B is stored before A, against both the id order and the order in which the channels first name
  // them, so the table order can only have come from the stored list.
  std::vector<TGroupRecord> groups{group("B", 20), group("A", 10)};
  groups[0].setUserName("user");
  groups[0].setPassword("pw");
  std::vector<TChannelRecord> chans{channel("a0", 10, 0), channel("b0", 20, 0, false),
                                    channel("a1", 10, 3), channel("b1", 20, 1)};
  ASSERT_EQ(TNetClientSet::SaveGroups(groups), 0);
  ASSERT_EQ(TNetClientSet::SaveChannels(chans), 0);
  const TNetClientSet d;
  ASSERT_EQ(d.Servers.size(), 2u);
  const auto& b = d.Servers[0];
  EXPECT_TRUE(b.Valid);
  EXPECT_EQ(b.Name, "B");
  EXPECT_EQ(b.Address, "10.0.0.20");
  EXPECT_EQ(b.UserName, "user");
  EXPECT_EQ(b.Password, "pw") << "the sealed password reads back plain";
  EXPECT_EQ(b.Ports.port(TPortSet::UDPMessageServerPort), 57000);
  // The server's count takes in the disabled b0, whereas the directory's ChannelCount at the end
  // counts enabled channels only: 3 of 4.
  ASSERT_EQ(b.ChannelCount, 2);
  EXPECT_EQ(b.Channels[0].name(), "b0");
  EXPECT_FALSE(b.Channels[0].enabled());
  EXPECT_EQ(b.Channels[1].name(), "b1");
  EXPECT_EQ(b.Channels[1].serverIndex(), 0);
  const auto& a = d.Servers[1];
  ASSERT_EQ(a.ChannelCount, 2);
  EXPECT_EQ(a.Channels[1].channelNo(), 3);
  EXPECT_EQ(a.Channels[1].smoothness(), 0);
  EXPECT_EQ(a.Channels[1].serverIndex(), 1);
  // The channel records themselves learn their server index; the group lists keep stored order.
  EXPECT_EQ(d.Channels[0].serverIndex(), 1);
  EXPECT_EQ(d.Channels[1].serverIndex(), 0);
  ASSERT_EQ(d.Groups[1].ChannelList.size(), 2u);
  EXPECT_EQ(d.Groups[1].ChannelList[0].name(), "a0");
  EXPECT_EQ(d.Groups[1].ChannelList[1].name(), "a1");
  EXPECT_EQ(d.ChannelCount, 3);
}

TEST_F(NetClientSetTest, SixtyEnabledChannelsCountAsFortyNine) {
  TNetClientSet::SaveChannels(channels(60, 1));
  const TNetClientSet d;
  EXPECT_EQ(d.ChannelCount, 49);
}

TEST_F(NetClientSetTest, AGroupOfSixtyChannelsGetsFortyNineSlots) {
  TNetClientSet::SaveGroups(std::vector<TGroupRecord>{group("G", 1)});
  TNetClientSet::SaveChannels(channels(60, 1));
  const TNetClientSet d;
  ASSERT_EQ(d.Servers.size(), 1u);
  EXPECT_EQ(d.Servers[0].ChannelCount, 49);
  // Slot 48 is the last of the 49. Channel 59 gets no slot, yet its record still learns server
  // index 0.
  EXPECT_EQ(d.Servers[0].Channels[48].name(), "ch48");
  EXPECT_EQ(d.Groups[0].ChannelList.size(), 60u) << "the extra channels stay in the list";
  EXPECT_EQ(d.Channels[59].serverIndex(), 0);
}

TEST_F(NetClientSetTest, AChannelOfNoKnownGroupIsInNoEntry) {
  TNetClientSet::SaveGroups(std::vector<TGroupRecord>{group("G", 1)});
  TNetClientSet::SaveChannels(
      std::vector<TChannelRecord>{channel("lost", 99, 0), channel("ok", 1, 0)});
  const TNetClientSet d;
  ASSERT_EQ(d.Servers.size(), 1u);
  EXPECT_EQ(d.Servers[0].ChannelCount, 1);
  EXPECT_EQ(d.Servers[0].Channels[0].name(), "ok");
  EXPECT_EQ(d.Channels[0].serverIndex(), -7) << "keeps its stored server index";
}

TEST_F(NetClientSetTest, ListsThatAreNotWholeRecordsDoNotLoad) {
  // RegDataSize / 32 drops the remainder, and a read of fewer bytes than are stored is refused:
  // the directory stays empty.
  std::vector<std::uint8_t> bytes = settings::packChannels(channels(2, 1));
  // Two records are 64 bytes. With one byte more, 65 / 32 still gives 2, and asking for 64 of the
  // 65 stored bytes fails.
  bytes.push_back(0);
  TNetClientSet::SaveChannels(bytes.data(), static_cast<int>(bytes.size()));
  TNetClientSet d;
  EXPECT_TRUE(d.Channels.empty());
  // The channels are now good and only the group list is broken, by bytes that do not fill a
  // second record. Channels stays empty too, so an unreadable group list keeps the channels out as
  // well.
  TNetClientSet::SaveChannels(channels(2, 1));
  auto g = settings::packGroups({group("G", 1)});
  g.resize(250);
  TNetClientSet::SaveGroups(g.data(), static_cast<int>(g.size()));
  d.Reload();
  EXPECT_TRUE(d.Channels.empty());
  EXPECT_TRUE(d.Groups.empty());
}

TEST_F(NetClientSetTest, LoadClearsTheInMemoryWords) {
  auto bytes = settings::packGroups({group("G", 1)});
  // These two words have meaning only in memory, so whatever was stored in them has to read as
  // zero after a load.
  platform::writeU32(bytes, 184, 0xDEADBEEF);
  platform::writeU32(bytes, 196, 0xDEADBEEF);
  TNetClientSet::SaveGroups(bytes.data(), static_cast<int>(bytes.size()));
  TNetClientSet::SaveChannels(channels(1, 1));
  const TNetClientSet d;
  ASSERT_EQ(d.Groups.size(), 1u);
  EXPECT_EQ(platform::readU32(d.Groups[0].bytes(), 184), 0u);
  EXPECT_EQ(platform::readU32(d.Groups[0].bytes(), 196), 0u);
}

TEST_F(NetClientSetTest, SelectServerTakesThatServersCount) {
  TNetClientSet::SaveGroups(std::vector<TGroupRecord>{group("A", 1), group("B", 2)});
  // Five enabled channels in A and three disabled ones in B keep the two ways of counting apart:
  // the directory starts with the 5 enabled, and selecting B gives its 3.
  auto chans = channels(5, 1);
  for (auto& c : channels(3, 2, false)) chans.push_back(c);
  TNetClientSet::SaveChannels(chans);
  TNetClientSet d;
  EXPECT_EQ(d.ChannelCount, 5);
  d.SelectServer(1);
  EXPECT_EQ(d.ChannelCount, 3) << "the server's count, enabled or not";
  // There are two servers, so 7 is out of range and leaves the count as it was.
  d.SelectServer(7);
  EXPECT_EQ(d.ChannelCount, 3);
}

// Group tree: A(1) with sub-group A1(5) and A1's child A11(6); B(9) at top level.
class GroupTreeTest : public NetClientSetTest {
 protected:
  void SetUp() override {
    // A1 is stored ahead of its parent A, so nesting cannot depend on parents coming first.
    TNetClientSet::SaveGroups(std::vector<TGroupRecord>{group("A1", 5, 1), group("A", 1),
                                                        group("B", 9), group("A11", 6, 5)});
    TNetClientSet::SaveChannels(std::vector<TChannelRecord>{
        channel("a", 1, 0), channel("b", 9, 0), channel("a1x", 5, 0), channel("a1y", 5, 1)});
    // dir_ was constructed before SetUp ran, when nothing was saved, so it has to load again.
    dir_.Reload();
    // FillGroupTree hangs the groups under an item that is already there. The tree takes ownership
    // of the new item.
    tree_.addTopLevelItem(new QTreeWidgetItem(QStringList{"连接组"}));
  }
  QTreeWidgetItem* root() { return tree_.topLevelItem(0); }
  TNetClientSet dir_;
  QTreeWidget tree_;
};

TEST_F(GroupTreeTest, GroupsNestUnderTheirParentsAndAreRenumberedInTreeOrder) {
  dir_.FillGroupTree(&tree_, false);
  ASSERT_EQ(root()->childCount(), 2);
  QTreeWidgetItem* a = root()->child(0);
  QTreeWidgetItem* b = root()->child(1);
  EXPECT_EQ(a->text(0), "A");
  EXPECT_EQ(b->text(0), "B");
  ASSERT_EQ(a->childCount(), 1);
  QTreeWidgetItem* a1 = a->child(0);
  EXPECT_EQ(a1->text(0), "A1");
  ASSERT_EQ(a1->childCount(), 1);
  QTreeWidgetItem* a11 = a1->child(0);
  EXPECT_FALSE(TNetClientSet::groupOf(root()).has_value());

  // Ids are given out depth first, each group before its sub-groups: A 1, A1 2, A11 3, B 4, in
  // place of 1, 5, 6 and 9. Parent ids and the channels' group ids change to match, so the copies
  // still refer to each other.
  const auto ga = TNetClientSet::groupOf(a);
  const auto ga1 = TNetClientSet::groupOf(a1);
  const auto ga11 = TNetClientSet::groupOf(a11);
  const auto gb = TNetClientSet::groupOf(b);
  ASSERT_TRUE(ga && ga1 && ga11 && gb);
  EXPECT_EQ(ga->id(), 1);
  EXPECT_EQ(ga->parentId(), 0);
  EXPECT_EQ(ga1->id(), 2);
  EXPECT_EQ(ga1->parentId(), 1);
  EXPECT_EQ(ga11->id(), 3);
  EXPECT_EQ(ga11->parentId(), 2);
  EXPECT_EQ(gb->id(), 4);
  EXPECT_EQ(gb->parentId(), 0);
  ASSERT_EQ(ga1->ChannelList.size(), 2u);
  EXPECT_EQ(ga1->ChannelList[1].name(), "a1y");
  EXPECT_EQ(ga1->ChannelList[0].groupId(), 2);
  EXPECT_EQ(gb->ChannelList[0].groupId(), 4);
  EXPECT_EQ(gb->address(), "10.0.0.9");
  // The directory itself is untouched: the tree holds copies.
  EXPECT_EQ(dir_.Groups[0].id(), 5);
}

TEST_F(GroupTreeTest, ChannelLeavesComeBeforeSubGroups) {
  dir_.FillGroupTree(&tree_, true);
  QTreeWidgetItem* a = root()->child(0);
  ASSERT_EQ(a->childCount(), 2);
  EXPECT_EQ(a->child(0)->text(0), "a");
  EXPECT_FALSE(TNetClientSet::groupOf(a->child(0)).has_value());
  QTreeWidgetItem* a1 = a->child(1);
  ASSERT_EQ(a1->childCount(), 3);
  EXPECT_EQ(a1->child(0)->text(0), "a1x");
  EXPECT_EQ(a1->child(1)->text(0), "a1y");
  EXPECT_EQ(a1->child(2)->text(0), "A11");
  // Channel leaves do not take identifiers.
  EXPECT_EQ(TNetClientSet::groupOf(a1->child(2))->id(), 3);
}

TEST_F(NetClientSetTest, LoopingParentIdsShowEachGroupOnce) {
  // X(1) top level; Y(2) under X; Z(1, a duplicate Id) under Y, so Z's children would be Y again.
  TNetClientSet::SaveGroups(std::vector<TGroupRecord>{group("X", 1), group("Y", 2, 1),
                                                      group("Z", 1, 2), group("Self", 7, 7)});
  TNetClientSet d;
  QTreeWidget tree;
  tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"root"}));
  // Filling starts from parent 0 and finds X, whose id 1 leads to Y, whose id 2 leads to Z. Z
  // shares id 1, so its children would be Y again; Y is already placed and is not added twice,
  // which ends the walk. Self is its own parent and cannot be reached from 0.
  d.FillGroupTree(&tree, true);
  int nodes = 0;
  for (QTreeWidgetItemIterator it(&tree); *it; ++it) ++nodes;
  EXPECT_EQ(nodes, 4) << "root, X, Y, Z; the self-parented group is never reached";
}

TEST_F(NetClientSetTest, WithoutARootNodeTheTreeStaysEmpty) {
  TNetClientSet::SaveGroups(std::vector<TGroupRecord>{group("X", 1)});
  TNetClientSet d;
  QTreeWidget tree;
  // With no top-level item to hang groups under, the call adds nothing rather than making a root
  // of its own.
  d.FillGroupTree(&tree, false);
  EXPECT_EQ(tree.topLevelItemCount(), 0);
}

}  // namespace
