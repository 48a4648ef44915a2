/*
 * Gets CPU time and memory figures from the kernel, through getrusage, the thread clock and the
 * text under /proc, and does the small arithmetic behind the benchmark tables. Process and
 * per-thread figures share one parser, since both kinds of stat line have the same layout. CPU
 * values are running totals, so a caller subtracts one reading from a later one.
 */
#include "bench/common/proc_stats.h"

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace bench {

double rusageSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
namespace {

// utime + stime of a /proc stat line, and the name between the parentheses.
bool readStat(const std::string& path, std::string* name, double* seconds) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  // A thread name may itself hold spaces or parentheses, so the name runs from the first '(' to
  // the last ')'.
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) {
    return false;
  }
  if (name != nullptr) *name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  double utime = 0;
  double stime = 0;
  // Counting starts at 3 because the pid and the name, fields 1 and 2, are already cut off; utime
  // is field 14 and stime field 15, both in clock ticks.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtod(field.c_str(), nullptr);
    if (i == 15) stime = std::strtod(field.c_str(), nullptr);
  }
  *seconds = (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

}  // namespace

// A process whose stat line can't be read gives 0, the same as one that has used no CPU.
double processCpuSeconds(pid_t pid) {
  double s = 0;
  readStat("/proc/" + std::to_string(pid) + "/stat", nullptr, &s);
  return s;
}

std::map<std::string, double> threadCpuByKind(pid_t pid) {
  std::map<std::string, double> out;
  const std::string dirName = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(dirName.c_str());
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string name;
    double s = 0;
    // A thread can end between the directory listing and this read; it is then left out of the
    // sums.
    if (readStat(dirName + "/" + e->d_name + "/stat", &name, &s)) out[name.substr(0, 4)] += s;
  }
  closedir(dir);
  return out;
}

long statusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string k(key);
  while (std::getline(in, line)) {
    // rfind from position 0 tests for a prefix, and atol skips the padding and stops at the unit:
    // "VmRSS:   1234 kB" gives 1234.
    if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
  }
  return -1;
}

Spread spreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // For 1, 2, 3, 10 the two middle values give 2.5.
  s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.low = values.front();
  s.high = values.back();
  return s;
}

bool reportTarget(const std::string& name, double ratio, double limit, bool atMost) {
  // The limit itself passes, and the unrounded ratio decides: 1.1504 against at most 1.15 prints
  // as 1.150 but fails.
  const bool pass = atMost ? ratio <= limit : ratio >= limit;
  std::printf("| %s | %.3f | %s %.2f | %s |\n", name.c_str(), ratio,
              atMost ? "at most" : "at least", limit, pass ? "PASS" : "FAIL");
  return pass;
}

}  // namespace bench
