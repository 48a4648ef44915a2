#pragma once

#include <QString>
#include <array>
#include <string_view>

// The names of the work-log events, indexed by event code. Local records and records received
// from servers share the table. The texts are UTF-8 here; peers that need the GBK bytes convert
// with platform::utf8ToGbk.
inline constexpr int kWorkLogEventCount = 75;
extern const std::array<std::string_view, kWorkLogEventCount> WorkLogEventNames;

// The name of a code 0..74; empty for any other code (such records are not shown).
QString workLogEventName(int code);
