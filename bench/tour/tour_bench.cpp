// tour_bench [dwell-seconds] [page-changes] [--check]
//   A page tour of 49 CIF channels of one simulated DVR (in a child process, so the CPU is the
//   client's alone), 16 panels a page, on an offscreen grid. Three ways to treat the panels of
//   the pages not shown, each for `page-changes` (default 8) changes of `dwell-seconds`
//   (default 5):
//     decoding  — every panel stays open and decoding, hidden ones only not drawn (the way before
//                 the tour closed them; the baseline);
//     closed    — what the page tour does (TPageTour::Next): the panels a page change hides are
//                 closed, those it brings back opened (client check, connect, login; the server
//                 starts a stream at a key frame);
//     connected — every panel stays open, the hidden ones' decoders stopped (T15_Stop), the
//                 shown ones' started again (T15_Play), so pictures resume at a key frame.
//   The first and the last change pages with TPreview::ShowPage, bypassing the tour.
//   Prints for each the client's CPU as a share of one core over the tour and the time from a
//   page change to the first picture of every panel of the new page (median panel and the
//   slowest). Targets: the tour's way (closed) costs at most 1.25 times the CPU of the connected
//   one (its page changes open 16 connections; the connected way receives 49 streams) and at
//   most 0.75 times that of decoding everything, and its first pictures come no later than the
//   connected way's. PASS or FAIL, and --check exits 1 on FAIL.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/proc_stats.h"
#include "bench/common/sim_directory.h"
#include "bench/common/verdict.h"
#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "platform/data_root.h"
#include "platform/decoder/t15dec.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "sim/video/video_clip.h"
#include "view/page_tour.h"
#include "view/preview.h"
#include "view/preview_set.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kChannels = 49;
constexpr int kPageSize = 16;

enum class Mode { Decoding, Closed, Connected };
constexpr std::array<Mode, 3> kModes{Mode::Decoding, Mode::Closed, Mode::Connected};

const char* nameOf(Mode m) {
  switch (m) {
    case Mode::Decoding:
      return "decoding";
    case Mode::Closed:
      return "closed";
    case Mode::Connected:
      break;
  }
  return "connected";
}

struct TourResult {
  double cpuShare = 0;
  bench::Spread firstMs;  // every panel of every new page
  double slowestMs = 0;   // the slowest panel of any page change
  int missed = 0;         // panels that showed nothing within the deadline
};

std::vector<std::uint64_t> picturesNow(TPreview& grid) {
  std::vector<std::uint64_t> n(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    n[static_cast<std::size_t>(i)] = grid.Record(i).Panel->picturesReceived();
  }
  return n;
}

// Waits until every shown panel has a picture newer than `before`: each panel's time from t0
// goes to `times`; the ones without a picture within the deadline are counted in `missed`.
void awaitShown(TPreview& grid, const std::vector<std::uint64_t>& before, Clock::time_point t0,
                std::vector<double>& times, double& slowest, int& missed) {
  std::vector<int> waiting;
  for (int i = 0; i < kChannels; ++i) {
    if (grid.Record(i).Shown.load()) waiting.push_back(i);
  }
  while (!waiting.empty() && Clock::now() - t0 < 10s) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(500us);
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (grid.Record(*it).Panel->picturesReceived() > before[static_cast<std::size_t>(*it)]) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        times.push_back(ms);
        slowest = std::max(slowest, ms);
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  missed += static_cast<int>(waiting.size());
}

// Opens the panels shown now and waits for their pictures; false when one showed none.
bool openShown(TPreview& grid) {
  const auto before = picturesNow(grid);
  for (int i = 0; i < kChannels; ++i) {
    if (grid.Record(i).Shown.load()) grid.RequestOpen(i);
  }
  std::vector<double> times;
  double slowest = 0;
  int missed = 0;
  awaitShown(grid, before, Clock::now(), times, slowest, missed);
  return missed == 0;
}

void splitToFirstPage(TPreview& grid) {
  grid.SelectedPanel = 0;
  grid.SplitMenuClick(kPageSize);
  grid.ShowPage(0);
}

