#pragma once

#include <string_view>

// What the program tells the operator on stderr. Start-up says little by default (the data
// folder, a line per server); --verbose adds the detail.
namespace platform {

bool verbose();
void setVerbose(bool on);

// Prints "kestrova: <text>" on stderr the first time `topic` is reported in this process and
// never again, so a fault met on every call is told once. Safe from any thread.
void warnOnce(std::string_view topic, std::string_view text);

}  // namespace platform
