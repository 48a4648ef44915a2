// decode_bench single [cif|d1|720p] [baseline|main] [seconds]
//   CPU (user + sys) of one stream through T15_OpenStream/Play/InputData into a display target
//   of the picture's own size, against `ffmpeg -threads 1 -filter_threads 1 -i clip -pix_fmt
//   bgra -f null -` on the same bytes, measured in the same run.
// decode_bench fullscreen [1080p|1440p|720p|d1|cif] [h265|main|baseline] [seconds=10]
//                        [--rounds=5] [--size=1920x1080] [--check]
//   One channel paced in real time into one video surface of a full screen's size, fed as a
//   receive thread feeds, against a bare decode of the same stream (libavcodec and libswscale
//   called directly, one thread) with one conversion a picture to that size at the same pace,
//   in alternating rounds. Target: the program's cores (everything but the feeder: the decode
//   thread, the conversion, the surface painting) within 1.10x of the bare decode's, and every
//   picture shown in every round; --check exits 1 when one fails.
// decode_bench shrink [cif|d1] [baseline|main] FILE.png
//   The first picture shrunk to a 7 x 7 panel (107 x 79): a careful reference (Qt's smooth
//   scaling of the test picture), libswscale's plain bilinear filter, and the decoder's way
//   (every second row when enough remain, area averaging for a large shrink), side by side at
//   three times the size, with each one's difference from the reference and its cost.
// decode_bench live [cif|d1] [baseline|main] [ports] [seconds] [--targets] [--quality=N]
//                   [--runs=N] [--check]
//   `ports` simulated channels paced in real time, each into a video surface of a 7 x 7 grid
//   (or a bare display target with --targets, where pictures are handed over but, with nothing
//   drawing them, never converted), fed as the receive threads feed: each block
//   offered again every 3 ms while refused. Run it under `taskset -c 0,1` for the 2-core
//   figure. Reports CPU by thread kind, resident memory, pictures per second per port and the
//   longest time a block waited to be taken. --quality=2 decodes split-screen pictures in full
//   (with the deblocking filter) to show what skipping it saves. --runs repeats the whole run
//   in fresh processes and reports each; the targets (every run real time: 25 pictures/s mean
//   and at least 24.5 on every port; the 99th percentile of how far pictures are behind their
//   input under 200 ms) are printed with PASS or FAIL, and --check exits 1 when one fails.
//   Each run is followed by bare decodes of the same streams (libavcodec and libswscale called
//   directly, one thread each, same cores, pace and panel size) for context: whether the
//   machine could decode them in time at all, and the program's cores against the bare ones.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bare_decode.h"
#include "bench/common/proc_stats.h"
#include "platform/decoder/t15dec.h"
#include "sim/video/channel_stream.h"
#include "sim/video/test_picture.h"
#include "view/video_surface.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// CPU seconds of this process's threads, summed by the first four letters of their names.
std::map<std::string, double> cpuByThreadKind() {
  std::map<std::string, double> out;
  const long ticks = sysconf(_SC_CLK_TCK);
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string line;
    std::getline(in, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1).substr(0, 4);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    out[name] += (utime + stime) / static_cast<double>(ticks);
  }
  closedir(dir);
  return out;
}

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  }
  return 0;
}

// Stands in for the receive threads and the server, and is measured apart from the program:
// feeds port p the stream streams[p] paced in real time, in blocks of at most 100 KB, each
// refused block offered again every 3 ms.
class Feeder {
 public:
  explicit Feeder(std::vector<sim::ChannelStream*> streams)
      : streams_(std::move(streams)), thread_([this] { run(); }) {}
  ~Feeder() { stop(); }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

  void startMeasuring() { measuring_ = true; }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Over the measured window; read after stop().
  double cpuSeconds() const { return cpu_; }
  long long longestRefusalUs() const { return longestRefusalUs_.load(); }

