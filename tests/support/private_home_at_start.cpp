// Linked into every benchmark: the private home is in place before its main runs.
#include "tests/support/private_home.h"

namespace {
const std::filesystem::path kHome = testsupport::usePrivateHome();
}  // namespace
