#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// CPU and memory of a process as /proc tells them, for benchmarks that measure a child.
namespace bench {

// User + system seconds of the process (live and ended threads).
double processCpuSeconds(pid_t pid);
// Of this process, from getrusage: RUSAGE_SELF or RUSAGE_CHILDREN (the waited-for ones).
double rusageSeconds(int who);
// The calling thread's CPU seconds.
double threadCpuSeconds();
// User + system seconds of its live threads, summed by the first four letters of their names.
std::map<std::string, double> threadCpuByKind(pid_t pid);
// A "VmRSS:"-style field of /proc/PID/status in kB (-1 when missing).
long statusKb(pid_t pid, const char* key);

// Sorted copy's median and the spread (lowest, highest).
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};
Spread spreadOf(std::vector<double> values);

// Prints "| name | measured | target | ratio | PASS/FAIL |" and returns whether it passed.
bool reportTarget(const std::string& name, double ratio, double limit, bool atMost);

}  // namespace bench
