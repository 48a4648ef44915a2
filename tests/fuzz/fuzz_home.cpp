// Every fuzz target starts in a private home, so whatever the code under test stores lands in a
// temporary folder, never in the user's own.
#include <cstdint>

#include "tests/support/private_home.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  testsupport::usePrivateHome();
  return 0;
}
