// playback_bench [seconds] [rounds] [download]
//   play:     16 D1 recordings of `seconds` (default 10) played at 1x from the simulator's file
//             service into 16 display targets of a 4 x 4 layout's size, each through a stream
//             fetch thread and a play thread: CPU (user + sys) of the process without the
//             simulator's thread, against the sum of `ffmpeg -threads 1 -filter_threads 1 -i
//             file -pix_fmt bgra -f null -` over the same 16 files. Target: at most 1.3x.
//   download: one 120 s D1 recording downloaded through the fetch protocol (a request and an
//             8 KB reply each round trip) into a file, against a bare loopback TCP copy of the
//             same bytes into a file. Target: at least 0.5x the bare throughput.
//   Rounds alternate the two sides; medians with min..max.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/proc_stats.h"
#include "platform/file.h"
#include "platform/player/play_sdk.h"
#include "platform/socket/posix_socket.h"
#include "playback/client_comm_thread.h"
#include "sim/dvr_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The simulator's own thread, which serves the files from this process.
double simCpu() {
  const auto kinds = bench::threadCpuByKind(getpid());
  const auto it = kinds.find("dvr-");
  return it != kinds.end() ? it->second : 0;
}

// CPU (user + sys) of one bare ffmpeg decode of `file` to BGRA of the picture's own size.
double ffmpegCpu(const std::string& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", 1);
    dup2(null, 1);
    dup2(null, 2);
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-threads", "1", "-filter_threads", "1", "-i",
           file.c_str(), "-pix_fmt", "bgra", "-f", "null", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Plays every recording through its own fetch and play thread until each has shown its last
// picture; returns the client's CPU seconds.
double playAll(const sim::DvrSim& dvr, const std::vector<sim::SimRecording>& recs,
               std::uint64_t& frames) {
  const int port = sim::portOf(dvr.ports(), sim::Port::TCPRemotePlayServerPortBase);
  std::vector<std::shared_ptr<platform::VideoTarget>> targets;
  std::vector<std::unique_ptr<playback::TClientCommThread>> fetches;
  const double simBefore = simCpu();
  const double before = bench::processCpuSeconds(getpid());
  for (std::size_t i = 0; i < recs.size(); ++i) {
    auto target = platform::VideoTarget::create();
    // A 4 x 4 layout of the player's playing area.
    target->setDisplaySize(QSize(184, 164));
    auto t = std::make_unique<playback::TClientCommThread>();
    t->FOperation = playback::TClientCommThread::FetchFile;
    t->FInfo.address = QStringLiteral("127.0.0.1");
    t->FInfo.port = port;
    t->FStream.remoteName = recs[i].name;
    t->FStream.windowIndex = static_cast<int>(i);
    t->FStream.window = target.get();
    t->start();
    targets.push_back(std::move(target));
    fetches.push_back(std::move(t));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(recs.front().durationSeconds + 30);
  for (;;) {
    std::this_thread::sleep_for(100ms);
    bool done = true;
    for (const auto& t : fetches) {
      const int p = t->streamPort();
      std::int32_t a = 0, b = 0, played = 0, total = 0;
      if (p < 0 || GetSetPosTimeFrame(p, kPlayPosFrames, &a, &b, &played) != 0 ||
          GetSetPosTimeFrame(p, kPlayPosTotalFrames, &a, &b, &total) != 0 || played < total) {
        done = false;
      }
    }
    if (done || Clock::now() > deadline) break;
  }
  frames = 0;
  for (auto& t : fetches) {
    t->stop();
    int p = t->streamPort();
    frames += platform::playerPortStats(p).framesShown;
    CloseStream(&p);
  }
  const double cpu = bench::processCpuSeconds(getpid()) - before - (simCpu() - simBefore);
  return cpu;
}

double downloadSeconds(const sim::DvrSim& dvr, const sim::SimRecording& rec, const std::string& to,
                       bool& ok) {
  playback::TClientCommThread t;
  t.FOperation = playback::TClientCommThread::FetchFile;
  t.FInfo.address = QStringLiteral("127.0.0.1");
  t.FInfo.port = sim::portOf(dvr.ports(), sim::Port::TCPRemotePlayServerPortBase);
  t.FStream.remoteName = rec.name;
  t.FTargetFile = platform::LogFile::open(to, platform::LogFile::Mode::kCreateTruncate);
  const auto t0 = Clock::now();
  t.start();
  while (!t.finished()) std::this_thread::sleep_for(1ms);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  t.stop();
  std::error_code ec;
  ok = std::filesystem::file_size(to, ec) == rec.sizeBytes();
  return s;
}

// The same bytes over one loopback TCP connection into a file, as fast as it goes.
double bareCopySeconds(const std::vector<std::uint8_t>& bytes, const std::string& to) {
  namespace sock = platform::sock;
  const int listener = sock::listenTcp(sock::parseIpv4("127.0.0.1"), 0, 1);
  const std::uint16_t port = sock::localPort(listener);
  const auto t0 = Clock::now();
  std::thread sender([&] {
    const int fd = sock::acceptOne(listener, 5000, -1);
    sock::sendAll(fd, bytes.data(), bytes.size(), 10000, -1);
    sock::closeFd(fd);
  });
  const int fd = sock::openTcp();
  sock::connectIpv4(fd, sock::parseIpv4("127.0.0.1"), port, 5000, -1);
  auto file = platform::LogFile::open(to, platform::LogFile::Mode::kCreateTruncate);
  std::vector<std::uint8_t> buf(64 * 1024);
  std::int64_t at = 0;
  for (;;) {
    if (sock::waitReadable(fd, -1, 5000) != sock::Wait::Ready) break;
    const long n = sock::recvSome(fd, buf.data(), buf.size());
    if (n == sock::kWouldBlock) continue;
    if (n <= 0) break;
    file.writeAt(at, buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  sender.join();
  sock::closeFd(fd);
  sock::closeFd(listener);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  qputenv("KESTROVA_AUDIO", "null");
  QTemporaryDir dir;

  // The recordings as files on the simulator's disk: the bench measures the client, not the
  // simulator making packets.
  std::vector<sim::SimRecording> recs;
  const QDate today = QDate::currentDate();
  for (int c = 1; c <= 17; ++c) {
    sim::SimRecording r;
    r.channel = c <= 16 ? c : 1;
    r.start = QDateTime(today, QTime(8, 0)).addSecs(60 * c);
    r.durationSeconds = c <= 16 ? seconds : 120;
    r.format = sim::VideoFormat::d1();
    r.name = "D:\\DVRDat\\bench\\" + std::to_string(c) + ".MPG";
    const auto bytes = sim::RecordingReader::readAll(r);
    r.file = dir.filePath(QStringLiteral("%1.mpg").arg(c)).toStdString();
    std::ofstream(r.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    recs.push_back(r);
  }
  sim::SimConfig config;
  config.files.recordings = recs;
  sim::DvrSim dvr(config);
  if (!dvr.start()) {
    std::fprintf(stderr, "simulator: %s\n", qPrintable(dvr.error()));
    return 1;
  }
  const std::vector<sim::SimRecording> sixteen(recs.begin(), recs.begin() + 16);

  const bool downloadOnly = argc > 3 && std::string(argv[3]) == "download";
  std::vector<double> ours, bare;
  std::uint64_t frames = 0;
  for (int r = 0; r < rounds && !downloadOnly; ++r) {
    ours.push_back(playAll(dvr, sixteen, frames));
    double sum = 0;
    for (const auto& rec : sixteen) sum += ffmpegCpu(rec.file.string());
    bare.push_back(sum);
    std::printf("round %d: client %.2f s CPU (%llu pictures shown), ffmpeg %.2f s CPU\n", r + 1,
                ours.back(), static_cast<unsigned long long>(frames), bare.back());
    std::fflush(stdout);
  }
  if (!downloadOnly) {
    const bench::Spread o = bench::spreadOf(ours), b = bench::spreadOf(bare);
    std::printf(
        "play 16 x D1 %d s at 1x: client %.2f s CPU (%.2f..%.2f), bare ffmpeg %.2f s "
        "(%.2f..%.2f)\n",
        seconds, o.median, o.low, o.high, b.median, b.low, b.high);
    bench::reportTarget("client CPU / bare ffmpeg, 16 x D1 at 1x", o.median / b.median, 1.3, true);
  }

  const sim::SimRecording& big = recs.back();
  const auto bytes = sim::RecordingReader::readAll(big);
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  std::vector<double> fetchRate, copyRate;
  bool allOk = true;
  for (int r = 0; r < 2 * rounds - 1; ++r) {
    bool ok = false;
    fetchRate.push_back(mb / downloadSeconds(dvr, big, dir.filePath("dl.mpg").toStdString(), ok));
    allOk = allOk && ok;
    copyRate.push_back(mb / bareCopySeconds(bytes, dir.filePath("copy.mpg").toStdString()));
  }
  const bench::Spread f = bench::spreadOf(fetchRate), s = bench::spreadOf(copyRate);
  std::printf(
      "download %.1f MB: fetch protocol %.0f MB/s (%.0f..%.0f), bare loopback copy %.0f MB/s "
      "(%.0f..%.0f)%s\n",
      mb, f.median, f.low, f.high, s.median, s.low, s.high,
      allOk ? "" : " (a download came out short!)");
  bench::reportTarget("download / bare loopback copy", f.median / s.median, 0.5, false);
  return 0;
}
