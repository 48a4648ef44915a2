#pragma once

namespace settings {
class TArithmetic;
class TSystemOtherSet;
class TNetClientSet;
class TSystemInfo;
}  // namespace settings

// The settings owners, each created once by the start-up sequence (first of all the long-lived
// objects) and freed last by the shut-down sequence. Null outside that span. Set and read on
// the UI thread; workers that read them run only while they are set.
extern settings::TArithmetic* gArithmetic;
extern settings::TSystemOtherSet* gSystemOtherSet;
extern settings::TNetClientSet* gNetClientSet;
extern settings::TSystemInfo* gSystemInfo;
