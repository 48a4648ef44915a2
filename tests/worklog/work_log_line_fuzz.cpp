// Record lines come from every part of the program; whatever they hold, parsing must end in a
// record within its field limits or a refusal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "worklog/work_log_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto record = parseWorkLogLine(line);
  if (!record) return 0;
  const auto b = record->bytes();
  if (b[12] > 20 || b[33] > 20 || b[54] > 10 || b[65] != 0 || b[66] != 0 || b[67] != 0) {
    std::abort();
  }
  // A stamp that parsed prints back as the text it came from.
  const QString shown = formatWorkLogStamp(record->stamp());
  if (shown.left(19).toStdString() != line.substr(0, 19) || !shown.endsWith(":000")) std::abort();
  return 0;
}
