/*
 * Defines the shared settings pointers, null until the start-up sequence fills them.
 */
#include "settings/settings_globals.h"

settings::TArithmetic* gArithmetic = nullptr;
settings::TSystemOtherSet* gSystemOtherSet = nullptr;
settings::TNetClientSet* gNetClientSet = nullptr;
settings::TSystemInfo* gSystemInfo = nullptr;
