// ingest_bench [seconds]: the live stream receive path against a bare poll + recv loop over
// loopback, in the same run, and prints a Markdown section for docs/performance.md.
//
//   1. Throughput of one connection: a sender writes as fast as it can; the receive path
//      (TNetClient's receive thread, socket to T15_InputData) against one thread doing poll on
//      the socket and a stop eventfd, then recv into a 102400-byte buffer, on a socket with the
//      same 102400-byte receive buffer.
//   2. CPU of 49 connections at 4 Mbit/s each: one sender paces 20,000 bytes per connection
//      every 40 ms (a frame at 25 fps); the receive side's CPU time (process CPU minus the
//      sender thread's) per second, for 49 receive threads against 49 bare loops.
//
// Decoding is replaced by a byte count (counting_decoder.cpp), so only the path is measured.
// Each measure alternates the two sides five times and reports medians and the median of the
// paired ratios.
#include <time.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/loopback_servers.h"
#include "net/net_client.h"
#include "net/panel_state.h"
#include "net/tcp_data_client.h"
#include "platform/data_root.h"
#include "platform/decoder/t15dec.h"
#include "platform/socket/posix_socket.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"

namespace ingest {
extern std::array<std::atomic<std::uint64_t>, T15_PORT_COUNT> gBytesTaken;
}

namespace {

namespace sock = platform::sock;
using benchloop::cpuSeconds;
using benchloop::Listener;
using benchloop::median;
using benchloop::quartiles;
using benchloop::readLogin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kReadSize = 102400;
constexpr int kReceiveBuffer = 102400;
constexpr int kRepeats = 5;
constexpr int kRatedConnections = 49;
constexpr int kFrameBytes = 20'000;  // 4 Mbit/s at 25 frames a second
constexpr auto kFramePeriod = 40ms;

// The stream bytes a server sends: a header, then transport-stream-sized filler.
std::vector<std::uint8_t> streamBytes(std::size_t n) {
  std::vector<std::uint8_t> b(n, 0xFF);
  for (std::size_t i = 0; i < n; i += 188) b[i] = 0x47;
  const char magic[] = "KSTV";
  std::copy(magic, magic + 4, b.begin());
  return b;
}

// The server side: accepted connections and one thread writing to them.
class Sender {
 public:
  // perConnectionFrame 0: write as fast as the receivers take it.
  Sender(std::vector<int> fds, bool paced) : fds_(std::move(fds)), paced_(paced) {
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
    const auto chunk = streamBytes(paced_ ? kFrameBytes : 256 * 1024);
    auto next = Clock::now();
    while (!stop_.signalled()) {
      for (int fd : fds_) {
        if (!sock::sendAll(fd, chunk.data(), chunk.size(), 1000, stop_.fd())) break;
      }
      cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      if (paced_) {
        next += kFramePeriod;
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        if (wait.count() > 0) sock::waitReadable(stop_.fd(), -1, static_cast<int>(wait.count()));
      }
    }
    cpu_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  }

  std::vector<int> fds_;
  const bool paced_;
  sock::EventFd stop_;
  std::atomic<double> cpu_{0};
  std::thread thread_;
};

struct Sample {
  double bytesPerSecond = 0;
  double cpuPerSecond = 0;  // receive side, CPU seconds per wall second
};

// One receiving side with its connections open: the server ends (what the sender writes to)
// and the running count of bytes the receivers have taken.
class Side {
 public:
  virtual ~Side() = default;
  virtual std::uint64_t bytes() const = 0;
  const std::vector<int>& serverEnds() const { return serverEnds_; }

