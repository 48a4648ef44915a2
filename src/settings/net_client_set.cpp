/*
 * Loads the group and channel lists, derives the server table from them, and fills a tree with
 * editable copies. Stored bytes pass through readList to AssignRecords, which unpacks them and
 * calls BuildServerTable; CountChannels then runs on the result. Groups and Servers share one
 * index, and a channel's server index points into both. FillGroupTree leaves the directory itself
 * unchanged: the tree's nodes hold copies with new Ids, reached through groupOf and setGroupOf.
 */
#include "settings/net_client_set.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVariant>
#include <algorithm>

namespace settings {
namespace {

constexpr int kChannelListOffset = 184;
constexpr int kTreeNodeOffset = 196;
constexpr int kGroupDataRole = Qt::UserRole;

template <typename Record>
std::vector<std::uint8_t> pack(const std::vector<Record>& records) {
  std::vector<std::uint8_t> out;
  out.reserve(records.size() * Record::kSize);
  for (const auto& r : records) out.insert(out.end(), r.bytes().begin(), r.bytes().end());
  return out;
}

template <typename Record>
std::vector<Record> unpack(platform::ConstBytes bytes) {
  std::vector<Record> out;
  out.reserve(bytes.size() / Record::kSize);
  // A remainder shorter than a record ends the loop: 70 bytes of 32-byte records give two and
  // leave 6.
  for (std::size_t at = 0; at + Record::kSize <= bytes.size(); at += Record::kSize) {
    out.emplace_back(bytes.subspan(at, Record::kSize));
  }
  return out;
}

int saveList(std::string_view value, const void* buffer, int size) {
  static constexpr std::uint8_t kEmptyList = 0;
  if (size <= 0)
    return TArithmetic::WriteRegBinary(platform::kLocalMachine, kClientKey, value, &kEmptyList, 1);
  return TArithmetic::WriteRegBinary(platform::kLocalMachine, kClientKey, value, buffer, size);
}

// Reads a whole number of records of one list; nullopt when the read fails (returns 0 or less).
std::optional<std::vector<std::uint8_t>> readList(std::string_view value, int recordSize) {
  const int count =
      std::max(0, TArithmetic::RegDataSize(platform::kLocalMachine, kClientKey, value)) /
      recordSize;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * recordSize);
  // An empty list is a success and differs from nullopt, on which LoadFromStore stops.
  if (count == 0) return bytes;
  const int got = TArithmetic::ReadRegBinary(platform::kLocalMachine, kClientKey, value,
                                             bytes.data(), static_cast<int>(bytes.size()));
  if (got <= 0) return std::nullopt;
  return bytes;
}

}  // namespace

TGroupRecord::TGroupRecord(platform::ConstBytes b) {
  platform::writeBytes(bytes_, 0, b);
  // Whatever the input holds in these two words is dropped, so stale values from stored bytes do
  // not travel on when the record is packed again.
  platform::writeU32(bytes_, kChannelListOffset, 0);
  platform::writeU32(bytes_, kTreeNodeOffset, 0);
}

std::vector<std::uint8_t> packGroups(const std::vector<TGroupRecord>& groups) {
  return pack(groups);
}

std::vector<std::uint8_t> packChannels(const std::vector<TChannelRecord>& channels) {
  return pack(channels);
}

TNetClientSet::TNetClientSet() {
  Reload();
}

// The order matters, as CountChannels counts the records that LoadFromStore has just put into
// Channels.
void TNetClientSet::Reload() {
  LoadFromStore();
  CountChannels();
}

// Cameras is not touched here: AssignRecords calls this after LoadFromStore has already filled it.
void TNetClientSet::clear() {
  Groups.clear();
  Channels.clear();
  Servers.clear();
}

void TNetClientSet::LoadFromStore() {
  clear();
  Cameras = TCameraSet::Load();
  const auto channels = readList(kChannelInfoValue, TChannelRecord::kSize);
  if (!channels) return;
  // No group list (or one shorter than a record) leaves the channels loaded and no servers.
  const auto groups = readList(kGroupInfoValue, TGroupRecord::kSize);
  // A failed read stops here with Channels, Groups and Servers empty. A missing list arrives as an
  // empty vector instead and goes on to AssignRecords.
  if (!groups) return;
  AssignRecords(*channels, *groups);
}

void TNetClientSet::AssignRecords(platform::ConstBytes channelBytes,
                                  platform::ConstBytes groupBytes) {
  clear();
  Channels = unpack<TChannelRecord>(channelBytes);
  Groups = unpack<TGroupRecord>(groupBytes);  // the in-memory words are cleared by the record
  BuildServerTable();
}

