#include "host/fresh_start.h"

namespace {
bool fresh = false;  // UI thread only
}  // namespace

void SetFreshStart(bool on) {
  fresh = on;
}

bool FreshStart() {
  return fresh;
}
