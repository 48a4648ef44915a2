/*
 * Checks the drive, folder and free name the disk manager chooses for a snapshot of the player.
 * The clock is pinned and the DOS drives map into a temporary data root, so the expected paths can
 * be written out in full.
 */
#include "storage/disk_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/drives.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The player's snapshot names, as the disk manager makes them at 2009-03-05 14:02:11.
std::string snapshotName(int window) {
  // Windows count from 0 but folders and names from 1: window 3 gives folder 4 and prefix 004.
  TDiskManager disks("C:\\Kestrova\\", [] { return 16; });
  disks.SetClock([] { return TLocalTime{2009, 3, 5, 14, 2, 11}; });
  return disks.MakePlaybackSnapshotName(window);
}

void makeFolder(const std::string& dos) {
  fs::create_directories(*platform::mapDosPath(dos));
}

// In the last case E: comes first but holds only the day before, so G: with the current day is
// taken.
TEST(PlaybackSnapshot, ChoosesTheDriveAndAFreeName) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;
    std::string expected;
  } cases[] = {
      {"no recording folders: C", {}, "C:\\DVRDat\\20090305\\4\\RB\\004_20090305140211.bmp"},
      {"the first drive with DVRDat",
       {"F:\\DVRDat", "G:\\DVRDat"},
       "F:\\DVRDat\\20090305\\4\\RB\\004_20090305140211.bmp"},
      {"today's day folder wins",
       {"E:\\DVRDat\\20090304", "G:\\DVRDat\\20090305"},
       "G:\\DVRDat\\20090305\\4\\RB\\004_20090305140211.bmp"},
  };
  for (const auto& c : cases) {
    // A new root for each case keeps the folders of one from steering the choice in the next.
    testsupport::ScopedDataRoot root;
    for (const auto& f : c.folders) makeFolder(f);
    EXPECT_EQ(snapshotName(3), c.expected) << c.what;
  }
}

TEST(PlaybackSnapshot, TakenNamesGetANumber) {
  testsupport::ScopedDataRoot root;
  makeFolder("D:\\DVRDat\\20090305\\10\\RB");
  const std::string base = "D:\\DVRDat\\20090305\\10\\RB\\010_20090305140211";
  std::ofstream(*platform::mapDosPath(base + ".bmp")).put('x');
  EXPECT_EQ(snapshotName(9), base + "_1.bmp");
  // With the plain name and _1 to _99 all taken there is no further number to try, and the result
  // is an empty string.
  for (int n = 1; n <= 99; ++n) {
    std::ofstream(*platform::mapDosPath(base + "_" + std::to_string(n) + ".bmp")).put('x');
  }
  EXPECT_EQ(snapshotName(9), "");
}

}  // namespace