 private:
  void run() {
    const std::size_t ports = streams_.size();
    std::vector<std::vector<std::uint8_t>> pending(ports);
    std::vector<std::size_t> offset(ports, 0);
    std::vector<Clock::time_point> refusedSince(ports);
    for (std::size_t p = 0; p < ports; ++p) {
      pending[p].assign(streams_[p]->header().begin(), streams_[p]->header().end());
    }
    double cpuAtStart = 0;
    bool wasMeasuring = false;
    while (!stop_.load()) {
      const auto now = Clock::now();
      if (measuring_.load() && !wasMeasuring) {
        wasMeasuring = true;
        cpuAtStart = bench::threadCpuSeconds();
      }
      for (std::size_t p = 0; p < ports; ++p) {
        feed(static_cast<int>(p), now, pending[p], offset[p], refusedSince[p]);
      }
      std::this_thread::sleep_until(now + 3ms);
    }
    if (wasMeasuring) cpu_ = bench::threadCpuSeconds() - cpuAtStart;
  }

  void feed(int port, Clock::time_point now, std::vector<std::uint8_t>& buf, std::size_t& off,
            Clock::time_point& refusedSince) {
    if (off == buf.size()) {
      buf.clear();
      off = 0;
    }
    streams_[static_cast<std::size_t>(port)]->readDue(now, buf);
    while (off < buf.size()) {
      const std::size_t n = std::min<std::size_t>(102400, buf.size() - off);
      if (!T15_InputData(port, buf.data() + off, static_cast<int>(n), 0)) {
        if (refusedSince == Clock::time_point{}) refusedSince = now;
        return;
      }
      if (refusedSince != Clock::time_point{}) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - refusedSince)
                .count();
        if (measuring_.load()) {
          longestRefusalUs_ = std::max<long long>(longestRefusalUs_.load(), waited);
        }
        refusedSince = {};
      }
      off += n;
    }
  }

  const std::vector<sim::ChannelStream*> streams_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> measuring_{false};
  std::atomic<long long> longestRefusalUs_{0};
  double cpu_ = 0;  // written by the feeder thread before it ends
  std::thread thread_;
};

// What the process spent over one measured window: its CPU, and its threads' by kind.
struct Window {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  std::map<std::string, double> before;
  std::map<std::string, double> after;
  // Cores of the threads whose names begin with `kind` ("kdec" the decode threads, "deco" the
  // main thread, which carries the program's name).
  double cores(const char* kind) const {
    const auto a = after.find(kind);
    const auto b = before.find(kind);
    return ((a == after.end() ? 0 : a->second) - (b == before.end() ? 0 : b->second)) / wallSeconds;
  }
};

// Lets the program run 2 s (every port past its first key frame), calls `atStart`, then measures
// `length` of it; `runFor` runs the program for a while.
Window measureWindow(const std::function<void(std::chrono::milliseconds)>& runFor,
                     std::chrono::seconds length, Feeder& feeder,
                     const std::function<void()>& atStart) {
  runFor(2s);
  atStart();
  Window w;
  w.before = cpuByThreadKind();
  const double cpuBefore = bench::rusageSeconds(RUSAGE_SELF);
  const auto t0 = Clock::now();
  feeder.startMeasuring();
  runFor(length);
  w.wallSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  w.cpuSeconds = bench::rusageSeconds(RUSAGE_SELF) - cpuBefore;
  w.after = cpuByThreadKind();
  return w;
}

void runEventsFor(std::chrono::milliseconds d) {
  // A loop of its own: quitting the application would close (hide) the windows.
  QEventLoop loop;
  QTimer::singleShot(d, &loop, &QEventLoop::quit);
  loop.exec();
}

// `profile` baseline or main (H.264), or h265.
sim::VideoFormat parseFormat(const std::string& size, const std::string& profile) {
  return bench::formatNamed(size + "-" + profile);
}

