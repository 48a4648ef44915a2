/*
 * Feeds arbitrary bytes to the alarm report parser and traps if it accepts a wrong size or returns
 * an address beyond its limits.
 */
#include <cstddef>
#include <cstdint>

#include "alarm/alarm_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto report = TAlarmReport::parse(platform::ConstBytes(data, size));
  if (!report) return 0;
  if (size != TAlarmReport::kSize) {
    __builtin_trap();
  }
  // Reading every field of an accepted report stays inside it.
  if (report->AddressGbk().size() > static_cast<std::size_t>(report->AddressLength()) ||
      report->AddressGbk().size() > static_cast<std::size_t>(TAlarmReport::kMaxAddressLength)) {
    __builtin_trap();
  }
  // The volatile store keeps the unused read from being optimised away.
  volatile double t = report->Time();
  (void)t;
  (void)report->Address();
  return 0;
}
