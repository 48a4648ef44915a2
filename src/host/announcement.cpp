#include "host/announcement.h"

#include "platform/gbk.h"

namespace {

// A port field: its number, or the port's default when it is not one.
std::int32_t portField(const QByteArray& field, std::int32_t fallback) {
  bool ok = false;
  const int value = field.trimmed().toInt(&ok);
  // A number that is no TCP/UDP port is as unusable as text.
  return ok && value >= 0 && value <= 65535 ? value : fallback;
}

void writeName(platform::Bytes record, std::size_t offset, int n, const std::string& gbk) {
  platform::writeShortStringGbk(record, offset, n, gbk);
}

}  // namespace

std::optional<TAnnouncement> ParseAnnouncement(const QByteArray& text) {
  if (text.size() < kMinAnnouncementLength) return std::nullopt;
  TAnnouncement a;
  settings::TArithmetic::SetDefaultPorts(a.Ports);
  QByteArray rest = text;
  for (int i = 0; i < settings::TPortSet::kPortCount; ++i) {
    const auto port = static_cast<settings::TPortSet::Port>(i);
    // The defaults set above serve as fallback: "8000 " gives 8000, "99999" keeps the default. A
    // text of 55 bytes fills eleven fields, so the twelfth is empty and keeps its default too.
    a.Ports.setPort(port, portField(rest.left(5), a.Ports.port(port)));
    rest.remove(0, 5);
  }
  std::string token;
  std::string acc;
  for (const char c : rest) {
    if (c == '|') {
      token = acc;
      acc.clear();
    } else if (c == ';') {
      // An empty name is kept, because a name's position becomes its channel number.
      if (a.ChannelNamesGbk.size() < kMaxAnnouncedChannels) a.ChannelNamesGbk.push_back(acc);
      acc.clear();
    } else {
      acc += c;
    }
  }
  // Text after the last ";" is no channel name.
  const std::size_t slash = token.find('/');
  // Without a slash the whole token is the address and the server name stays empty.
  if (slash == std::string::npos) {
    a.AddressGbk = token;
  } else {
    a.ServerNameGbk = token.substr(0, slash);
    a.AddressGbk = token.substr(slash + 1);
  }
  return a;
}

bool MergeAnnouncement(const TAnnouncement& announcement, settings::TNetClientSet& directory) {
  using settings::TChannelRecord;
  using settings::TGroupRecord;
  // Names are compared as stored: the first 20 bytes, never half a character.
  const std::string name(platform::cutGbk(announcement.ServerNameGbk, 20));
  int k = -1;
  for (std::size_t i = 0; i < directory.Groups.size(); ++i) {
    if (platform::readShortStringGbk(directory.Groups[i].bytes(), 0, 20) == name) {
      k = static_cast<int>(i);
      break;
    }
  }

  TGroupRecord server =
      k >= 0 ? TGroupRecord(directory.Groups[static_cast<size_t>(k)].bytes()) : TGroupRecord();
  if (k < 0) writeName(server.bytes(), 0, 20, announcement.ServerNameGbk);
  writeName(server.bytes(), 21, 50, announcement.AddressGbk);
  writeName(server.bytes(), 72, 10, {});
  writeName(server.bytes(), 83, 10, {});
  server.setPorts(announcement.Ports);
  server.setParentId(0);
  server.setId(kAnnouncedGroupId);

  // The entry an earlier announcement made (still 65535: the dialog renumbers what it saves)
  // is replaced too, so a server announced under another name does not stay behind; entries
  // the operator added stay.
  const std::int32_t formerId = k >= 0 ? directory.Groups[static_cast<size_t>(k)].id() : -1;
  const auto replaced = [&](std::size_t i) {
    return static_cast<int>(i) == k || directory.Groups[i].id() == kAnnouncedGroupId;
  };
  std::vector<TGroupRecord> groups{server};
  for (std::size_t i = 0; i < directory.Groups.size(); ++i) {
    if (replaced(i)) continue;
    TGroupRecord g(directory.Groups[i].bytes());
    // Sub-groups of the matched entry follow it to its new identifier.
    if (formerId > 0 && g.parentId() == formerId) g.setParentId(kAnnouncedGroupId);
    groups.push_back(g);
  }
  std::vector<TChannelRecord> channels;
  for (std::size_t j = 0; j < announcement.ChannelNamesGbk.size(); ++j) {
    TChannelRecord c;
    c.setEnabled(true);
    writeName(c.bytes(), 1, 20, announcement.ChannelNamesGbk[j]);
    c.setChannelNo(static_cast<int>(j));
    c.setSmoothness(0);
    c.setServerIndex(0);
    c.setGroupId(kAnnouncedGroupId);
    channels.push_back(c);
  }
  for (const auto& c : directory.Channels) {
    if (k >= 0 && c.serverIndex() == k) continue;
    if (c.groupId() == kAnnouncedGroupId) continue;
    channels.push_back(c);
  }
  const bool ok = settings::TNetClientSet::SaveGroups(groups) == 0 &&
                  settings::TNetClientSet::SaveChannels(channels) == 0;
  directory.Reload();
  return ok;
}
