#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "tests/support/private_home.h"

// Test binaries are also run at build time to list their cases, outside ctest's environment,
// so they choose the offscreen platform themselves.
int main(int argc, char** argv) {
  testsupport::usePrivateHome();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
