// alarm_bench [rounds=3] [reports=10000] [--check]: the whole form with 16 channels playing from
// the simulated DVR, and alarm reports sent to its port 56000. Prints a Markdown section for
// docs/performance.md.
//
// Each round measures the engine's own cost (2000 reports handed to it directly), then
// alternates a quiet probe (one report every 20 ms, 50 in all) with a flood (`reports`
// reports spread evenly over one second). For every report handled, the time from its send to
// the moment the engine has put the mark on its panel (the engine hands the report to the map
// right after marking, and the benchmark is that map); during the flood a 10 ms timer on the UI
// thread records the longest gap between its ticks. Resident memory is taken before the first
// flood and after the last one, once the queues have drained.
//
// Targets: median mark latency under 20 ms, no UI gap over 100 ms, memory back within 10 MB.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "alarm/alarm.h"
#include "alarm/alarm_map_link.h"
#include "alarm/alarm_report.h"
#include "bench/common/verdict.h"
#include "host/kestrova_form.h"
#include "net/udp_message_client.h"
#include "platform/data_root.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/alarm_sender.h"
#include "sim/dvr_sim.h"
#include "view/preview.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Bytes 106..109 of a report are read by nobody: the benchmark numbers its reports there.
constexpr std::size_t kSequenceOffset = 106;

double rssMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!pred()) {
    if (Clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void idle(std::chrono::milliseconds d) {
  QEventLoop loop;
  QTimer::singleShot(d, &loop, &QEventLoop::quit);
  loop.exec();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(k, v.size() - 1)];
}

struct Spread {
  double median, low, high;
};
Spread spread(const std::vector<double>& v) {
  return {percentile(v, 0.5), *std::min_element(v.begin(), v.end()),
          *std::max_element(v.begin(), v.end())};
}

// The benchmark's map: the engine hands it each report right after marking the panels.
class Probe : public QObject, public TAlarmMapLink {
 public:
  std::vector<Clock::time_point> sentAt;
  std::vector<double> latencyMs;
  std::size_t handled = 0;
  void EnqueueReport(const TAlarmReport& r) override {
    const auto now = Clock::now();
    std::uint32_t seq = 0;
    std::memcpy(&seq, r.bytes().data() + kSequenceOffset, sizeof seq);
    ++handled;
    std::lock_guard lock(sentLock);
    if (seq < sentAt.size() && sentAt[seq] != Clock::time_point{}) {
      latencyMs.push_back(std::chrono::duration<double, std::milli>(now - sentAt[seq]).count());
    }
  }
  QObject* Window() override { return this; }
  std::mutex sentLock;

 protected:
  bool event(QEvent* e) override {
    if (e->type() >= QEvent::User) return true;  // the 0x408 messages
    return QObject::event(e);
  }
};

struct Round {
  double median = 0, p99 = 0, gapMs = 0;
  std::size_t sent = 0, handled = 0;
  std::uint64_t dropped = 0;
};

Round sendReports(sim::DvrSim& dvr, Probe& probe, int count, std::chrono::microseconds spacing,
                  int channel) {
  probe.latencyMs.clear();
  probe.handled = 0;
  {
    std::lock_guard lock(probe.sentLock);
    probe.sentAt.assign(static_cast<std::size_t>(count), Clock::time_point{});
  }
  const std::uint64_t droppedBefore = gUDPMessageClient->DroppedAlarmReports();
  // The UI thread's own tick: the longest gap between two ticks while reports pour in.
  double gapMs = 0;
  QElapsedTimer tick;
  tick.start();
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    gapMs = std::max(gapMs, static_cast<double>(tick.nsecsElapsed()) / 1e6);
    tick.restart();
  });
  timer.start(10);
  std::atomic<bool> done{false};
  std::thread sender([&] {
    sim::AlarmSender& s = *dvr.alarms();
    QByteArray report = s.report(channel, sim::AlarmSender::kMotion, 0);
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
      std::this_thread::sleep_until(t0 + spacing * i);
      const auto seq = static_cast<std::uint32_t>(i);
      std::memcpy(report.data() + kSequenceOffset, &seq, sizeof seq);
      {
        std::lock_guard lock(probe.sentLock);
        probe.sentAt[static_cast<std::size_t>(i)] = Clock::now();
      }
      s.sendRaw(report);
    }
    done = true;
  });
  waitFor([&] { return done.load(); }, 60s);
  sender.join();
  // Whatever is still queued is handled (nothing new for 300 ms), then the gap timer stops.
  for (std::size_t seen = static_cast<std::size_t>(-1); seen != probe.handled;) {
    seen = probe.handled;
    idle(300ms);
  }
  timer.stop();
  Round r;
  r.sent = static_cast<std::size_t>(count);
  r.handled = probe.handled;
  r.dropped = gUDPMessageClient->DroppedAlarmReports() - droppedBefore;
  r.median = percentile(probe.latencyMs, 0.5);
  r.p99 = percentile(probe.latencyMs, 0.99);
  r.gapMs = gapMs;
  return r;
}

bench::Verdicts verdict;

}  // namespace