// CPU of one ffmpeg run over `file`, or a negative number when it fails.
double ffmpegCpu(const std::string& file) {
  const double before = bench::rusageSeconds(RUSAGE_CHILDREN);
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("ffmpeg", "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-threads", "1",
           "-filter_threads", "1", "-i", file.c_str(), "-pix_fmt", "bgra", "-f", "null", "-",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return bench::rusageSeconds(RUSAGE_CHILDREN) - before;
}

// CPU of this process for one stream fed as fast as the port takes it.
double oursCpu(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& ts,
               QSize display, std::uint64_t* pictures) {
  auto target = platform::VideoTarget::create();
  target->setDisplaySize(display);
  const double before = bench::rusageSeconds(RUSAGE_SELF);
  T15_OpenStream(0, header.data(), 64, 2);
  T15_Play(0, target.get());
  T15_InputData(0, header.data(), 64, 0);
  for (std::size_t pos = 0; pos < ts.size();) {
    const std::size_t n = std::min<std::size_t>(102400, ts.size() - pos);
    if (T15_InputData(0, ts.data() + pos, static_cast<int>(n), 0)) {
      pos += n;
    } else {
      std::this_thread::sleep_for(3ms);
    }
  }
  while (!platform::decoderPortIdle(0)) std::this_thread::sleep_for(1ms);
  T15_CloseStream(0);
  *pictures = target->picturesReceived();
  return bench::rusageSeconds(RUSAGE_SELF) - before;
}

int single(const sim::VideoFormat& format, int seconds) {
  sim::ChannelStream stream(1, format);
  if (!stream.valid()) {
    std::fprintf(stderr, "no clip\n");
    return 1;
  }
  std::vector<std::uint8_t> header(stream.header().begin(), stream.header().end());
  std::vector<std::uint8_t> ts;
  stream.readUntil(std::chrono::seconds(seconds), ts);
  const std::string file = "/tmp/kestrova-bench-" + format.name() + ".ts";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
  }
  // Several rounds, alternating, and the best of each: the machine is shared.
  double best = 1e9;
  double bestOurs = 1e9;
  double bestGrid = 1e9;
  std::uint64_t pictures = 0;
  std::uint64_t gridPictures = 0;
  for (int round = 0; round < 5; ++round) {
    const double f = ffmpegCpu(file);
    if (f < 0) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
    best = std::min(best, f);
    bestOurs =
        std::min(bestOurs, oursCpu(header, ts, QSize(format.width, format.height), &pictures));
    bestGrid = std::min(bestGrid, oursCpu(header, ts, QSize(107, 79), &gridPictures));
  }
  std::remove(file.c_str());
  const double frames = static_cast<double>(stream.framesSent());
  std::printf("| %s | %.0f | %.2f | %.2f | %.3f | %.2f | %.2f |\n", format.name().c_str(), frames,
              best * 1000 / frames, bestOurs * 1000 / frames, bestOurs / best,
              bestGrid * 1000 / frames, bestOurs * 100 / seconds);
  // Pictures whose PES packet carries a length are complete with their last byte; a last one
  // without (a large key frame) waits for the next picture.
  const auto sent = static_cast<std::uint64_t>(stream.framesSent());
  const auto complete = [&](std::uint64_t n) { return n == sent || n + 1 == sent; };
  if (!complete(pictures) || !complete(gridPictures)) {
    std::fprintf(stderr, "picture count %llu, expected %llu\n",
                 static_cast<unsigned long long>(pictures), static_cast<unsigned long long>(sent));
    return 1;
  }
  const bool pass = bestOurs / best <= 1.15;
  std::printf("| ours / ffmpeg, %s | %.3f | at most 1.15 | %s |\n", format.name().c_str(),
              bestOurs / best, pass ? "PASS" : "FAIL");
  return pass ? 0 : 3;
}

// What one run reports to the parent that alternates runs in child processes.
struct RunFigures {
  double cores = 0;
  double meanFps = 0;
  double minFps = 0;
  double behindP99Ms = 0;
  bool pass = false;
};

void report(int fd, const RunFigures& f) {
  if (fd >= 0) (void)!write(fd, &f, sizeof f);
}

