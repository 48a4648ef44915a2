// record_bench [window-ms] [pairs] [--check]: the recording path against a bare recv + write loop
// over loopback, in the same run, and prints a Markdown section for docs/performance.md.
//
//   1. CPU of 49 connections at 4 Mbit/s each (one sender paces 20,000 bytes per connection
//      every 40 ms): the receive side's CPU time (process CPU minus the sender thread's) per
//      second, for three sides in alternating windows: the 49 slots recorded by the recorder
//      (recording-only connections, each block written to the slot's file under its lock),
//      the same 49 slots received for live view and not recorded, and 49 bare threads doing
//      poll + recv + write into a file each.
//   2. No byte lost across forced cuts: the 49 recordings are cut into a new package every
//      second for a few seconds while the sender runs; afterwards every slot's files, less the
//      stored header each begins with, must hold exactly the bytes sent to it.
//
// Decoding is replaced by a byte count (bench/ingest/counting_decoder.cpp).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/loopback_servers.h"
#include "bench/common/verdict.h"
#include "net/net_client.h"
#include "net/panel_state.h"
#include "platform/data_root.h"
#include "platform/decoder/t15dec.h"
#include "platform/drives.h"
#include "platform/socket/posix_socket.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "storage/capture.h"
#include "storage/capture_set.h"
#include "storage/disk_manager.h"

namespace {

namespace sock = platform::sock;
using benchloop::cpuSeconds;
using benchloop::Listener;
using benchloop::median;
using benchloop::quartiles;
using benchloop::readLogin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kReadSize = 102400;
constexpr int kChannels = 49;
constexpr int kFrameBytes = 20'000;  // 4 Mbit/s at 25 frames a second
constexpr auto kFramePeriod = 40ms;

// A server's stream: a header, then transport-stream-sized filler.
std::vector<std::uint8_t> frameBytes() {
  std::vector<std::uint8_t> b(kFrameBytes, 0xFF);
  for (std::size_t i = 0; i < b.size(); i += 188) b[i] = 0x47;
  const char magic[] = "KSTV";
  std::copy(magic, magic + 4, b.begin());
  return b;
}

// One thread writing a frame to every connection every 40 ms; it counts what each took whole.
class Sender {
 public:
  Sender(const std::vector<int>& fds, std::vector<std::uint64_t>& sent) : fds_(fds), sent_(sent) {
    thread_ = std::thread([this] { run(); });
  }
  ~Sender() { stop(); }
  void stop() {
    stop_.signal();
    if (thread_.joinable()) thread_.join();
  }
  double cpu() const { return cpu_.load(); }

 private:
  void run() {
    const auto chunk = frameBytes();
    auto next = Clock::now();
    while (!stop_.signalled()) {
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (!sock::sendAll(fds_[i], chunk.data(), chunk.size(), 1000, stop_.fd())) return;
        sent_[i] += chunk.size();
      }
      cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      next += kFramePeriod;
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
      if (wait.count() > 0) sock::waitReadable(stop_.fd(), -1, static_cast<int>(wait.count()));
    }
    cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  }

  const std::vector<int>& fds_;
  std::vector<std::uint64_t>& sent_;
  sock::EventFd stop_;
  std::atomic<double> cpu_{0};
  std::thread thread_;
};

// One receiving side with its 49 connections open.
class Side {
 public:
  virtual ~Side() = default;
  // Receive-side CPU seconds per wall second over a window with the sender running.
  double measure(std::chrono::milliseconds window) {
    Sender sender(serverEnds_, sent_);
    std::this_thread::sleep_for(100ms);
    const auto t0 = Clock::now();
    const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double s0 = sender.cpu();
    std::this_thread::sleep_for(window);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double p1 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double s1 = sender.cpu();
    sender.stop();
    std::this_thread::sleep_for(50ms);
    return ((p1 - p0) - (s1 - s0)) / wall;
  }
  const std::vector<int>& serverEnds() const { return serverEnds_; }
  std::vector<std::uint64_t> sent_ = std::vector<std::uint64_t>(kChannels);

 protected:
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<int> serverEnds_;
};