// Matches channels to groups by Id and needs both lists loaded. If two groups carry the same Id, a
// channel goes into both lists and its record in Channels ends with the later index.
void TNetClientSet::BuildServerTable() {
  Servers.assign(Groups.size(), TServerEntry{});
  for (std::size_t i = 0; i < Groups.size(); ++i) {
    TGroupRecord& g = Groups[i];
    TServerEntry& e = Servers[i];
    e.Name = g.name();
    e.Address = g.address();
    e.UserName = g.userName();
    e.Password = g.password();
    e.Ports = g.ports();
    g.ChannelList.clear();
    for (TChannelRecord& c : Channels) {
      if (c.groupId() != g.id()) continue;
      // Beyond 49 a channel stays in the lists but gets no slot in the entry.
      if (e.ChannelCount < kMaxChannels) {
        TChannelRecord& slot = e.Channels[e.ChannelCount];
        slot.setEnabled(c.enabled());
        slot.setName(c.name());
        slot.setChannelNo(c.channelNo());
        slot.setSmoothness(c.smoothness());
        slot.setServerIndex(static_cast<std::int32_t>(i));
        ++e.ChannelCount;
      }
      // Set before the copy is pushed, so that the copy in ChannelList has the index too. The
      // dialog uses it to find the stored group after the tree's Ids have changed.
      c.setServerIndex(static_cast<std::int32_t>(i));
      g.ChannelList.push_back(c);
    }
  }
}

void TNetClientSet::CountChannels() {
  ChannelCount = 0;
  for (const TChannelRecord& c : Channels) {
    // Stops at the limit, so 60 enabled channels still count as 49.
    if (ChannelCount >= kMaxChannels) break;
    if (c.enabled()) ++ChannelCount;
  }
}

void TNetClientSet::SelectServer(int serverIndex) {
  if (serverIndex < 0 || serverIndex >= static_cast<int>(Servers.size())) return;
  ChannelCount = Servers[serverIndex].ChannelCount;
}

int TNetClientSet::SaveChannels(const void* buffer, int size) {
  return saveList(kChannelInfoValue, buffer, size);
}

int TNetClientSet::SaveGroups(const void* buffer, int size) {
  return saveList(kGroupInfoValue, buffer, size);
}

int TNetClientSet::SaveChannels(const std::vector<TChannelRecord>& channels) {
  const auto bytes = packChannels(channels);
  return SaveChannels(bytes.data(), static_cast<int>(bytes.size()));
}

int TNetClientSet::SaveGroups(const std::vector<TGroupRecord>& groups) {
  const auto bytes = packGroups(groups);
  return SaveGroups(bytes.data(), static_cast<int>(bytes.size()));
}

// Returns a copy: a change to it reaches the node only through setGroupOf.
std::optional<TGroupRecord> TNetClientSet::groupOf(const QTreeWidgetItem* node) {
  if (node == nullptr) return std::nullopt;
  const QVariant v = node->data(0, kGroupDataRole);
  if (!v.canConvert<TGroupRecord>()) return std::nullopt;
  return v.value<TGroupRecord>();
}

void TNetClientSet::setGroupOf(QTreeWidgetItem* node, const TGroupRecord& group) {
  if (node != nullptr) node->setData(0, kGroupDataRole, QVariant::fromValue(group));
}

void TNetClientSet::FillGroupTree(QTreeWidget* tree, bool withChannels) const {
  if (tree == nullptr || tree->topLevelItemCount() == 0) return;
  QTreeWidgetItem* root = tree->topLevelItem(0);

  // Stored ParentIds come from outside and may loop; each group record is shown once.
  std::vector<bool> shown(Groups.size(), false);
  auto addGroup = [&](auto&& self, QTreeWidgetItem* parent, std::size_t index) -> void {
    // Marked before descending, so a chain that comes back to this record ends. A record with Id 5
    // and ParentId 5 below another group 5 would otherwise add itself without end.
    shown[index] = true;
    const TGroupRecord& g = Groups[index];
    auto* node = new QTreeWidgetItem(parent, QStringList{QString::fromStdString(g.name())});
    setGroupOf(node, g);
    if (withChannels) {
      for (const TChannelRecord& c : g.ChannelList) {
        new QTreeWidgetItem(node, QStringList{QString::fromStdString(c.name())});
      }
    }
    for (std::size_t j = 0; j < Groups.size(); ++j) {
      // A ParentId of 0 means top level, whatever Id a malformed record claims.
      if (!shown[j] && Groups[j].parentId() != 0 && Groups[j].parentId() == g.id()) {
        self(self, node, j);
      }
    }
  };
  // Top-level groups start the branches, and addGroup pulls their sub-groups in by Id, whatever
  // their place in the list.
  for (std::size_t i = 0; i < Groups.size(); ++i) {
    if (!shown[i] && Groups[i].parentId() == 0) addGroup(addGroup, root, i);
  }

  // Renumber in tree order, so every parent has its fresh Id before its children are reached.
  std::int32_t nextId = 0;
  // Stored Ids 7, 3 (below 7) and 9 become 1, 2 (below 1) and 3. This waits until the tree is
  // built, because the matching above compares stored Ids.
  auto renumber = [&](auto&& self, QTreeWidgetItem* node, std::int32_t parentId) -> void {
    std::optional<TGroupRecord> g = groupOf(node);
    // A node without a group hands its parent's Id on unchanged, so the root gives 0 to the
    // top-level groups.
    std::int32_t id = parentId;
    if (g) {
      id = ++nextId;
      g->setId(id);
      g->setParentId(parentId);
      for (TChannelRecord& c : g->ChannelList) c.setGroupId(id);
      setGroupOf(node, *g);
    }
    for (int i = 0; i < node->childCount(); ++i) self(self, node->child(i), id);
  };
  renumber(renumber, root, 0);
}

}  // namespace settings