TourResult runTour(Mode mode, TPreview& grid, settings::TSystemInfo& info, int dwellSeconds,
                   int changes) {
  TourResult r;
  // Every panel open, as after open-all: with the whole grid shown, since hidden panels take no
  // open; then the 16-panel split on its first page.
  grid.ApplyDefaultLayout(info.ChannelCount, info.PanelRects, info.ChannelCount,
                          static_cast<int>(info.PanelRects.size()) - 1);
  bench::pumpEvents(100ms);
  if (!openShown(grid)) std::fprintf(stderr, "%s: not every panel opened\n", nameOf(mode));
  splitToFirstPage(grid);
  if (mode == Mode::Closed) grid.Tour->Start();  // closes the pages not shown
  for (int i = 0; mode == Mode::Connected && i < kChannels; ++i) {
    if (!grid.Record(i).Shown.load()) T15_Stop(i);
  }
  bench::pumpEvents(2s);

  std::vector<double> times;
  const double cpu0 = bench::rusageSeconds(RUSAGE_SELF);
  const auto w0 = Clock::now();
  for (int change = 0; change < changes; ++change) {
    std::array<bool, kChannels> wasShown{};
    for (int i = 0; i < kChannels; ++i) {
      wasShown[static_cast<std::size_t>(i)] = grid.Record(i).Shown.load();
    }
    const auto before = picturesNow(grid);
    const auto t0 = Clock::now();
    if (mode == Mode::Closed) {
      grid.Tour->Next();  // the program's own page change
    } else {
      grid.ShowPage((grid.CurrentPage() + 1) % grid.PageCount());
    }
    for (int i = 0; mode == Mode::Connected && i < kChannels; ++i) {
      const bool shown = grid.Record(i).Shown.load();
      if (shown == wasShown[static_cast<std::size_t>(i)]) continue;
      if (shown) {
        T15_ResetSourceBuffer(i);
        T15_Play(i, grid.Record(i).Panel->handle());
      } else {
        T15_Stop(i);
      }
    }
    // Panels that stay on the new page (the last page overlaps the one before) count too.
    awaitShown(grid, before, t0, times, r.slowestMs, r.missed);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    bench::pumpEvents(std::chrono::milliseconds(dwellSeconds * 1000) - spent);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  r.cpuShare = (bench::rusageSeconds(RUSAGE_SELF) - cpu0) / wall;
  r.firstMs = bench::spreadOf(times);
  if (mode == Mode::Closed) grid.Tour->Stop();
  for (int i = 0; i < kChannels; ++i) grid.ClosePreview(i, true);
  bench::pumpEvents(1500ms);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = bench::takeCheckFlag(argc, argv);
  const int dwell = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 60) : 5;
  const int changes = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 200) : 8;

  // Before any thread exists: the simulator gets a process of its own.
  sim::SimConfig simConfig;
  simConfig.channelNames = sim::SimConfig::defaultChannelNames(kChannels);
  bench::SimChild simulator = bench::startSimChild(simConfig, sim::VideoFormat::cif());
  if (!simulator.started()) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  const std::array<int, sim::kPortCount>& simPorts = simulator.ports;

  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  char root[] = "/tmp/tour_bench-XXXXXX";
  if (mkdtemp(root) == nullptr) return 1;
  platform::setDataRoot(root);

  bench::Verdicts verdict;
  {
    settings::TNetClientSet directory;
    bench::fillSimDirectory(directory, kChannels, simPorts);
    settings::TSystemInfo info(directory);
    TPreviewSet previewSet;
    QWidget form;
    form.resize(TPreview::kFullArea.Right, TPreview::kFullArea.Bottom);
    TNetClient net(directory, info);
    TUDPMessageClient udp;
    auto grid = std::make_unique<TPreview>(
        &form, &form, TPreview::Links{&info, &directory, &previewSet, &net, &udp});
    form.show();
    bench::pumpEvents(200ms);

    std::array<TourResult, kModes.size()> results;
    for (Mode m : kModes) {
      TourResult& r = results[static_cast<std::size_t>(m)];
      r = runTour(m, *grid, info, dwell, changes);
      std::fprintf(stderr, "%s: CPU %.1f %%, first picture median %.0f ms, slowest %.0f ms\n",
                   nameOf(m), 100 * r.cpuShare, r.firstMs.median, r.slowestMs);
    }
    std::printf(
        "| Other pages' panels (%d changes, %d s a page) | client CPU, share of a core | page "
        "change to first picture, median panel | slowest panel | panels without a picture in "
        "10 s |\n|---|---|---|---|---|\n",
        changes, dwell);
    for (Mode m : kModes) {
      const TourResult& r = results[static_cast<std::size_t>(m)];
      std::printf("| %s | %.1f %% | %.0f ms | %.0f ms | %d |\n", nameOf(m), 100 * r.cpuShare,
                  r.firstMs.median, r.slowestMs, r.missed);
    }
    const TourResult& decoding = results[static_cast<std::size_t>(Mode::Decoding)];
    const TourResult& closed = results[static_cast<std::size_t>(Mode::Closed)];
    const TourResult& connected = results[static_cast<std::size_t>(Mode::Connected)];
    const double ratio = connected.cpuShare > 0 ? closed.cpuShare / connected.cpuShare : 0;
    const double saving = decoding.cpuShare > 0 ? closed.cpuShare / decoding.cpuShare : 0;
    const bool firstOk = closed.firstMs.median <= connected.firstMs.median && closed.missed == 0;
    std::printf("\n| Target | measured | PASS/FAIL |\n|---|---|---|\n");
    std::printf("| closed CPU / connected CPU, at most 1.25 | %.2f | %s |\n", ratio,
                verdict(ratio <= 1.25));
    std::printf("| closed CPU / decoding CPU, at most 0.75 | %.2f | %s |\n", saving,
                verdict(saving <= 0.75));
    std::printf("| closed median first picture / connected's | %.0f ms / %.0f ms | %s |\n",
                closed.firstMs.median, connected.firstMs.median, verdict(firstOk));
  }
  simulator.stop();
  return verdict.exitStatus(check);
}
