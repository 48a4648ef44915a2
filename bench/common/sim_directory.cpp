#include "bench/common/sim_directory.h"

#include <QCoreApplication>
#include <string>
#include <thread>
#include <vector>

namespace bench {

void fillSimDirectory(settings::TNetClientSet& dir, int count,
                      const std::array<int, sim::kPortCount>& simPorts) {
  settings::TGroupRecord group;
  group.setName("DVR");
  group.setAddress("127.0.0.1");
  group.setPorts(sim::toPortSet(simPorts));
  group.setId(1);
  std::vector<settings::TChannelRecord> channels;
  for (int i = 0; i < count; ++i) {
    settings::TChannelRecord c;
    c.setEnabled(true);
    c.setName(std::to_string(i + 1));
    c.setChannelNo(i);
    c.setGroupId(1);
    channels.push_back(c);
  }
  dir.AssignRecords(settings::packChannels(channels), settings::packGroups({group}));
  dir.CountChannels();
}

void pumpEvents(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace bench
