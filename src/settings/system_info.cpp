#include "settings/system_info.h"

#include <QHostAddress>
#include <QHostInfo>

#include "settings/net_client_set.h"

namespace settings {

TSystemInfo::TSystemInfo(const TNetClientSet& directory) : directory_(directory) {
  Recalculate();
  CollectLocalAddresses();
  LocalIP = LocalIPs.empty() ? std::string() : LocalIPs.front();
}

void TSystemInfo::Recalculate() {
  ChannelCount = directory_.ChannelCount;
  // First for the channels, then again for every cell of the layout that was chosen.
  PanelRects.assign(static_cast<std::size_t>(std::max(ChannelCount, 0)), TRect{});
  const int cells = TArithmetic::GetSplitRects(VideoArea, ChannelCount, PanelRects);
  PanelRects.assign(static_cast<std::size_t>(cells), TRect{});
  TArithmetic::GetSplitRects(VideoArea, cells, PanelRects);
}

void TSystemInfo::CollectLocalAddresses() {
  HostName = QueryHostName();
  LocalIPs.clear();
  if (HostName.empty()) return;
  // Blocking: the name normally resolves from the hosts file.
  const QHostInfo info = QHostInfo::fromName(QString::fromStdString(HostName));
  for (const QHostAddress& a : info.addresses()) {
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
      LocalIPs.push_back(a.toString().toStdString());
  }
}

std::string TSystemInfo::QueryHostName() {
  return QHostInfo::localHostName().left(254).toStdString();
}

}  // namespace settings