  // A window of `window` with a sender writing to every connection.
  Sample measure(bool paced, std::chrono::milliseconds window) {
    Sender sender(serverEnds_, paced);
    std::this_thread::sleep_for(100ms);  // buffers and threads reach their steady state
    const auto t0 = Clock::now();
    const std::uint64_t b0 = bytes();
    const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double s0 = sender.cpu();
    std::this_thread::sleep_for(window);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const std::uint64_t b1 = bytes();
    const double p1 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double s1 = sender.cpu();
    sender.stop();
    // Let what is in flight drain before the other side's window.
    std::this_thread::sleep_for(50ms);
    return Sample{static_cast<double>(b1 - b0) / wall, ((p1 - p0) - (s1 - s0)) / wall};
  }

 protected:
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<int> serverEnds_;
};

// The receive path under test: TNetClient with n slots, each on a server of its own whose video
// base port is one listener.
class NetClientSide : public Side {
 public:
  explicit NetClientSide(int n) : n_(n), panels_(static_cast<std::size_t>(n)) {
    benchloop::oneServerPerSlot(n, listeners_, directory_);
    info_ = std::make_unique<settings::TSystemInfo>(directory_);
    net_ = std::make_unique<TNetClient>(directory_, *info_);
    for (int i = 0; i < n; ++i) {
      panels_[static_cast<std::size_t>(i)].Index = i;
      net_->BindPanel(i, &panels_[static_cast<std::size_t>(i)]);
      net_->OpenPreviewStream(i);
      const int c = sock::acceptOne(listeners_[static_cast<std::size_t>(i)]->fd, 5000, -1);
      if (c < 0 || !readLogin(c)) {
        std::fprintf(stderr, "ingest_bench: slot %d did not log in\n", i);
        std::exit(1);
      }
      serverEnds_.push_back(c);
    }
  }
  ~NetClientSide() override {
    for (int i = 0; i < n_; ++i) net_->ClosePreviewStream(i);
    net_.reset();
    for (int c : serverEnds_) sock::closeFd(c);
  }
  std::uint64_t bytes() const override {
    std::uint64_t sum = 0;
    for (int i = 0; i < n_; ++i) sum += ingest::gBytesTaken[static_cast<std::size_t>(i)];
    return sum;
  }

 private:
  const int n_;
  settings::TNetClientSet directory_;
  std::unique_ptr<settings::TSystemInfo> info_;
  std::vector<PanelState> panels_;
  std::unique_ptr<TNetClient> net_;
};

// The bare loop: one thread per connection doing poll on the socket and a stop eventfd, then
// recv; the socket gets the same receive buffer at the same point (after the connect).
class BareSide : public Side {
 public:
  BareSide(int n, int receiveBuffer)
      : counts_(static_cast<std::size_t>(n)),
        loops_(n, receiveBuffer, kReadSize,
               [this](std::size_t i, const std::uint8_t*, std::size_t length) {
                 counts_[i].fetch_add(length, std::memory_order_relaxed);
                 return true;
               }) {
    serverEnds_ = loops_.serverEnds();
  }
  std::uint64_t bytes() const override {
    std::uint64_t sum = 0;
    for (const auto& c : counts_) sum += c.load();
    return sum;
  }

