#include "platform/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/test_support.h"

namespace {

TEST(Drives, MapsLettersToFoldersAndRefusesEscapes) {
  testsupport::ScopedDataRoot root;
  unsetenv("KESTROVA_DRIVE_E");
  {
    std::ofstream(root.path() / "drives.conf")
        << "E=" << (root.path() / "elsewhere").string() << "\n";
  }
  platform::ensureDefaultDrives();
  EXPECT_TRUE(platform::driveExists('c'));
  EXPECT_TRUE(platform::driveExists('D'));
  EXPECT_FALSE(platform::driveExists('E'));  // configured, but its folder does not exist
  EXPECT_EQ(platform::driveFolder('E'), root.path() / "elsewhere");
  EXPECT_EQ(*platform::mapDosPath("C:\\Kestrova\\WorkLog\\WorkLog.Log"),
            root.path() / "drives/C/Kestrova/WorkLog/WorkLog.Log");
  EXPECT_EQ(*platform::mapDosPath("d:/DVRDat/x.MPG"), root.path() / "drives/D/DVRDat/x.MPG");
  EXPECT_FALSE(platform::mapDosPath("C:\\Kestrova\\..\\..\\etc").has_value());
  EXPECT_FALSE(platform::mapDosPath("/etc/passwd").has_value());
  setenv("KESTROVA_DRIVE_E", "/tmp", 1);
  EXPECT_EQ(platform::driveFolder('E'), "/tmp");
  unsetenv("KESTROVA_DRIVE_E");
  EXPECT_TRUE(platform::diskSpace('C').ok);
  EXPECT_FALSE(platform::diskSpace('Q').ok);
}

}  // namespace
