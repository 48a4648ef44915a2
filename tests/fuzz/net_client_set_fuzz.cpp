// Stored directory records from outside (another user of the store may have written anything):
// loading, counting, the server table and the group tree must stay in bounds and terminate.
#include <QApplication>
#include <QTreeWidget>
#include <cstdint>
#include <cstdlib>

#include "settings/net_client_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int argc = 1;
  static char name[] = "net_client_set_fuzz";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  (void)app;
  if (size < 2) return 0;
  // The first two bytes say how much of the rest is "ChannelInfo"; the remainder is "GroupInfo".
  const std::size_t split = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
  const platform::ConstBytes rest(data + 2, size - 2);
  settings::TNetClientSet directory;
  directory.AssignRecords(rest.first(split), rest.subspan(split));
  directory.CountChannels();
  for (int i = -1; i <= static_cast<int>(directory.Servers.size()); ++i) directory.SelectServer(i);
  QTreeWidget tree;
  tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"root"}));
  directory.FillGroupTree(&tree, (size & 1) != 0);
  return 0;
}
