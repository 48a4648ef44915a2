#pragma once

#include <sys/types.h>

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "bench/common/verdict.h"

// What the flood benchmarks share: their command line, the watch they keep on the window's
// memory and event loop while a child process floods it, and how they end that child.
namespace bench {

// `NAME [seconds] [--check]`: the flood's length (at least minSeconds), and whether a failed
// target makes the exit status non-zero. Also sets the offscreen platform unless one is chosen
// and ignores SIGPIPE, since a flooding peer may go at any moment. Before the QApplication.
struct FloodArgs {
  bool check = false;
  int seconds = 0;
};
FloodArgs floodArgs(int& argc, char** argv, int defaultSeconds, int minSeconds);

// Watches the event loop it runs in from construction on: a 20 ms timer notes the longest time
// between two of its runs (a loop that could not paint) and the highest resident memory. tick
// runs at each of them (a window that must repaint, say).
class LoopWatch {
 public:
  explicit LoopWatch(std::function<void()> tick = {});
  // Also counts a gap still open now, for a caller that stops watching at an arbitrary moment.
  qint64 longestGapMs() const;
  long peakKb() const { return peakKb_; }
  // Prints the two figures against their targets with PASS or FAIL.
  void report(const char* what, long targetMb, qint64 targetGapMs, Verdicts& verdict) const;

 private:
  QElapsedTimer sinceTick_;
  QTimer timer_;
  qint64 longestGapMs_ = 0;
  long peakKb_ = 0;
};

// The calling process's resident memory in kB.
long residentKb();

// Kills a flooding child and waits for it.
void endChild(pid_t pid);

}  // namespace bench
