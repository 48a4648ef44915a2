/*
 * Checks how an announcement's bytes become ports, a server name, an address and channel names,
 * and how that result is merged into a directory. The parsing tests look at the parsed value
 * directly, where text is still GBK. The merge tests mostly store groups and channels first,
 * reload them into a TNetClientSet, merge, and then compare its lists, where names read as UTF-8.
 * The order of those lists matters, because the announced server and its channels must come first.
 */
#include "host/announcement.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "settings/net_client_set.h"
#include "tests/support/test_support.h"

namespace {

using settings::TChannelRecord;
using settings::TGroupRecord;
using settings::TNetClientSet;
using settings::TPortSet;

// The size is passed explicitly and the bytes are copied, so the result outlives the local string.
QByteArray gbk(const char* utf8) {
  const std::string g = platform::utf8ToGbk(utf8);
  return QByteArray(g.data(), static_cast<qsizetype>(g.size()));
}

// Twelve fields of five digits, 60 characters in all. The first is one above the default of 50000,
// so a test can tell a parsed port from a default.
const QByteArray kPorts =
    "500015100162000550006000160000521005200054000560005700059000";  // video base 50001

TEST(Announcement, LengthRuleAndFields) {
  // 55 characters are eleven whole fields: the twelfth may be missing, but one character less is
  // refused.
  const QByteArray at55 = kPorts.left(55);
  EXPECT_TRUE(ParseAnnouncement(at55).has_value());
  EXPECT_FALSE(ParseAnnouncement(kPorts.left(54)).has_value());

  const auto a = ParseAnnouncement(kPorts + gbk("大厅/192.168.1.9|门口;走廊;后门"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Ports.port(TPortSet::TCPVideoServerPortBase), 50001);
  EXPECT_EQ(a->Ports.port(TPortSet::UDPNetTalkPort), 59000);
  EXPECT_EQ(platform::gbkToUtf8(a->ServerNameGbk), "大厅");
  EXPECT_EQ(a->AddressGbk, "192.168.1.9");
  ASSERT_EQ(a->ChannelNamesGbk.size(), 2u) << "a name with no final ';' is lost";
  EXPECT_EQ(platform::gbkToUtf8(a->ChannelNamesGbk[1]), "走廊");
}

TEST(Announcement, BadPortFieldsTakeDefaultsAndMissingSlashGivesNoName) {
  QByteArray text = kPorts;
  // Each replacement is as long as the field it overwrites, so the other fields keep their
  // offsets.
  text.replace(0, 5, "abcde");   // video base: not a number
  text.replace(55, 5, "99999");  // voice port: a number but no port
  const auto a = ParseAnnouncement(text + "10.1.1.1|");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Ports.port(TPortSet::TCPVideoServerPortBase), 50000);
  EXPECT_EQ(a->Ports.port(TPortSet::UDPNetTalkPort), 59000);
  EXPECT_EQ(a->ServerNameGbk, "");
  EXPECT_EQ(a->AddressGbk, "10.1.1.1");
  EXPECT_TRUE(a->ChannelNamesGbk.empty());
}

// Each test gets a new fixture, and root_ exists before the test body creates its directory.
class MergeTest : public ::testing::Test {
 protected:
  testsupport::ScopedDataRoot root_;
};

TEST_F(MergeTest, NewServerGoesFirstWithItsChannels) {
  TNetClientSet d;
  TGroupRecord old;
  old.setName("旧站");
  old.setAddress("10.0.0.1");
  old.setId(7);
  TChannelRecord oldCh;
  oldCh.setEnabled(true);
  oldCh.setName("旧通道");
  oldCh.setGroupId(7);
  ASSERT_EQ(TNetClientSet::SaveGroups({old}), 0);
  ASSERT_EQ(TNetClientSet::SaveChannels({oldCh}), 0);
  // The save functions are static and do not touch d, so the merge would not see the old server
  // without this call.
  d.Reload();

  // The parse result is dereferenced unchecked, which needs at least 55 characters; kPorts alone
  // supplies 60.
  ASSERT_TRUE(MergeAnnouncement(*ParseAnnouncement(kPorts + gbk("新站/127.0.0.1|甲;乙;")), d));
  ASSERT_EQ(d.Groups.size(), 2u);
  EXPECT_EQ(d.Groups[0].name(), "新站");
  EXPECT_EQ(d.Groups[0].id(), 65535);
  EXPECT_EQ(d.Groups[0].parentId(), 0);
  EXPECT_EQ(d.Groups[0].ports().port(TPortSet::TCPVideoServerPortBase), 50001);
  EXPECT_EQ(d.Groups[1].name(), "旧站");
  ASSERT_EQ(d.Channels.size(), 3u);
  EXPECT_EQ(d.Channels[0].name(), "甲");
  // Channel numbers count from 0 within the server, so the second name gets 1.
  EXPECT_EQ(d.Channels[1].channelNo(), 1);
  EXPECT_EQ(d.Channels[2].name(), "旧通道");
  ASSERT_EQ(d.Servers.size(), 2u);
  EXPECT_EQ(d.Servers[0].ChannelCount, 2);
  EXPECT_EQ(d.Servers[1].ChannelCount, 1);
}

TEST_F(MergeTest, KnownServerMovesFirstKeepsItsNameAndLosesItsLoginAndChannels) {
  TNetClientSet d;
  TGroupRecord a, b;
  a.setName("A");
  a.setId(1);
  b.setName("B");
  b.setAddress("10.0.0.2");
  b.setUserName("admin");
  b.setPassword("secret");
  b.setId(2);
  b.setParentId(1);
  TChannelRecord a1, b1, b2;
  a1.setName("a1");
  a1.setGroupId(1);
  b1.setName("b1");
  b1.setGroupId(2);
  b2.setName("b2");
  b2.setGroupId(2);
  ASSERT_EQ(TNetClientSet::SaveGroups({a, b}), 0);
  // B's channels are stored on both sides of a1, so removing them has to go by group and not by
  // position.
  ASSERT_EQ(TNetClientSet::SaveChannels({b1, a1, b2}), 0);
  d.Reload();

  // The server is recognised by its name: the stored B has another address, yet it is replaced and
  // no third group appears.
  ASSERT_TRUE(MergeAnnouncement(*ParseAnnouncement(kPorts + "B/192.168.7.7|x;"), d));
  ASSERT_EQ(d.Groups.size(), 2u);
  EXPECT_EQ(d.Groups[0].name(), "B");
  EXPECT_EQ(d.Groups[0].address(), "192.168.7.7");
  EXPECT_EQ(d.Groups[0].userName(), "");
  EXPECT_EQ(d.Groups[0].password(), "");
  EXPECT_EQ(d.Groups[0].parentId(), 0);
  EXPECT_EQ(d.Groups[0].id(), 65535);
  EXPECT_EQ(d.Groups[1].name(), "A");
  ASSERT_EQ(d.Channels.size(), 2u);  // b1 and b2 replaced by x
  EXPECT_EQ(d.Channels[0].name(), "x");
  EXPECT_EQ(d.Channels[1].name(), "a1");
}

TEST_F(MergeTest, AnEarlierAnnouncementsEntryIsReplacedAndTheOperatorsAreKept) {
  TNetClientSet d;
  // Last start's announced server (still 65535), a server the operator added, and a group
  // the operator made under the announced server's stored entry "B" (renumbered to 3).
  TGroupRecord former, added, b, under;
  // This entry has to go because of its identifier, since its name differs from the announced one.
  // B goes because of its name, so four groups less two plus the new one leave three.
  former.setName("Old name");
  former.setId(65535);
  added.setName("Added");
  added.setId(2);
  b.setName("B");
  b.setId(3);
  under.setName("Under B");
  under.setId(4);
  // Parent 3 is the stored B. Its identifier disappears in the merge, so this link must be
  // rewritten or the sub-group would point at nothing.
  under.setParentId(3);
  TChannelRecord f1, a1, b1;
  f1.setName("f1");
  f1.setGroupId(65535);
  a1.setName("a1");
  a1.setGroupId(2);
  b1.setName("b1");
  b1.setGroupId(3);
  ASSERT_EQ(TNetClientSet::SaveGroups({former, added, b, under}), 0);
  ASSERT_EQ(TNetClientSet::SaveChannels({f1, a1, b1}), 0);
  d.Reload();

  ASSERT_TRUE(MergeAnnouncement(*ParseAnnouncement(kPorts + "B/10.0.0.9|x;"), d));
  std::vector<std::string> names;
  for (const auto& g : d.Groups) names.push_back(g.name());
  EXPECT_EQ(names, (std::vector<std::string>{"B", "Added", "Under B"}));
  EXPECT_EQ(d.Groups[2].parentId(), 65535) << "the sub-group follows its server";
  std::vector<std::string> channels;
  for (const auto& c : d.Channels) channels.push_back(c.name());
  // f1 and b1 go with the two replaced entries, while a1 stays behind the new channel.
  EXPECT_EQ(channels, (std::vector<std::string>{"x", "a1"}));
}

TEST_F(MergeTest, ServerWithoutChannels) {
  TNetClientSet d;
  // Nothing is stored beforehand and no text follows the "|", so the server is added with zero
  // channels and is not rejected.
  ASSERT_TRUE(MergeAnnouncement(*ParseAnnouncement(kPorts + "S/1.2.3.4|"), d));
  ASSERT_EQ(d.Servers.size(), 1u);
  EXPECT_EQ(d.Servers[0].ChannelCount, 0);
  EXPECT_EQ(d.ChannelCount, 0);
}

}  // namespace
