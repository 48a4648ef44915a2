/*
 * Prepares a flood benchmark's process and watches its event loop from inside: a 20 ms timer keeps
 * the widest gap and the highest VmRSS, which the report holds against limits.
 */
#include "bench/common/flood_watch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "bench/common/proc_stats.h"

namespace bench {

FloodArgs floodArgs(int& argc, char** argv, int defaultSeconds, int minSeconds) {
  FloodArgs args;
  // Taken out first, so argv[1] below is the seconds even when --check came before it.
  args.check = takeCheckFlag(argc, argv);
  args.seconds = argc > 1 ? std::max(minSeconds, std::atoi(argv[1])) : defaultSeconds;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::signal(SIGPIPE, SIG_IGN);
  return args;
}

long residentKb() {
  return statusKb(::getpid(), "VmRSS:");
}

LoopWatch::LoopWatch(std::function<void()> tick) {
  sinceTick_.start();
  QObject::connect(&timer_, &QTimer::timeout, [this, tick = std::move(tick)] {
    // restart() returns the time since the previous tick and begins the next span, so a loop
    // blocked for 300 ms leaves a gap of at least 300.
    longestGapMs_ = std::max(longestGapMs_, sinceTick_.restart());
    peakKb_ = std::max(peakKb_, residentKb());
    if (tick) tick();
  });
  timer_.start(20);
}

qint64 LoopWatch::longestGapMs() const {
  return std::max(longestGapMs_, sinceTick_.elapsed());
}

void LoopWatch::report(const char* what, long targetMb, qint64 targetGapMs,
                       Verdicts& verdict) const {
  // A peak of 0 means no tick read a memory figure, which counts as FAIL.
  std::printf("%s: peak resident %.1f MB (target < %ld MB) %s\n", what, peakKb_ / 1024.0, targetMb,
              verdict(peakKb_ > 0 && peakKb_ < targetMb * 1024));
  const qint64 gap = longestGapMs();
  std::printf("%s: longest event-loop gap %lld ms (target < %lld ms) %s\n", what,
              static_cast<long long>(gap), static_cast<long long>(targetGapMs),
              verdict(gap < targetGapMs));
}

void endChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace bench