int live(int argc, char** argv, const sim::VideoFormat& format, int ports, int seconds,
         bool surfaces, int quality, int figuresFd = -1) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  std::vector<int> channels;
  for (int p = 0; p < ports; ++p) channels.push_back(p + 1);
  sim::VideoClip::prepare(channels, format);

  // The normal video area of the form, split 7 x 7.
  QWidget grid;
  grid.resize(757, 559);
  auto* layout = new QGridLayout(&grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  std::vector<view::VideoSurface*> shown;
  std::vector<std::shared_ptr<platform::VideoTarget>> bare;
  std::vector<platform::VideoTarget*> windows;
  for (int p = 0; p < ports; ++p) {
    if (surfaces) {
      auto* s = new view::VideoSurface(&grid);
      layout->addWidget(s, p / 7, p % 7);
      shown.push_back(s);
    } else {
      bare.push_back(platform::VideoTarget::create());
      bare.back()->setDisplaySize(QSize(107, 79));
    }
  }
  if (surfaces) {
    grid.show();
    QApplication::processEvents();
    for (auto* s : shown) windows.push_back(s->handle());
  } else {
    for (auto& t : bare) windows.push_back(t.get());
  }
  const auto received = [&](int p) {
    return surfaces ? shown[static_cast<std::size_t>(p)]->picturesReceived()
                    : bare[static_cast<std::size_t>(p)]->picturesReceived();
  };

  std::vector<std::unique_ptr<sim::ChannelStream>> streams;
  for (int p = 0; p < ports; ++p) {
    streams.push_back(std::make_unique<sim::ChannelStream>(p + 1, format));
    T15_OpenStream(p, streams.back()->header().data(), 64, 2);
    T15_SetPicQuality(p, quality);
    T15_Play(p, windows[static_cast<std::size_t>(p)]);
  }

  std::vector<sim::ChannelStream*> feeds;
  for (auto& st : streams) feeds.push_back(st.get());
  Feeder feeder(feeds);
  std::vector<std::uint64_t> before;
  const Window w = measureWindow(
      surfaces ? std::function<void(std::chrono::milliseconds)>(runEventsFor)
               : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
      std::chrono::seconds(seconds), feeder,
      [&] {
        for (int p = 0; p < ports; ++p) before.push_back(received(p));
      });
  const double wall = w.wallSeconds;
  const double cpu = w.cpuSeconds;
  const long rssKb = statusKb("VmRSS:");
  double minFps = 1e9;
  double sumFps = 0;
  for (int p = 0; p < ports; ++p) {
    const double fps =
        static_cast<double>(received(p) - before[static_cast<std::size_t>(p)]) / wall;
    minFps = std::min(minFps, fps);
    sumFps += fps;
  }
  feeder.stop();
  const double feed = feeder.cpuSeconds();
  // How far behind their input the pictures were, over every port together.
  platform::DecoderPortStats all;
  std::uint64_t skippedLate = 0;
  for (int p = 0; p < ports; ++p) {
    const auto st = platform::decoderPortStats(p);
    for (std::size_t i = 0; i < all.behindHistogram.size(); ++i) {
      all.behindHistogram[i] += st.behindHistogram[i];
    }
    all.behindMaxMs = std::max(all.behindMaxMs, st.behindMaxMs);
    skippedLate += st.picturesSkippedLate;
  }
  for (int p = 0; p < ports; ++p) T15_CloseStream(p);
  const auto p99 = platform::behindPercentileMs(all, 0.99);
  std::printf(
      "| %d x %s | %s, quality %d | %.2f | %.2f | %.2f | %.2f | %.1f | %.1f | %.0f | %lld | %lld "
      "| %lld | %llu |\n",
      ports, format.name().c_str(), surfaces ? "surfaces" : "targets", quality, (cpu - feed) / wall,
      w.cores("kdec"), w.cores("deco"), feed / wall, sumFps / ports, minFps,
      static_cast<double>(rssKb) / 1024.0, feeder.longestRefusalUs() / 1000,
      static_cast<long long>(p99), static_cast<long long>(all.behindMaxMs),
      static_cast<unsigned long long>(skippedLate));
  std::fflush(stdout);
  const bool realTime = sumFps / ports >= 24.9 && minFps >= 24.5;
  report(figuresFd, {(cpu - feed) / wall, sumFps / ports, minFps, static_cast<double>(p99),
                     realTime && p99 < 200});
  return realTime && p99 < 200 ? 0 : 3;
}

