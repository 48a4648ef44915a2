/*
 * Reads the system clock as local calendar fields and spells them as zero-padded digits, so stamps
 * compare as text in time order.
 */
#include "storage/local_time.h"

#include <cstdio>
#include <ctime>

TLocalTime TLocalTime::Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string TLocalTime::DayText() const {
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", Year % 10000, Month % 100, Day % 100);
  return b;
}

std::string TLocalTime::StampText() const {
  char b[16];
  std::snprintf(b, sizeof b, "%02d%02d%02d", Hour % 100, Minute % 100, Second % 100);
  return DayText() + b;
}

std::string TLocalTime::DisplayText() const {
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", Year % 10000, Month % 100, Day % 100,
                Hour % 100, Minute % 100, Second % 100);
  return b;
}
