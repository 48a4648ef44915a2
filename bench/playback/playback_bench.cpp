// playback_bench [seconds] [rounds] [download] [--check]
//   play:     16 D1 recordings of `seconds` (default 10) played at 1x from the simulator's file
//             service into 16 display targets of a 4 x 4 layout's size, each through a stream
//             fetch thread and a play thread: CPU (user + sys) of the process without the
//             simulator's thread, against the sum of `ffmpeg -threads 1 -filter_threads 1 -re
//             -i file -vf scale=184:164 -pix_fmt bgra -f null -` over the same 16 files (the
//             same work: 1x, converted to the targets' size). Target: at most 1.3x.
//   download: one 120 s D1 recording downloaded through the fetch protocol (a request and an
//             8 KB reply each round trip) into a file, against a bare loopback TCP copy of the
//             same bytes into a file. Target: at least 0.5x the bare throughput. Each side
//             writes a fresh file, opened before its clock starts, after the disk has taken
//             what earlier rounds wrote, and each file is compared with the recording.
//   Rounds alternate the two sides (and which goes first); medians with min..max. --check exits
//   1 when a target fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSize>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// One window of the player's 4 x 4 layout: the size every picture is converted to.
constexpr QSize kTargetSize(184, 164);

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The simulator's own thread, which serves the files from this process.
double simCpu() {
  const auto kinds = bench::threadCpuByKind(getpid());
  const auto it = kinds.find("dvr-");
  return it != kinds.end() ? it->second : 0;
}

// CPU (user + sys) of bare ffmpeg decodes of `files`, all at once as the client plays them,
// doing the client's work: each read at the stream's own pace (1x) and converted to BGRA at
// the display target's size with a bilinear filter. Negative when one of them failed.
double ffmpegCpu(const std::vector<std::string>& files) {
  const std::string scale = "scale=" + std::to_string(kTargetSize.width()) + ":" +
                            std::to_string(kTargetSize.height()) + ":flags=bilinear";
  std::vector<pid_t> children;
  for (const auto& file : files) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", 1);
      dup2(null, 1);
      dup2(null, 2);
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-threads", "1", "-filter_threads", "1", "-re", "-i",
             file.c_str(), "-vf", scale.c_str(), "-pix_fmt", "bgra", "-f", "null", "-",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) children.push_back(pid);
  }
  double sum = children.size() == files.size() ? 0 : -1;
  for (const pid_t pid : children) {
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) sum = -1;
    if (sum >= 0) {
      sum += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
  }
  return sum;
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
    target->setDisplaySize(kTargetSize);
    auto t = std::make_unique<playback::TClientCommThread>();
    t->operation = playback::TClientCommThread::FetchFile;
    t->info.address = QStringLiteral("127.0.0.1");
    t->info.port = port;
    t->stream.remoteName = recs[i].name;
    t->stream.windowIndex = static_cast<int>(i);
    t->stream.window = target.get();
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

bool sameBytes(const std::string& file, const std::vector<std::uint8_t>& want) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  return got == want;
}

double downloadSeconds(const sim::DvrSim& dvr, const sim::SimRecording& rec, const std::string& to,
                       const std::vector<std::uint8_t>& want, bool& ok) {
  playback::TClientCommThread t;
  t.operation = playback::TClientCommThread::FetchFile;
  t.info.address = QStringLiteral("127.0.0.1");
  t.info.port = sim::portOf(dvr.ports(), sim::Port::TCPRemotePlayServerPortBase);
  t.stream.remoteName = rec.name;
  // As the player gives it: the listed size, in whole kilobytes.
  t.expectedBytes = static_cast<std::int64_t>(want.size() / 1024 * 1024);
  t.targetFile = platform::LogFile::open(to, platform::LogFile::Mode::kCreateTruncate);
  const auto t0 = Clock::now();
  t.start();
  while (!t.finished()) std::this_thread::sleep_for(1ms);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  t.stop();
  ok = sameBytes(to, want);
  return s;
}

// The same bytes over one loopback TCP connection into a file, as fast as it goes.
double bareCopySeconds(const std::vector<std::uint8_t>& bytes, const std::string& to, bool& ok) {
  namespace sock = platform::sock;
  const int listener = sock::listenTcp(sock::parseIpv4("127.0.0.1"), 0, 1);
  const std::uint16_t port = sock::localPort(listener);
  auto file = platform::LogFile::open(to, platform::LogFile::Mode::kCreateTruncate);
  const auto t0 = Clock::now();
  std::thread sender([&] {
    const int fd = sock::acceptOne(listener, 5000, -1);
    sock::sendAll(fd, bytes.data(), bytes.size(), 10000, -1);
    sock::closeFd(fd);
  });
  const int fd = sock::openTcp();
  sock::connectIpv4(fd, sock::parseIpv4("127.0.0.1"), port, 5000, -1);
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
  file.close();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  sender.join();
  sock::closeFd(fd);
  sock::closeFd(listener);
  ok = sameBytes(to, bytes);
  return s;
}

