/*
 * Checks how drive letters resolve to folders, with each test working in its own temporary data
 * root. A test first clears the environment variables, since one that is set wins over
 * drives.conf, then writes that file and queries the letters. Folder lookup works for a configured
 * folder that is missing, while the existence check needs the folder on disk.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(Drives, MapsLettersToFoldersAndRefusesEscapes) {
  testsupport::ScopedDataRoot root;
  unsetenv("KESTROVA_DRIVE_E");
  {
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before any lookup.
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
  // The first ".." climbs back to the drive's folder and the second leaves it.
  EXPECT_FALSE(platform::mapDosPath("C:\\Kestrova\\..\\..\\etc").has_value());
  EXPECT_FALSE(platform::mapDosPath("/etc/passwd").has_value());
  setenv("KESTROVA_DRIVE_E", "/tmp", 1);
  EXPECT_EQ(platform::driveFolder('E'), "/tmp");
  unsetenv("KESTROVA_DRIVE_E");
  EXPECT_TRUE(platform::diskSpace('C').ok);
  EXPECT_FALSE(platform::diskSpace('Q').ok);
}

TEST(Drives, ConfLinesFromWindowsAndRelativeFoldersMapBelowTheDataRoot) {
  testsupport::ScopedDataRoot root;
  for (char d : {'E', 'F', 'G'}) unsetenv((std::string("KESTROVA_DRIVE_") + d).c_str());
  {
    // Binary mode keeps the line endings exactly as written: two CRLF lines, then a plain LF one.
    std::ofstream(root.path() / "drives.conf", std::ios::binary)
        << "E=" << (root.path() / "abs").string() << "\r\n"
        << "F=rel/disk\r\n"
        << "G=" << (root.path() / "plain").string() << "\n";
  }
  EXPECT_EQ(platform::driveFolder('E'), root.path() / "abs") << "the CR is no part of it";
  EXPECT_EQ(platform::driveFolder('F'), root.path() / "rel/disk") << "not below the working folder";
  EXPECT_EQ(platform::driveFolder('G'), root.path() / "plain");
  std::filesystem::create_directories(root.path() / "rel/disk");
  EXPECT_TRUE(platform::driveExists('F'));
}

}  // namespace