// TNetClient with 49 slots, each on a server of its own; recorded by the recorder, or shown.
class ClientSide : public Side {
 public:
  explicit ClientSide(bool record) : record_(record), panels_(kChannels) {
    benchloop::oneServerPerSlot(kChannels, listeners_, directory_);
    info_ = std::make_unique<settings::TSystemInfo>(directory_);
    net_ = std::make_unique<TNetClient>(directory_, *info_);
    disk_ =
        std::make_unique<TDiskManager>("C:\\Kestrova\\", [this] { return net_->ChannelCount(); });
    disk_->SetCaptureSet(&settings_);
    // Every file gets a name of its own: the clock moves a minute each time it is read.
    disk_->SetClock([this] {
      const int m = minutes_.fetch_add(1);
      return TLocalTime{2009, 3, 5 + m / 1440, m / 60 % 24, m % 60, 0};
    });
    disk_->SetSpaceProbe([](char) { return platform::DiskSpace{true, 1ull << 50, 1ull << 51}; });
    capture_ = std::make_unique<TCapture>(*net_, *disk_, settings_, nullptr, 0);
    for (int i = 0; i < kChannels; ++i) {
      TCaptureSetRecord r = settings_.Record(i);
      r.setPackageLength(1);  // every package pass cuts
      settings_.SetRecord(i, r);
      panels_[static_cast<std::size_t>(i)].Index = i;
      net_->BindPanel(i, &panels_[static_cast<std::size_t>(i)]);
      if (record_) {
        capture_->StartRecord(i, 0);
      } else {
        net_->OpenPreviewStream(i);
      }
      const int c = sock::acceptOne(listeners_[static_cast<std::size_t>(i)]->fd, 5000, -1);
      if (c < 0 || !readLogin(c)) {
        std::fprintf(stderr, "record_bench: slot %d did not log in\n", i);
        std::exit(1);
      }
      serverEnds_.push_back(c);
    }
  }
  ~ClientSide() override {
    for (int i = 0; i < kChannels; ++i) {
      record_ ? capture_->StopRecord(i, TRecorderLink::kReason) : net_->ClosePreviewStream(i);
    }
    capture_.reset();
    net_.reset();
    for (int c : serverEnds_) sock::closeFd(c);
  }
  void cut() { capture_->PackagePass(); }
  // The bytes each slot's files hold after their stored header, and how many files there are.
  std::uint64_t storedPayload(int slot, int& files) const {
    std::uint64_t n = 0;
    const auto day = platform::mapDosPath("D:\\DVRDat");
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(*day, ec)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      if (name.rfind(std::to_string(slot) + "-", 0) != 0) continue;
      ++files;
      n += e.file_size() - TCaptureChannel::kStreamHeaderSize;
    }
    return n;
  }
  // Every slot has its file started (the first block arrived).
  bool allStarted() const {
    for (int i = 0; i < kChannels; ++i) {
      if (!capture_->Channel(i).Started.load()) return false;
    }
    return true;
  }

 private:
  const bool record_;
  std::atomic<int> minutes_{0};
  settings::TNetClientSet directory_;
  std::unique_ptr<settings::TSystemInfo> info_;
  std::vector<PanelState> panels_;
  std::unique_ptr<TNetClient> net_;
  TCaptureSet settings_;
  std::unique_ptr<TDiskManager> disk_;
  std::unique_ptr<TCapture> capture_;
};

// The bare loop: one thread per connection doing poll, recv, and write to its file.
class BareSide : public Side {
 public:
  explicit BareSide(const fs::path& folder)
      : files_(openFiles(folder)),
        loops_(kChannels, kReadSize, kReadSize,
               [this](std::size_t i, const std::uint8_t* data, std::size_t length) {
                 return ::write(files_[i], data, length) == static_cast<ssize_t>(length);
               }) {
    serverEnds_ = loops_.serverEnds();
  }
  ~BareSide() override {
    loops_.stop();
    for (int f : files_) ::close(f);
  }

 private:
  static std::vector<int> openFiles(const fs::path& folder) {
    std::vector<int> files;
    for (int i = 0; i < kChannels; ++i) {
      const fs::path file = folder / ("bare-" + std::to_string(i) + ".MPG");
      files.push_back(::open(file.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644));
    }
    return files;
  }

  const std::vector<int> files_;
  benchloop::BareLoops loops_;  // after files_, which its threads write to
};

}  // namespace