int main(int argc, char** argv) {
  const bool check = bench::takeCheckFlag(argc, argv);
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  if (qgetenv("KESTROVA_AUDIO").isEmpty()) qputenv("KESTROVA_AUDIO", "null");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int reports = argc > 2 ? std::max(100, std::atoi(argv[2])) : 10000;
  char dataDir[] = "/tmp/kestrova-alarm-bench-XXXXXX";
  if (mkdtemp(dataDir) == nullptr) return 1;
  platform::setDataRoot(dataDir);

  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(16);
  sim::DvrSim dvr(config);
  if (!dvr.start()) {
    std::fprintf(stderr, "alarm_bench: the simulator did not start: %s\n", qPrintable(dvr.error()));
    return 1;
  }
  auto form = std::make_unique<TKestrovaIE_ZK>(dvr.webUrl());
  form->show();
  if (gUDPMessageClient->ListenerPort() != TUDPMessageClient::kAlarmPort) {
    std::fprintf(stderr, "alarm_bench: port 56000 is taken\n");
    return 1;
  }
  if (!waitFor([] { return gSystemInfo != nullptr && gSystemInfo->ChannelCount == 16; }, 20s)) {
    std::fprintf(stderr, "alarm_bench: no directory from the simulator\n");
    return 1;
  }
  form->im_OpenAllClick();
  const bool playing = waitFor(
      [] {
        for (int i = 0; i < 16; ++i) {
          if (!gPreview->Playing(i)) return false;
        }
        return true;
      },
      30s);
  if (!playing) {
    std::fprintf(stderr, "alarm_bench: not every channel plays\n");
    return 1;
  }
  Probe probe;
  gAlarm->SetMap(&probe);
  idle(2s);  // the pictures settle

  // The engine's own cost per report on the UI thread, network aside.
  const auto direct = [&](int n) {
    sim::AlarmSender& s = *dvr.alarms();
    const QByteArray report = s.report(0, sim::AlarmSender::kMotion, 0);
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      gAlarm->HandleReport(report);
      if (i % 100 == 99) QCoreApplication::sendPostedEvents();
    }
    QCoreApplication::sendPostedEvents();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
  };
  std::vector<double> usPerReport;

  std::vector<Round> quiet, flood;
  double rssBefore = 0;
  for (int k = 0; k < rounds; ++k) {
    usPerReport.push_back(direct(2000));
    quiet.push_back(sendReports(dvr, probe, 50, 20ms, k % 16));
    if (k == 0) rssBefore = rssMb();
    flood.push_back(
        sendReports(dvr, probe, reports, std::chrono::microseconds(1'000'000 / reports), k % 16));
  }
  idle(1s);
  const double rssAfter = rssMb();
  gAlarm->SetMap(nullptr);

  auto col = [](const std::vector<Round>& v, double Round::*f) {
    std::vector<double> out;
    for (const Round& r : v) out.push_back(r.*f);
    return spread(out);
  };
  const Spread qMed = col(quiet, &Round::median), qP99 = col(quiet, &Round::p99);
  const Spread fMed = col(flood, &Round::median), fP99 = col(flood, &Round::p99);
  const Spread fGap = col(flood, &Round::gapMs), qGap = col(quiet, &Round::gapMs);
  std::uint64_t sent = 0, handled = 0, dropped = 0;
  for (const Round& r : flood) {
    sent += r.sent;
    handled += r.handled;
    dropped += r.dropped;
  }
  const double growth = rssAfter - rssBefore;
  std::printf("## Alarm reports (`bench/alarm`)\n\n");
  std::printf(
      "Command: `build/bench/alarm/alarm_bench %d %d` (under `/work/tools/nstest`, "
      "offscreen). 16 channels play from the simulator; rounds alternate 50 reports 20 ms "
      "apart with %d reports spread over one second, all to port 56000.\n\n",
      rounds, reports, reports);
  std::printf("| Measure | Median (min-max over %d rounds) | Target | Ratio to target | |\n",
              rounds);
  std::printf("|---|---|---|---|---|\n");
  std::printf("| flood: send to panel mark, median, ms | %.2f (%.2f-%.2f) | 20 ms | %.2f | %s |\n",
              fMed.median, fMed.low, fMed.high, fMed.median / 20, verdict(fMed.median < 20));
  std::printf("| flood: send to panel mark, 99th percentile, ms | %.2f (%.2f-%.2f) | | | |\n",
              fP99.median, fP99.low, fP99.high);
  std::printf(
      "| flood: longest gap between 10 ms UI ticks, ms (ratio: worst round) | %.1f (%.1f-%.1f) | "
      "100 ms | %.2f "
      "| %s |\n",
      fGap.median, fGap.low, fGap.high, fGap.high / 100, verdict(fGap.high <= 100));
  std::printf("| quiet: send to panel mark, median, ms | %.2f (%.2f-%.2f) | | | |\n", qMed.median,
              qMed.low, qMed.high);
  std::printf("| quiet: send to panel mark, 99th percentile, ms | %.2f (%.2f-%.2f) | | | |\n",
              qP99.median, qP99.low, qP99.high);
  std::printf("| quiet: longest gap between UI ticks, ms | %.1f (%.1f-%.1f) | | | |\n", qGap.median,
              qGap.low, qGap.high);
  const Spread cost = spread(usPerReport);
  std::printf(
      "| engine and alarm list on the UI thread, per report, us | %.1f (%.1f-%.1f) | | | |\n",
      cost.median, cost.low, cost.high);
  std::printf(
      "| resident memory before the first flood / after the last, MB | %.1f / %.1f "
      "(%+.1f) | within 10 MB | %.2f | %s |\n\n",
      rssBefore, rssAfter, growth, std::max(0.0, growth) / 10, verdict(growth <= 10));
  std::printf(
      "Flood reports sent: %llu; handled: %llu; dropped at the 1000-report bound: %llu; lost "
      "before the listener read them: %llu.\n",
      static_cast<unsigned long long>(sent), static_cast<unsigned long long>(handled),
      static_cast<unsigned long long>(dropped),
      static_cast<unsigned long long>(sent - std::min(sent, handled + dropped)));
  form.reset();
  dvr.stop();
  return verdict.exitStatus(check);
}