// The same streams decoded bare on the same cores at the same pace and panel size, so a run
// that falls behind can be told apart from a machine that cannot decode them in time at all.
int bareLive(const sim::VideoFormat& format, int ports, int seconds, int quality, int figuresFd) {
  std::vector<int> channels;
  for (int p = 0; p < ports; ++p) channels.push_back(p + 1);
  sim::VideoClip::prepare(channels, format);
  std::vector<bench::ClipUnits> clips;
  for (int p = 0; p < ports; ++p) clips.push_back(bench::clipUnits(p + 1, format));
  const std::vector<QSize> outputs(static_cast<std::size_t>(ports), QSize(107, 79));
  bench::runBareDecoders(clips, outputs, 2s, quality <= 1);  // past the first key frames
  const auto r =
      bench::runBareDecoders(clips, outputs, std::chrono::seconds(seconds), quality <= 1);
  const double fps = static_cast<double>(r.pictures) / r.wallSeconds / ports;
  std::printf(
      "| %d x %s | bare decodes, quality %d | %.2f | %.2f | - | - | %.1f | - | - | - | "
      "%.0f (late) | %.0f (late) | - |\n",
      ports, format.name().c_str(), quality, r.cpuSeconds / r.wallSeconds,
      r.cpuSeconds / r.wallSeconds, fps, r.lateP99Ms, r.lateMaxMs);
  std::fflush(stdout);
  report(figuresFd, {r.cpuSeconds / r.wallSeconds, fps, fps, r.lateP99Ms, r.lateP99Ms < 200});
  return 0;
}

// One channel at full screen: the program's path (decode thread, conversion to the screen's
// size, the surface painting it) against a bare decode with one conversion to that size.
struct FullScreenRound {
  double cores = 0;
  double picturesPerSecond = 0;
  double decodeCores = 0;  // the program's decode thread (conversion included)
  double uiCores = 0;      // its UI thread, painting the surface
};

FullScreenRound fullScreenProgram(const sim::VideoFormat& format, QSize size, int seconds) {
  view::VideoSurface surface;
  surface.resize(size);
  surface.show();
  QApplication::processEvents();
  sim::ChannelStream stream(1, format);
  T15_OpenStream(0, stream.header().data(), 64, 2);
  T15_SetPicQuality(0, 1);
  T15_Play(0, surface.handle());
  Feeder feeder({&stream});
  std::uint64_t before = 0;
  const Window w = measureWindow(runEventsFor, std::chrono::seconds(seconds), feeder,
                                 [&] { before = surface.picturesReceived(); });
  const auto received = surface.picturesReceived() - before;
  feeder.stop();
  T15_CloseStream(0);
  return {(w.cpuSeconds - feeder.cpuSeconds()) / w.wallSeconds,
          static_cast<double>(received) / w.wallSeconds, w.cores("kdec"), w.cores("deco")};
}

FullScreenRound fullScreenBare(const bench::ClipUnits& clip, QSize size, int seconds) {
  bench::runBareDecoders({clip}, {size}, 2s, false);  // past the first key frame
  const auto r = bench::runBareDecoders({clip}, {size}, std::chrono::seconds(seconds), false);
  return {r.cpuSeconds / r.wallSeconds, static_cast<double>(r.pictures) / r.wallSeconds};
}

