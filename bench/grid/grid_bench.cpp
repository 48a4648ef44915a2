// grid_bench [seconds] [channels] [rounds] [--format=cif] [--window=896x644] [--check]
//   Runs the preview grid on an offscreen form of `--window`'s size with `channels` (default 49)
//   channels of one simulated DVR (CIF unless `--format` names another, as bench/common reads
//   it: "d1-main"), opened by the batch opener as the open-all button does, and keeps them open
//   for `seconds` (default 60) in each of `rounds` (default 3) rounds. The simulator runs in a
//   child process, so the CPU and memory reported are the client's alone. Reports the time from the
//   open-all request to each panel's first picture (the last one is the figure), the client's CPU
//   over the window as a share of one core, its resident memory, and pictures shown per second per
//   panel. Before that, one panel is opened and closed 20 times, alternately on a channel whose
//   video PES packets carry their length and one whose do not: the time from the open request
//   (client check, connect, login) to the first picture. After it, the same streams are decoded
//   bare (bench/common) at the panels' sizes for the same time, the grid's window and the bare
//   window alternating round by round: the grid's CPU against that.
//   Targets, printed with PASS or FAIL (--check exits 1 when one fails): first picture under
//   30 ms median with lengths; grid CPU within 1.15x of the bare decodes, 1.10x in a window
//   larger than the form's default size (`16 --format=d1-main --window=1600x1000`: 16 D1 panels
//   of about 365 x 228).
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
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bare_decode.h"
#include "bench/common/proc_stats.h"
#include "bench/common/sim_directory.h"
#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "platform/data_root.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "sim/video/video_clip.h"
#include "view/preview.h"
#include "view/preview_set.h"
#include "view/thread_close_all.h"
#include "view/thread_open_all.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k(key);
  while (std::getline(in, line)) {
    if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  bool check = false;
  sim::VideoFormat format = sim::VideoFormat::cif();
  QSize window(TPreview::kFullArea.Right, TPreview::kFullArea.Bottom);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") {
      check = true;
    } else if (a.rfind("--format=", 0) == 0) {
      format = bench::formatNamed(a.substr(9));
    } else if (a.rfind("--window=", 0) == 0) {
      int w = 0;
      int h = 0;
      if (std::sscanf(a.c_str() + 9, "%dx%d", &w, &h) == 2 && w >= TPreview::kFullArea.Right &&
          h >= TPreview::kFullArea.Bottom && w <= 8192 && h <= 8192) {
        window = QSize(w, h);
      }
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  const int seconds = positional.size() > 0 ? std::max(1, std::atoi(positional[0].c_str())) : 60;
  const int channels =
      positional.size() > 1 ? std::clamp(std::atoi(positional[1].c_str()), 2, 49) : 49;
  const int rounds =
      positional.size() > 2 ? std::clamp(std::atoi(positional[2].c_str()), 1, 20) : 3;

  // Before any thread exists: the simulator gets a process of its own.
  sim::SimConfig simConfig;
  simConfig.channelNames = sim::SimConfig::defaultChannelNames(channels);
  simConfig.video.format = format;
  // The second channel sends no PES lengths, for the first-picture comparison.
  sim::VideoBehaviour noLengths = simConfig.video;
  noLengths.videoPesLengths = false;
  simConfig.videoPerChannel[1] = noLengths;
  bench::SimChild simulator = bench::startSimChild(simConfig, format);
  if (!simulator.started()) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  const std::array<int, sim::kPortCount>& simPorts = simulator.ports;

  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  char root[] = "/tmp/grid_bench-XXXXXX";
  if (mkdtemp(root) == nullptr) return 1;
  platform::setDataRoot(root);

  int result = 0;
  {
    settings::TNetClientSet directory;
    bench::fillSimDirectory(directory, channels, simPorts);
    settings::TSystemInfo info(directory);
    TPreviewSet previewSet;
    QWidget form;
    form.resize(window);
    TNetClient net(directory, info);
    TUDPMessageClient udp;
    auto preview = std::make_unique<TPreview>(
        &form, &form, TPreview::Links{&info, &directory, &previewSet, &net, &udp});
    preview->ApplyDefaultLayout(info.ChannelCount, info.PanelRects, info.ChannelCount,
                                static_cast<int>(info.PanelRects.size()) - 1);
    // As the form lays out a larger window: the video area grows by what the window gained.
    const int grownX = window.width() - TPreview::kFullArea.Right;
    const int grownY = window.height() - TPreview::kFullArea.Bottom;
    preview->SetAreas({TPreview::kNormalArea.Left, TPreview::kNormalArea.Top,
                       TPreview::kNormalArea.Right + grownX, TPreview::kNormalArea.Bottom + grownY},
                      {0, 0, window.width(), window.height()}, grownX);
    form.show();
    TThreadOpenAll openAll(nullptr);
    TThreadCloseAll closeAll(nullptr);
    for (TBatchThread* t :
         {static_cast<TBatchThread*>(&openAll), static_cast<TBatchThread*>(&closeAll)}) {
      t->SetPanels(preview.get());
    }
    openAll.SetPeer(&closeAll);
    closeAll.SetPeer(&openAll);
    bench::pumpEvents(200ms);

    // One panel at a time: open request to first picture, with and without PES lengths.
    std::vector<double> firstWith;
    std::vector<double> firstWithout;
    for (int round = 0; round < 20; ++round) {
      const int panel = round % 2;  // channel 0 sends lengths, channel 1 does not
      const auto shown = preview->Record(panel).Panel->picturesReceived();
      const auto start = Clock::now();
      preview->RequestOpen(panel);
      while (preview->Record(panel).Panel->picturesReceived() == shown &&
             Clock::now() - start < 5s) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(200us);
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      (panel == 0 ? firstWith : firstWithout).push_back(ms);
      preview->ClosePreview(panel);
      bench::pumpEvents(300ms);
    }

    // The bare baseline decodes the same streams at the panels' sizes, at the same pace.
    std::vector<bench::ClipUnits> clips;
    std::vector<QSize> sizes;
    for (int i = 0; i < channels; ++i) {
      clips.push_back(bench::clipUnits(i, format));
      sizes.push_back(preview->Record(i).Panel->size());
    }

    // Rounds alternate one client window and one bare window of the same length, so a change
    // in the machine's load falls on both sides alike. The first round's open-all also gives
    // the first-picture figures.
    std::vector<double> firstMs(static_cast<std::size_t>(channels), -1);
    std::vector<double> rate(static_cast<std::size_t>(channels));
    std::vector<double> clientShares, bareShares, ratios;
    int seen = 0;
    double wall = 0;
    for (int round = 0; round < rounds; ++round) {
      const auto t0 = Clock::now();
      openAll.Request(-1, true, false, false);
      std::vector<bool> shownOnce(static_cast<std::size_t>(channels), false);
      int shownNow = 0;
      while (shownNow < channels && Clock::now() - t0 < 60s) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(1ms);
        for (int i = 0; i < channels; ++i) {
          const auto k = static_cast<std::size_t>(i);
          if (!shownOnce[k] && preview->Record(i).Panel->picturesReceived() > 0) {
            shownOnce[k] = true;
            ++shownNow;
            if (round == 0) {
              firstMs[k] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            }
          }
        }
      }
      if (round == 0) seen = shownNow;
      if (shownNow < channels) {
        std::fprintf(stderr, "round %d: only %d of %d panels showed a picture\n", round, shownNow,
                     channels);
        result = 2;
      }
      bench::pumpEvents(2s);  // every stream past its first key frame

      std::vector<std::uint64_t> before(static_cast<std::size_t>(channels));
      for (int i = 0; i < channels; ++i) {
        before[static_cast<std::size_t>(i)] = preview->Record(i).Panel->picturesReceived();
      }
      const double cpu0 = bench::rusageSeconds(RUSAGE_SELF);
      const auto w0 = Clock::now();
      bench::pumpEvents(std::chrono::seconds(seconds));
      wall = std::chrono::duration<double>(Clock::now() - w0).count();
      const double cpu = bench::rusageSeconds(RUSAGE_SELF) - cpu0;
      for (int i = 0; i < channels; ++i) {
        rate[static_cast<std::size_t>(i)] =
            static_cast<double>(preview->Record(i).Panel->picturesReceived() -
                                before[static_cast<std::size_t>(i)]) /
            wall;
      }
      // Every panel closed before the bare window, so the two sides never overlap.
      const auto closing = Clock::now();
      while (openAll.Busy() && Clock::now() - closing < 10s) bench::pumpEvents(10ms);
      closeAll.Request(-1, true, false, false, false, -1);
      bench::pumpEvents(100ms);
      while (closeAll.Busy() && Clock::now() - closing < 20s) bench::pumpEvents(10ms);
      bench::pumpEvents(500ms);

      const auto bare = bench::runBareDecoders(clips, sizes, std::chrono::seconds(seconds), true);
      clientShares.push_back(cpu / wall);
      bareShares.push_back(bare.cpuSeconds / bare.wallSeconds);
      ratios.push_back(bareShares.back() > 0 ? clientShares.back() / bareShares.back() : 0);
      std::fprintf(stderr, "round %d: client %.1f %%, bare %.1f %%, ratio %.3f\n", round,
                   100 * clientShares.back(), 100 * bareShares.back(), ratios.back());
    }
    openAll.Stop();
    closeAll.CloseEverythingAndStop();
    bench::pumpEvents(500ms);
    std::vector<double> sortedRate = rate;
    std::sort(sortedRate.begin(), sortedRate.end());
    std::vector<double> sortedFirst = firstMs;
    std::sort(sortedFirst.begin(), sortedFirst.end());
    const auto clientShare = bench::spreadOf(clientShares);
    const auto bareShare = bench::spreadOf(bareShares);
    const auto ratio = bench::spreadOf(ratios);

    std::printf("| Measure | Result |\n|---|---|\n");
    const auto with = bench::spreadOf(firstWith);
    const auto without = bench::spreadOf(firstWithout);
    std::printf(
        "| open request to first picture, PES lengths, median (spread) of 10 | %.1f ms "
        "(%.1f-%.1f) |\n",
        with.median, with.low, with.high);
    std::printf(
        "| open request to first picture, no PES lengths, median (spread) of 10 | %.1f "
        "ms (%.1f-%.1f) |\n",
        without.median, without.low, without.high);
    const QSize panel = sizes.empty() ? QSize() : sizes.front();
    std::printf("| channels open (%s, 25 fps, panels %dx%d in %dx%d) | %d of %d |\n",
                format.name().c_str(), panel.width(), panel.height(), window.width(),
                window.height(), seen, channels);
    std::printf("| open all to the first picture, median panel | %.0f ms |\n",
                sortedFirst[sortedFirst.size() / 2]);
    std::printf("| open all to the last panel's first picture | %.0f ms |\n", sortedFirst.back());
    std::printf(
        "| client CPU, %d windows of %.0f s, median (spread) | %.1f %% (%.1f-%.1f) of one core |\n",
        rounds, wall, 100 * clientShare.median, 100 * clientShare.low, 100 * clientShare.high);
    std::printf("| client resident memory (now / peak) | %.1f / %.1f MB |\n",
                statusKb("VmRSS:") / 1024.0, statusKb("VmHWM:") / 1024.0);
    std::printf(
        "| pictures shown per second per panel (min / median / max) | %.1f / %.1f / %.1f |\n",
        sortedRate.front(), sortedRate[sortedRate.size() / 2], sortedRate.back());
    std::printf(
        "| bare decodes of the same streams at the panels' sizes, alternating windows | %.1f %% "
        "(%.1f-%.1f) of one core |\n",
        100 * bareShare.median, 100 * bareShare.low, 100 * bareShare.high);
    std::printf("| grid CPU / bare decodes, per round | %.3f (%.3f-%.3f) |\n", ratio.median,
                ratio.low, ratio.high);

    std::printf("\n| target | measured | limit | result |\n|---|---|---|---|\n");
    bool pass = bench::reportTarget("first picture with PES lengths, median ms / 30 ms",
                                    with.median / 30.0, 1.0, true);
    // A larger window's panels show larger pictures, whose decoding outweighs the grid's own
    // cost further.
    const bool large = window != QSize(TPreview::kFullArea.Right, TPreview::kFullArea.Bottom);
    pass = bench::reportTarget("grid CPU / bare decodes, median of alternating rounds",
                               ratio.median, large ? 1.10 : 1.15, true) &&
           pass;
    if (check && !pass) result = 1;
    preview.reset();
  }
  simulator.stop();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return result;
}