int main(int argc, char** argv) {
  const bool check = bench::takeCheckFlag(argc, argv);
  QCoreApplication app(argc, argv);
  // A connection that hears nothing for 3 s is taken for lost, so while one side is measured
  // the other two must not wait longer: windows of at most 1000 ms.
  const int windowMs = argc > 1 ? std::clamp(std::atoi(argv[1]), 200, 1000) : 800;
  const int pairs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
  const auto window = std::chrono::milliseconds(windowMs);
  QTemporaryDir root;
  platform::setDataRoot(root.path().toStdString());
  platform::ensureDefaultDrives();

  std::vector<double> recorded, shown, bare, toBare, toShown;
  {
    ClientSide rec(true);
    ClientSide view(false);
    fs::create_directories(platform::driveFolder('E'));
    BareSide loop(platform::driveFolder('E'));
    // Every side hears its stream once before the rounds begin.
    rec.measure(200ms);
    view.measure(200ms);
    loop.measure(200ms);
    // Rounds of three windows whose order turns, so drift in the machine's load falls on all.
    for (int k = 0; k < pairs; ++k) {
      double a = 0, b = 0, c = 0;
      switch (k % 3) {
        case 0:
          a = rec.measure(window), b = view.measure(window), c = loop.measure(window);
          break;
        case 1:
          c = loop.measure(window), a = rec.measure(window), b = view.measure(window);
          break;
        default:
          b = view.measure(window), c = loop.measure(window), a = rec.measure(window);
          break;
      }
      recorded.push_back(a * 100);
      shown.push_back(b * 100);
      bare.push_back(c * 100);
      toBare.push_back(a / c);
      toShown.push_back(a / b);
    }
  }

  // Forced cuts: a new package every second for six seconds while the stream runs.
  fs::remove_all(*platform::mapDosPath("D:\\DVRDat"));
  int cuts = 0;
  std::uint64_t sentTotal = 0, lostTotal = 0, filesTotal = 0;
  int slotsExact = 0;
  {
    ClientSide rec(true);
    {
      Sender sender(rec.serverEnds(), rec.sent_);
      const auto started = Clock::now();
      while (!rec.allStarted() && Clock::now() - started < 10s) std::this_thread::sleep_for(10ms);
      for (; cuts < 6; ++cuts) {
        std::this_thread::sleep_for(1s);
        rec.cut();
      }
      std::this_thread::sleep_for(500ms);
      sender.stop();
    }
    // What is in flight lands before it is counted.
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < kChannels; ++i) {
      int files = 0;
      const std::uint64_t stored = rec.storedPayload(i, files);
      const std::uint64_t sent = rec.sent_[static_cast<std::size_t>(i)];
      sentTotal += sent;
      lostTotal += sent > stored ? sent - stored : stored - sent;
      filesTotal += static_cast<std::uint64_t>(files);
      if (stored == sent) ++slotsExact;
    }
  }

  const double ratio = median(toBare);
  bench::Verdicts verdict;
  std::printf("## Recording (`bench/record`)\n\n");
  std::printf("Command: `build/bench/record/record_bench [window-ms] [rounds]` (RelWithDebInfo;\n");
  std::printf("defaults %d ms and %d rounds of three windows in turning order; decoding\n",
              windowMs, pairs);
  std::printf("replaced by a byte count).\n\n");
  std::printf(
      "| 49 connections at 4 Mbit/s | receive-side CPU, %% of a core: median (quartiles) |\n");
  std::printf("|---|---|\n");
  std::printf("| recorded by the recorder (recording-only connections) | %.2f (%s) |\n",
              median(recorded), quartiles(recorded).c_str());
  std::printf("| received for live view, not recorded | %.2f (%s) |\n", median(shown),
              quartiles(shown).c_str());
  std::printf("| bare poll + recv + write, a file each | %.2f (%s) |\n\n", median(bare),
              quartiles(bare).c_str());
  std::printf("| Target | Ratio: median (quartiles) | Result |\n|---|---|---|\n");
  std::printf("| recording path / bare recv + write, at most 1.2 | %.2f (%s) | %s |\n", ratio,
              quartiles(toBare).c_str(), verdict(ratio <= 1.2));
  std::printf("| recording path / received and not recorded (for scale) | %.2f (%s) | |\n",
              median(toShown), quartiles(toShown).c_str());
  std::printf(
      "| no byte lost across %d forced cuts of all 49 recordings | %d of 49 slots exact, "
      "%llu bytes differ of %llu sent, %llu files | %s |\n",
      cuts, slotsExact, static_cast<unsigned long long>(lostTotal),
      static_cast<unsigned long long>(sentTotal), static_cast<unsigned long long>(filesTotal),
      verdict(slotsExact == kChannels && lostTotal == 0));
  return verdict.exitStatus(check);
}
