#pragma once

#include <string_view>

// What the program tells the operator on stderr. Start-up says little by default (the data
// folder, a line per server); --verbose adds the detail.
namespace platform {

bool verbose();
void setVerbose(bool on);

// Prints "kestrova: <text>" on stderr the first time `topic` is reported in this process and
// never again, so a fault met on every call is told once. Safe from any thread. True the first
// time.
bool warnOnce(std::string_view topic, std::string_view text);

// Only inside a catch handler: tells, once per `topic` (what failed, e.g. "the disk cycle"),
// "<topic> failed: <the exception's text>". True the first time, so a caller can add its
// work-log line once too.
bool warnCaughtOnce(std::string_view topic);

}  // namespace platform
