// reconnect_bench [rounds=5] [channels=49] [--check]: live panels against the simulated DVR, which
// goes away (its video and client check ports stop listening, every stream is reset) and comes back
// on the same ports, once per round. Prints a Markdown section for docs/performance.md.
//
//   1. Time until every panel shows a new picture again, from the moment the simulator accepts
//      again (target: at most 3 s).
//   2. The client's CPU while every panel waits to reconnect (a window of 4 s with the
//      simulator away; the simulator's thread is idle then), against the same client with every
//      panel closed, in the same round (target: under 2 % of a core).
//
// The streams are the simulator's CIF clips: "plays again" is the first picture decoded after
// the loss, not the first block delivered. While waiting nothing is decoded, so the CPU figures
// are the connection layer's.
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/verdict.h"
#include "net/capture_channel.h"
#include "net/net_client.h"
#include "net/panel_state.h"
#include "platform/data_root.h"
#include "platform/decoder/t15dec.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double processCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!pred()) {
    if (Clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// Runs the event loop for a while (the client's retry timer and posted messages live there),
// sleeping in it rather than polling, so the window measures the client and not this loop.
void idle(std::chrono::milliseconds d) {
  QEventLoop loop;
  QTimer::singleShot(d, &loop, &QEventLoop::quit);
  loop.exec();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Spread {
  double median, low, high;
};
Spread spread(const std::vector<double>& v) {
  return {median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

class Rig {
 public:
  explicit Rig(int channels) : channels_(channels) {
    sim::SimConfig c;
    c.channelNames = sim::SimConfig::defaultChannelNames(channels);
    dvr_ = std::make_unique<sim::DvrSim>(c);
    if (!dvr_->start()) {
      std::fprintf(stderr, "reconnect_bench: %s\n", qPrintable(dvr_->error()));
      std::exit(1);
    }
    settings::TGroupRecord g;
    g.setName("bench");
    g.setAddress("127.0.0.1");
    g.setPorts(sim::toPortSet(dvr_->ports()));
    g.setId(1);
    std::vector<settings::TChannelRecord> records;
    for (int j = 0; j < channels; ++j) {
      settings::TChannelRecord r;
      r.setEnabled(true);
      r.setChannelNo(j);
      r.setGroupId(1);
      records.push_back(r);
    }
    directory_.AssignRecords(settings::packChannels(records), settings::packGroups({g}));
    directory_.CountChannels();
    info_ = std::make_unique<settings::TSystemInfo>(directory_);
    net_ = std::make_unique<TNetClient>(directory_, *info_);
    for (int i = 0; i < channels; ++i) {
      panels_[static_cast<std::size_t>(i)].Index = i;
      net_->BindPanel(i, &panels_[static_cast<std::size_t>(i)]);
      net_->BindCapture(i, &captures_[static_cast<std::size_t>(i)]);
    }
  }
  ~Rig() {
    net_.reset();
    dvr_.reset();
  }

  sim::DvrSim& dvr() { return *dvr_; }
  TNetClient& net() { return *net_; }

  void openAll() {
    for (int i = 0; i < channels_; ++i) {
      net_->RequestClientCheck(i, '3', 0, [this](int s, int) { net_->OpenPreviewStream(s); });
    }
  }
  void closeAll() {
    for (int i = 0; i < channels_; ++i) net_->ClosePreviewStream(i);
  }
  bool all(const std::function<bool(const PanelState&)>& pred, std::chrono::milliseconds d) {
    return waitFor(
        [&] {
          for (int i = 0; i < channels_; ++i) {
            if (!pred(panels_[static_cast<std::size_t>(i)])) return false;
          }
          return true;
        },
        d);
  }

 private:
  const int channels_;
  std::unique_ptr<sim::DvrSim> dvr_;
  settings::TNetClientSet directory_;
  std::unique_ptr<settings::TSystemInfo> info_;
  std::array<PanelState, TNetClient::kSlotCount> panels_;
  std::array<TCaptureChannel, TNetClient::kSlotCount> captures_;
  std::unique_ptr<TNetClient> net_;
};

// Process CPU over a window, in % of one core.
double cpuPercent(std::chrono::milliseconds window) {
  const auto t0 = Clock::now();
  const double c0 = processCpu();
  idle(window);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return 100.0 * (processCpu() - c0) / wall;
}

bench::Verdicts verdict;

}  // namespace

int main(int argc, char** argv) {
  const bool check = bench::takeCheckFlag(argc, argv);
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int channels = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 49) : 49;
  const std::string root = "/tmp/kestrova-reconnect-bench-" + std::to_string(::getpid());
  platform::setDataRoot(root);
  std::fprintf(stderr, "reconnect_bench: %d rounds, %d channels\n", rounds, channels);

  Rig rig(channels);
  const auto playing = [](const PanelState& p) { return p.Playing.load(); };
  const auto waiting = [](const PanelState& p) { return p.link() == TLinkState::Reconnecting; };
  std::vector<double> backSeconds, waitCpu, idleCpu;
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    // Like with like: the idle client first, then the same client with every panel waiting.
    rig.closeAll();
    idle(300ms);
    idleCpu.push_back(cpuPercent(4000ms));
    rig.openAll();
    if (!rig.all(playing, 20s)) {
      std::fprintf(stderr, "round %d: not every panel played\n", r);
      ++failures;
      continue;
    }
    idle(1000ms);
    rig.dvr().goAway();
    if (!rig.all(waiting, 10s)) {
      std::fprintf(stderr, "round %d: not every panel noticed the loss\n", r);
      ++failures;
      continue;
    }
    // Past the first attempts, in the steady every-2-s rhythm.
    idle(1500ms);
    waitCpu.push_back(cpuPercent(4000ms));
    // A port's picture count may restart when its stream is opened again: a count that differs
    // from the one at the loss and is not zero is a picture of the new stream.
    std::vector<std::uint64_t> atLoss(static_cast<std::size_t>(channels));
    for (int i = 0; i < channels; ++i) {
      atLoss[static_cast<std::size_t>(i)] = platform::decoderPortStats(i).picturesDecoded;
    }
    const auto newPicture = [&atLoss](const PanelState& p) {
      const std::uint64_t n = platform::decoderPortStats(p.Index).picturesDecoded;
      return p.Playing.load() && n != 0 && n != atLoss[static_cast<std::size_t>(p.Index)];
    };
    if (!rig.dvr().comeBack()) {
      std::fprintf(stderr, "round %d: the simulator could not come back\n", r);
      return 1;
    }
    const auto back = Clock::now();
    if (!rig.all(newPicture, 15s)) {
      std::fprintf(stderr, "round %d: not every panel played again\n", r);
      ++failures;
      continue;
    }
    backSeconds.push_back(std::chrono::duration<double>(Clock::now() - back).count());
    std::fprintf(stderr, "round %d: back in %.2f s, waiting %.2f %%, idle %.2f %%\n", r,
                 backSeconds.back(), waitCpu.back(), idleCpu.back());
  }
  rig.closeAll();
  idle(200ms);
  if (backSeconds.empty()) return 1;

  const Spread back = spread(backSeconds);
  const Spread wait = spread(waitCpu);
  const Spread still = spread(idleCpu);
  const bool backOk = back.high <= 3.0;
  const bool cpuOk = wait.high < 2.0;
  std::printf("## Streams that come back (`bench/reconnect`)\n\n");
  std::printf("| Measure | Median (min-max over %zu rounds) | Target | Ratio to target | |\n",
              backSeconds.size());
  std::printf("|---|---|---|---|---|\n");
  std::printf(
      "| %d panels: all show a new picture after the simulator accepts again, s | %.2f (%.2f-%.2f) "
      "| 3 s | %.2f | %s |\n",
      channels, back.median, back.low, back.high, back.high / 3.0, verdict(backOk));
  std::printf(
      "| %d panels waiting to reconnect: client CPU, %% of a core | %.2f (%.2f-%.2f) | "
      "2 %% | %.2f | %s |\n",
      channels, wait.median, wait.low, wait.high, wait.high / 2.0, verdict(cpuOk));
  std::printf(
      "| the same client, every panel closed: CPU, %% of a core | %.2f (%.2f-%.2f) | | | |\n",
      still.median, still.low, still.high);
  std::printf("\nReconnect attempts started: %llu; rounds that failed: %d.\n",
              static_cast<unsigned long long>(rig.net().ReconnectAttempts()), failures);
  if (failures != 0) verdict.fail();
  return verdict.exitStatus(check);
}
