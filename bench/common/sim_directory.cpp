/*
 * Runs a simulated DVR in a forked child and fills a client directory that points at it. Two pipes
 * join the processes: the child writes its port array once, then blocks on the other pipe until
 * the parent closes its end.
 */
#include "bench/common/sim_directory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <string>
#include <thread>
#include <vector>

#include "sim/dvr_sim.h"
#include "sim/video/video_clip.h"

namespace bench {
namespace {

[[noreturn]] void runSimulator(const sim::SimConfig& config, const sim::VideoFormat& format,
                               int portsOut, int quitIn) {
  int argc = 1;
  char name[] = "bench_sim";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const int channels = static_cast<int>(config.channelNames.size());
  std::vector<int> all(static_cast<std::size_t>(channels));
  for (int i = 0; i < channels; ++i) all[static_cast<std::size_t>(i)] = i;
  sim::VideoClip::prepare(all, format);
  sim::DvrSim dvr(config);
  // Stays all zero when start() fails and is written all the same, which is how started() comes
  // out false.
  std::array<int, sim::kPortCount> ports{};
  if (dvr.start()) ports = dvr.ports();
  (void)!write(portsOut, ports.data(), sizeof ports);
  close(portsOut);
  char c;
  // Nothing needs to be sent: read returns 0 once the write end is closed, so the parent's exit
  // ends this wait too.
  while (read(quitIn, &c, 1) > 0) {
  }
  dvr.stop();
  // Skips the exit handlers and stdio buffers inherited through fork, which belong to the parent.
  _exit(0);
}

}  // namespace

SimChild startSimChild(const sim::SimConfig& config, const sim::VideoFormat& format) {
  SimChild child;
  int portsPipe[2];
  int quitPipe[2];
  if (pipe(portsPipe) != 0) return child;
  if (pipe(quitPipe) != 0) {
    close(portsPipe[0]);
    close(portsPipe[1]);
    return child;
  }
  child.pid = fork();
  if (child.pid == 0) {
    close(portsPipe[0]);
    // With its own copy of the write end open, the child would never see end of file on quitIn.
    close(quitPipe[1]);
    runSimulator(config, format, portsPipe[1], quitPipe[0]);
  }
  // Leaves the child as the only writer, so the read below returns short instead of blocking if it
  // dies early.
  close(portsPipe[1]);
  close(quitPipe[0]);
  child.quitFd = quitPipe[1];
  if (child.pid < 0 || read(portsPipe[0], child.ports.data(), sizeof child.ports) !=
                           static_cast<ssize_t>(sizeof child.ports)) {
    // pid and quitFd keep their values, so stop() is still needed after a failed start.
    child.ports = {};
  }
  close(portsPipe[0]);
  return child;
}

void SimChild::stop() {
  // Must precede waitpid, since the child exits only after this close.
  if (quitFd >= 0) close(quitFd);
  quitFd = -1;
  if (pid > 0) waitpid(pid, nullptr, 0);
  pid = -1;
}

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