// The protocol's own floor: the same requests and 8 KB replies, framed alike, between two bare
// loops that do nothing else (the server holds the bytes in memory, the client gathers them
// and writes them in 1 MB pieces, as the player does).
double bareRequestReplySeconds(const std::vector<std::uint8_t>& bytes, const std::string& name,
                               const std::string& to, bool& ok) {
  namespace sock = platform::sock;
  constexpr std::size_t kData = 8192 - 5;
  const int listener = sock::listenTcp(sock::parseIpv4("127.0.0.1"), 0, 1);
  const std::uint16_t port = sock::localPort(listener);
  auto file = platform::LogFile::open(to, platform::LogFile::Mode::kCreateTruncate);
  const auto readExact = [](int fd, std::uint8_t* out, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
      const long r = sock::recvSome(fd, out + got, n - got);
      if (r == sock::kWouldBlock) {
        if (sock::waitReadable(fd, -1, 5000) != sock::Wait::Ready) return false;
        continue;
      }
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  const std::size_t requestSize = 4 + 4 + name.size();
  const auto t0 = Clock::now();
  std::thread server([&] {
    const int fd = sock::acceptOne(listener, 5000, -1);
    sock::setNoDelay(fd);
    std::vector<std::uint8_t> request(requestSize);
    std::vector<std::uint8_t> reply(4 + 5 + kData);
    for (std::size_t at = 0; readExact(fd, request.data(), request.size());) {
      const std::size_t n = std::min(kData, bytes.size() - at);
      if (n == 0) break;
      platform::writeU32(reply, 0, static_cast<std::uint32_t>(5 + n));
      platform::writeU32(reply, 4, 0x00820003);
      reply[8] = 0;
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, reply.begin() + 9);
      at += n;
      if (!sock::sendAll(fd, reply.data(), 9 + n, 5000, -1)) break;
    }
    sock::closeFd(fd);
  });
  const int fd = sock::openTcp();
  sock::connectIpv4(fd, sock::parseIpv4("127.0.0.1"), port, 5000, -1);
  sock::setNoDelay(fd);
  std::vector<std::uint8_t> request(requestSize);
  platform::writeU32(request, 0, static_cast<std::uint32_t>(requestSize - 4));
  platform::writeU32(request, 4, 0x00820002);
  std::copy(name.begin(), name.end(), request.begin() + 8);
  std::vector<std::uint8_t> reply(4 + 5 + kData);
  std::vector<std::uint8_t> gathered;
  std::int64_t written = 0;
  for (;;) {
    if (!sock::sendAll(fd, request.data(), request.size(), 5000, -1)) break;
    if (!readExact(fd, reply.data(), 4)) break;
    const std::uint32_t length = platform::readU32(reply, 0);
    if (length < 5 || length > 5 + kData || !readExact(fd, reply.data() + 4, length)) break;
    gathered.insert(gathered.end(), reply.begin() + 9, reply.begin() + 4 + length);
    if (gathered.size() >= 1024 * 1024) {
      file.writeAt(written, gathered.data(), gathered.size());
      written += static_cast<std::int64_t>(gathered.size());
      gathered.clear();
    }
  }
  file.writeAt(written, gathered.data(), gathered.size());
  file.close();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  server.join();
  sock::closeFd(fd);
  sock::closeFd(listener);
  ok = sameBytes(to, bytes);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--check") {
      check = true;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  const int seconds = args.size() > 0 ? std::max(2, std::atoi(args[0].c_str())) : 10;
  const int rounds = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 3;
  const bool downloadOnly = args.size() > 2 && args[2] == "download";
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

  bool passed = true;
  std::vector<double> ours, bare;
  std::uint64_t frames = 0;
  for (int r = 0; r < rounds && !downloadOnly; ++r) {
    ours.push_back(playAll(dvr, sixteen, frames));
    std::vector<std::string> files;
    for (const auto& rec : sixteen) files.push_back(rec.file.string());
    bare.push_back(ffmpegCpu(files));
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
    passed = bench::reportTarget("client CPU / bare ffmpeg, 16 x D1 at 1x", o.median / b.median,
                                 1.3, true) &&
             passed;
  }

  const sim::SimRecording& big = recs.back();
  const auto bytes = sim::RecordingReader::readAll(big);
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  std::vector<double> fetchRate, copyRate, floorRate;
  bool allOk = true;
  for (int r = 0; r < 2 * rounds - 1; ++r) {
    const auto file = [&](const char* side) {
      return dir.filePath(QStringLiteral("%1-%2.mpg").arg(QLatin1String(side)).arg(r))
          .toStdString();
    };
    const auto measure = [&](int side) {
      bool ok = false;
      ::sync();
      if (side == 0) {
        fetchRate.push_back(mb / downloadSeconds(dvr, big, file("dl"), bytes, ok));
      } else if (side == 1) {
        copyRate.push_back(mb / bareCopySeconds(bytes, file("copy"), ok));
      } else {
        floorRate.push_back(mb / bareRequestReplySeconds(bytes, big.name, file("rr"), ok));
      }
      allOk = allOk && ok;
    };
    // Each side goes first, second and last in turn.
    for (int k = 0; k < 3; ++k) measure((r + k) % 3);
    for (const char* side : {"dl", "copy", "rr"}) std::filesystem::remove(file(side));
  }
  const bench::Spread f = bench::spreadOf(fetchRate), s = bench::spreadOf(copyRate),
                      q = bench::spreadOf(floorRate);
  std::printf(
      "download %.1f MB: fetch protocol %.0f MB/s (%.0f..%.0f), bare loopback copy %.0f MB/s "
      "(%.0f..%.0f), bare 8 KB request/reply %.0f MB/s (%.0f..%.0f)%s\n",
      mb, f.median, f.low, f.high, s.median, s.low, s.high, q.median, q.low, q.high,
      allOk ? "" : " (a file came out different from the recording!)");
  std::printf(
      "fetch / bare 8 KB request/reply: %.3f (the protocol's own floor: %.3f of the copy)\n",
      f.median / q.median, q.median / s.median);
  passed = bench::reportTarget("download / bare loopback copy", f.median / s.median, 0.5, false) &&
           allOk && passed;
  return check && !passed ? 1 : 0;
}
