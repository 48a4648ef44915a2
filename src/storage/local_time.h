#pragma once

#include <string>

// A local calendar time to the second, as the recording folders and file names spell it.
struct TLocalTime {
  int Year = 2000;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  static TLocalTime Now();
  // "YYYYMMDD"
  std::string DayText() const;
  // "YYYYMMDDhhmmss"
  std::string StampText() const;
  // "YYYY-MM-DD hh:mm:ss", as the disk messages show it.
  std::string DisplayText() const;
};