int fullScreen(int argc, char** argv, const sim::VideoFormat& format, QSize size, int seconds,
               int rounds, bool check) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  sim::VideoClip::prepare({1}, format);
  const bench::ClipUnits clip = bench::clipUnits(1, format);
  if (clip.units.empty()) {
    std::fprintf(stderr, "no clip\n");
    return 1;
  }
  std::ifstream load("/proc/loadavg");
  std::string loadAverage;
  std::getline(load, loadAverage);
  std::printf("%s into %dx%d, %d s a round, load average at start %s\n\n", format.name().c_str(),
              size.width(), size.height(), seconds, loadAverage.c_str());
  std::printf(
      "| round | program cores | decode thread | UI thread | program pictures/s | bare "
      "cores | bare pictures/s | ratio |\n|---|---|---|---|---|---|---|---|\n");
  std::vector<double> program;
  std::vector<double> bare;
  std::vector<double> ratios;
  double slowest = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto p = fullScreenProgram(format, size, seconds);
    const auto b = fullScreenBare(clip, size, seconds);
    program.push_back(p.cores);
    bare.push_back(b.cores);
    ratios.push_back(b.cores > 0 ? p.cores / b.cores : 0);
    slowest = std::min(slowest, p.picturesPerSecond);
    std::printf("| %d | %.3f | %.3f | %.3f | %.1f | %.3f | %.1f | %.3f |\n", round + 1, p.cores,
                p.decodeCores, p.uiCores, p.picturesPerSecond, b.cores, b.picturesPerSecond,
                ratios.back());
    std::fflush(stdout);
  }
  const auto r = bench::spreadOf(ratios);
  std::printf("\nmedians: program %.3f cores, bare %.3f cores; ratio %.3f (%.3f-%.3f)\n\n",
              bench::spreadOf(program).median, bench::spreadOf(bare).median, r.median, r.low,
              r.high);
  std::printf("| target | ratio | limit | result |\n|---|---|---|---|\n");
  bool pass = bench::reportTarget(
      "program / bare decode and one conversion, " + format.name() + " full screen", r.median, 1.10,
      true);
  // Real time: the slowest round still shows every picture the server sends.
  pass = bench::reportTarget("pictures shown a second, slowest round / 25", slowest / 25, 0.98,
                             false) &&
         pass;
  return check && !pass ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "single";
  const std::string size = argc > 2 ? argv[2] : "cif";
  const std::string profile = argc > 3 ? argv[3] : "baseline";
  const auto format = parseFormat(size, profile);
  if (mode == "fullscreen") {
    int seconds = 10;
    int rounds = 5;
    QSize screen(1920, 1080);
    bool check = false;
    for (int i = 4; i < argc; ++i) {
      int w = 0;
      int h = 0;
      if (std::strcmp(argv[i], "--check") == 0) {
        check = true;
      } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
        rounds = std::max(1, std::atoi(argv[i] + 9));
      } else if (std::sscanf(argv[i], "--size=%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
        screen = QSize(w, h);
      } else if (argv[i][0] != '-') {
        seconds = std::max(2, std::atoi(argv[i]));
      }
    }
    return fullScreen(argc, argv, format, screen, seconds, rounds, check);
  }
  if (mode == "single") {
    const int seconds =
        argc > 4 && argv[4][0] != '-' ? std::atoi(argv[4]) : (size == "cif" ? 240 : 60);
    bool check = false;
    for (int i = 4; i < argc; ++i) check = check || std::strcmp(argv[i], "--check") == 0;
    const int r = single(format, seconds);
    return r == 1 ? 1 : (check && r != 0 ? 1 : 0);
  }
  if (mode == "live") {
    const int ports = argc > 4 ? std::atoi(argv[4]) : 49;
    const int seconds = argc > 5 ? std::atoi(argv[5]) : 20;
    bool targets = false;
    bool check = false;
    int quality = 1;
    int runs = 1;
    std::vector<char*> childArgs;
    for (int i = 0; i < argc; ++i) {
      if (i >= 6 && std::strncmp(argv[i], "--runs=", 7) == 0) {
        runs = std::max(1, std::atoi(argv[i] + 7));
        continue;
      }
      if (i >= 6 && std::strcmp(argv[i], "--check") == 0) {
        check = true;
        continue;
      }
      if (i >= 6 && std::strcmp(argv[i], "--targets") == 0) targets = true;
      if (i >= 6 && std::strncmp(argv[i], "--quality=", 10) == 0) quality = std::atoi(argv[i] + 10);
      childArgs.push_back(argv[i]);
    }
    std::printf(
        "| streams | into | cores (without the feeder) | decode threads | UI thread | "
        "feeder | pictures/s per port, mean | min | RSS MB | longest refusal ms | behind "
        "p99 ms | behind max ms | skipped late |\n|---|---|---|---|---|---|---|---|---|---|"
        "---|---|---|\n");
    std::fflush(stdout);
    if (runs == 1 && !check) {
      return live(argc, argv, format, std::clamp(ports, 1, T15_PORT_COUNT), seconds, !targets,
                  quality) == 1
                 ? 1
                 : 0;
    }
    // Each run in a fresh process, so no run inherits another's threads, caches or clips; each
    // is followed by the bare decodes of the same streams, so both see the same machine.
    childArgs.push_back(nullptr);
    const int clamped = std::clamp(ports, 1, T15_PORT_COUNT);
    const auto runChild = [&](bool bareRun, RunFigures* out) {
      int fds[2];
      if (pipe(fds) != 0) return false;
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        int childArgc = static_cast<int>(childArgs.size()) - 1;
        _exit(bareRun ? bareLive(format, clamped, seconds, quality, fds[1])
                      : live(childArgc, childArgs.data(), format, clamped, seconds, !targets,
                             quality, fds[1]));
      }
      close(fds[1]);
      const bool got = pid > 0 && read(fds[0], out, sizeof *out) == sizeof *out;
      close(fds[0]);
      int status = 0;
      if (pid > 0) waitpid(pid, &status, 0);
      return got;
    };
    int passed = 0;
    int barePassed = 0;
    std::vector<double> ratios;
    std::vector<double> clientCores;
    std::vector<double> bareCores;
    for (int r = 0; r < runs; ++r) {
      RunFigures client;
      RunFigures bare;
      if (runChild(false, &client) && client.pass) ++passed;
      if (runChild(true, &bare)) {
        if (bare.pass) ++barePassed;
        if (bare.cores > 0 && client.cores > 0) {
          ratios.push_back(client.cores / bare.cores);
          clientCores.push_back(client.cores);
          bareCores.push_back(bare.cores);
        }
      }
    }
    const bool pass = passed == runs;
    std::printf("\n| target | measured | limit | result |\n|---|---|---|---|\n");
    std::printf(
        "| runs real time (25/s mean, every port at least 24.5) with behind p99 under "
        "200 ms | %d of %d | all | %s |\n",
        passed, runs, pass ? "PASS" : "FAIL");
    // Context, not a target: what the machine managed bare in the same run.
    std::printf(
        "| bare decodes of the same streams on the same cores in time (late p99 under "
        "200 ms) | %d of %d | (context) | - |\n",
        barePassed, runs);
    if (!ratios.empty()) {
      const auto r = bench::spreadOf(ratios);
      std::printf(
          "| cores: program %.2f, bare %.2f, program / bare median %.2f (%.2f-%.2f) | "
          "| (context) | - |\n",
          bench::spreadOf(clientCores).median, bench::spreadOf(bareCores).median, r.median, r.low,
          r.high);
    }
    return check && !pass ? 1 : 0;
  }
  if (mode == "shrink" && argc > 4) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QSize panel(107, 79);
    const auto clip = bench::clipUnits(1, format);
    double plainUs = 0;
    double oursUs = 0;
    const QImage plain = bench::shrinkFirstPicture(clip, panel, false, &plainUs);
    const QImage ours = bench::shrinkFirstPicture(clip, panel, true, &oursUs);
    const QImage reference =
        sim::drawTestPicture(1, 0, sim::kKeyFrameInterval, format.width, format.height)
            .scaled(panel, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    const auto difference = [](const QImage& a, const QImage& b) {
      double sum = 0;
      for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
          const QRgb p = a.pixel(x, y);
          const QRgb q = b.pixel(x, y);
          sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                 std::abs(qBlue(p) - qBlue(q));
        }
      }
      return sum / (3.0 * a.width() * a.height());
    };
    const int scale = 3;
    const int gap = 8;
    QImage sheet(3 * panel.width() * scale + 4 * gap, panel.height() * scale + 2 * gap + 20,
                 QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    const QImage pictures[3] = {reference, plain, ours};
    const char* names[3] = {"reference", "bilinear, every row", "the decoder's shrink"};
    for (int i = 0; i < 3; ++i) {
      const int x = gap + i * (panel.width() * scale + gap);
      painter.drawImage(QRect(x, gap, panel.width() * scale, panel.height() * scale), pictures[i]);
      painter.drawText(QPoint(x, panel.height() * scale + gap + 15), names[i]);
    }
    painter.end();
    sheet.save(argv[4]);
    std::printf(
        "| %s into 107 x 79 | difference from the reference | CPU per conversion |\n"
        "|---|---|---|\n",
        format.name().c_str());
    std::printf("| bilinear, every row | %.2f | %.0f us |\n", difference(plain, reference),
                plainUs);
    std::printf("| the decoder's shrink | %.2f | %.0f us |\n", difference(ours, reference), oursUs);
    return 0;
  }
  std::fprintf(stderr,
               "usage: decode_bench single|live|shrink|fullscreen [cif|d1|720p|1080p|1440p] "
               "[baseline|main|h265] ...\n");
  return 2;
}
