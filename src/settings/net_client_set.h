#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gbk.h"
#include "platform/records.h"
#include "settings/arithmetic.h"
#include "settings/camera_set.h"

class QTreeWidget;
class QTreeWidgetItem;

// U_NetClientSet: the connection directory. Groups (a group with an address is a DVR server) and
// channel connections as stored under SOFTWARE\VORLX\CLIENT, and the server table derived from
// them that every network subsystem reads.
namespace settings {

// TChannelRecord (value "ChannelInfo", 32 bytes per record).
class TChannelRecord {
 public:
  static constexpr int kSize = 32;
  TChannelRecord() = default;
  explicit TChannelRecord(platform::ConstBytes b) { platform::writeBytes(bytes_, 0, b); }

  // Non-zero: the channel takes part in preview.
  bool enabled() const { return platform::readU8(bytes_, 0) != 0; }
  void setEnabled(bool on) { platform::writeU8(bytes_, 0, on ? 1 : 0); }
  std::string name() const { return platform::readShortString(bytes_, 1, 20); }
  void setName(std::string_view utf8) { platform::writeShortString(bytes_, 1, 20, utf8); }
  // 0-based channel number on the server.
  int channelNo() const { return platform::readU8(bytes_, 22); }
  void setChannelNo(int no) { platform::writeU8(bytes_, 22, static_cast<std::uint8_t>(no)); }
  // 0 high, 1 normal, 2 low.
  int smoothness() const { return platform::readU8(bytes_, 23); }
  void setSmoothness(int s) { platform::writeU8(bytes_, 23, static_cast<std::uint8_t>(s)); }
  std::int32_t serverIndex() const { return platform::readI32(bytes_, 24); }
  void setServerIndex(std::int32_t i) { platform::writeI32(bytes_, 24, i); }
  std::int32_t groupId() const { return platform::readI32(bytes_, 28); }
  void setGroupId(std::int32_t id) { platform::writeI32(bytes_, 28, id); }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TChannelRecord) == TChannelRecord::kSize);

// TGroupRecord (value "GroupInfo", 200 bytes per record). The store seals Password at rest.
// The record's two in-memory words (channel list head at 184, tree node at 196) stay zero
// here: the channel list is ChannelList and the tree node is the QTreeWidgetItem that holds
// the copy.
class TGroupRecord {
 public:
  static constexpr int kSize = 200;
  TGroupRecord() = default;
  // The in-memory words are cleared, as on load.
  explicit TGroupRecord(platform::ConstBytes b);

  std::string name() const { return platform::readShortString(bytes_, 0, 20); }
  void setName(std::string_view utf8) { platform::writeShortString(bytes_, 0, 20, utf8); }
  std::string address() const { return platform::readShortString(bytes_, 21, 50); }
  void setAddress(std::string_view utf8) { platform::writeShortString(bytes_, 21, 50, utf8); }
  std::string userName() const { return platform::readShortString(bytes_, 72, 10); }
  void setUserName(std::string_view utf8) { platform::writeShortString(bytes_, 72, 10, utf8); }
  std::string password() const { return platform::readShortString(bytes_, 83, 10); }
  void setPassword(std::string_view utf8) { platform::writeShortString(bytes_, 83, 10, utf8); }
  TPortSet ports() const {
    return TPortSet(platform::ConstBytes(bytes_).subspan(96, TPortSet::kSize));
  }
  void setPorts(const TPortSet& p) { platform::writeBytes(bytes_, 96, p.bytes()); }
  std::int32_t parentId() const { return platform::readI32(bytes_, 188); }
  void setParentId(std::int32_t id) { platform::writeI32(bytes_, 188, id); }
  std::int32_t id() const { return platform::readI32(bytes_, 192); }
  void setId(std::int32_t id) { platform::writeI32(bytes_, 192, id); }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }

  // This group's channel records in stored order (built by BuildServerTable; in a tree copy,
  // the copy's own list).
  std::vector<TChannelRecord> ChannelList;

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

// One server-table entry per group record, in stored order. Texts are UTF-8.
struct TServerEntry {
  bool Valid = true;
  std::string Name;
  std::string Address;
  std::string UserName;
  std::string Password;
  TPortSet Ports;
  int ChannelCount = 0;  // 0..49; Channels[ChannelCount..] are unused
  // Enabled, Name, ChannelNo, Smoothness and ServerIndex are filled.
  std::array<TChannelRecord, kMaxChannels> Channels{};
};

// Records laid end to end, as stored and as the dialog and the start-up merge build them.
std::vector<std::uint8_t> packGroups(const std::vector<TGroupRecord>& groups);
std::vector<std::uint8_t> packChannels(const std::vector<TChannelRecord>& channels);

// The connection directory: one instance. Changed only on the UI thread (start-up merge,
// dialog, directory-changed message, each after the batch closer has stopped the workers that
// read it); worker threads only read it.
class TNetClientSet {
 public:
  // Reload on whatever the store holds (an empty store gives empty lists and ChannelCount 0).
  TNetClientSet();

  // Enabled channel records, at most 49; SelectServer replaces it with one server's count.
  std::int32_t ChannelCount = 0;
  std::vector<TChannelRecord> Channels;
  std::vector<TGroupRecord> Groups;
  std::vector<TServerEntry> Servers;
  // The channels that are cameras; loaded with the records, saved by the connection dialog.
  TCameraSet Cameras;

  // LoadFromStore, then CountChannels.
  void Reload();
  void LoadFromStore();
  void BuildServerTable();
  void CountChannels();
  // ChannelCount := that server's channel count; an index outside the table changes nothing.
  void SelectServer(int serverIndex);

  // WriteRegBinary of the records under SOFTWARE\VORLX\CLIENT; 0 or -1. An empty list is
  // written as a 1-byte value, which loads as zero records.
  static int SaveChannels(const void* buffer, int size);
  static int SaveGroups(const void* buffer, int size);
  static int SaveChannels(const std::vector<TChannelRecord>& channels);
  static int SaveGroups(const std::vector<TGroupRecord>& groups);

  // Fills the tree below its first top-level item (the caller's root node, which carries no
  // group): one node per group with a private copy of the record and its channel list as the
  // node's data (groupOf), sub-groups below their parent, channel leaves (text only) first when
  // withChannels. Then renumbers the copies in tree order: fresh Ids 1, 2, ... , ParentId of
  // the parent node's copy (0 under the root), GroupId of every listed channel. A group is
  // shown once even when the stored ParentIds form a cycle. Without a root item it does
  // nothing.
  void FillGroupTree(QTreeWidget* tree, bool withChannels) const;

  // The group copy a tree node carries, or nullopt for the root and for channel leaves.
  static std::optional<TGroupRecord> groupOf(const QTreeWidgetItem* node);
  static void setGroupOf(QTreeWidgetItem* node, const TGroupRecord& group);

  // Replaces the directory with records taken from raw stored bytes: whole records only, the
  // in-memory words cleared, the server table built. LoadFromStore ends here; outside input
  // (fuzzing, tests) can use it directly.
  void AssignRecords(platform::ConstBytes channelBytes, platform::ConstBytes groupBytes);

 private:
  void clear();
};

}  // namespace settings