 private:
  std::vector<std::atomic<std::uint64_t>> counts_;
  benchloop::BareLoops loops_;  // after counts_, which its threads add to
};

struct Comparison {
  std::vector<double> ours, bare, ratio;
};

// Pairs of windows in the order ours, bare, bare, ours, ... so that drift in the machine's load
// falls on both sides alike. value picks the figure compared.
template <typename Value>
Comparison compare(Side& ours, Side& bare, bool paced, int pairs, std::chrono::milliseconds window,
                   Value value) {
  Comparison c;
  for (int k = 0; k < pairs; ++k) {
    double a = 0;
    double b = 0;
    if (k % 2 == 0) {
      a = value(ours.measure(paced, window));
      b = value(bare.measure(paced, window));
    } else {
      b = value(bare.measure(paced, window));
      a = value(ours.measure(paced, window));
    }
    c.ours.push_back(a);
    c.bare.push_back(b);
    c.ratio.push_back(a / b);
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bool check = false;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else {
      positional.push_back(argv[i]);
    }
  }
  const int windowMs = positional.size() > 0 ? std::max(100, std::atoi(positional[0])) : 500;
  const int pairs = positional.size() > 1 ? std::max(2, std::atoi(positional[1])) : 20;
  const auto window = std::chrono::milliseconds(windowMs);
  QTemporaryDir root;
  platform::setDataRoot(root.path().toStdString());

  Comparison throughput;
  double bareDefault = 0;
  {
    NetClientSide ours(1);
    BareSide bare(1, kReceiveBuffer);
    throughput = compare(ours, bare, false, pairs, window,
                         [](const Sample& s) { return s.bytesPerSecond / 1e6; });
  }
  {
    BareSide bare(1, 0);
    std::vector<double> v;
    for (int k = 0; k < 5; ++k) v.push_back(bare.measure(false, window).bytesPerSecond / 1e6);
    bareDefault = median(v);
  }
  Comparison cpu;
  double oursRate = 0;
  {
    NetClientSide ours(kRatedConnections);
    BareSide bare(kRatedConnections, kReceiveBuffer);
    // Longer windows: at 4 Mbit/s a connection wakes up only a few hundred times a second. Yet
    // the receive path hears nothing while the bare side is measured, for up to two windows in
    // a row, and a connection silent for kStallMs is taken for lost and measures nothing more:
    // the windows stay short of that.
    const auto cpuWindow =
        std::min(window * 4, std::chrono::milliseconds((TTCPDataClient::kStallMs - 600) / 2));
    cpu = compare(ours, bare, true, pairs / 2, cpuWindow,
                  [](const Sample& s) { return s.cpuPerSecond * 100; });
    oursRate = ours.measure(true, window * 2).bytesPerSecond;
  }
  std::printf("## Live stream receive path (`bench/ingest`)\n\n");
  std::printf("Command: `build/bench/ingest/ingest_bench [window-ms] [pairs]` (RelWithDebInfo;\n");
  std::printf("defaults %d ms and %d pairs of windows; decoding replaced by a byte count).\n\n",
              windowMs, pairs);
  std::printf("| Measure | Receive path | Bare poll + recv | Ratio: median (quartiles) |\n");
  std::printf("|---|---|---|---|\n");
  std::printf(
      "| one connection, unpaced sender, MB/s (target: ratio at least 0.9) | %.0f | %.0f | %.2f "
      "(%s) |\n",
      median(throughput.ours), median(throughput.bare), median(throughput.ratio),
      quartiles(throughput.ratio).c_str());
  std::printf(
      "| 49 connections at 4 Mbit/s, receive-side CPU, %% of a core (target: ratio at most 1.2) "
      "| %.2f | %.2f | %.2f (%s) |\n\n",
      median(cpu.ours), median(cpu.bare), median(cpu.ratio), quartiles(cpu.ratio).c_str());
  std::printf("The 49 connections took %.1f MB/s in all (%.1f MB/s sent).\n", oursRate / 1e6,
              kRatedConnections * kFrameBytes * 25 / 1e6);
  std::printf("Both sides read into a 102400-byte buffer from a socket whose receive buffer is\n");
  std::printf(
      "set to 102400 bytes after the connect, as the connection does. For scale, the bare\n");
  std::printf(
      "loop with the kernel's self-tuning receive buffer moves %.0f MB/s on one connection.\n",
      bareDefault);
  const bool fast = median(throughput.ratio) >= 0.9;
  const bool cheap = median(cpu.ratio) <= 1.2;
  std::printf("\n| target | ratio | limit | result |\n|---|---|---|---|\n");
  std::printf("| one connection, receive path / bare, MB/s | %.2f | at least 0.9 | %s |\n",
              median(throughput.ratio), fast ? "PASS" : "FAIL");
  std::printf("| 49 connections, receive path / bare, CPU | %.2f | at most 1.2 | %s |\n",
              median(cpu.ratio), cheap ? "PASS" : "FAIL");
  return check && !(fast && cheap) ? 1 : 0;
}
