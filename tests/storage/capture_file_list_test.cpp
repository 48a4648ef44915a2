#include "storage/capture_file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/drives.h"
#include "storage/capture_set.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

fs::path real(const std::string& dos) {
  return *platform::mapDosPath(dos);
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(CaptureFileListTest, StartUpPassDeletesOnlyEmptyDayFolders) {
  testsupport::ScopedDataRoot root;
  platform::ensureDefaultDrives();
  for (char d : {'E', 'G'}) fs::create_directories(platform::driveFolder(d));
  TCaptureSet settings;
  // Slots 0 and 1 record to D..E; slot 2 (outside the channel count) names G.
  for (int slot = 0; slot < 3; ++slot) {
    TCaptureSetRecord r = settings.Record(slot);
    r.setFirstDrive(slot == 2 ? 'G' : 'D');
    r.setLastDrive(slot == 2 ? 'G' : 'E');
    settings.SetRecord(slot, r);
  }
  const fs::path outside = real("E:\\elsewhere");
  touch(outside / "keep.MPG");

  struct Folder {
    const char* path;
    bool keep;
  };
  const Folder folders[] = {
      {"D:\\DVRDat\\20090305\\1\\CC", false},            // only empty slot and kind folders
      {"D:\\DVRDat\\20090306", false},                   // nothing at all
      {"D:\\DVRDat\\20090307\\1\\CC\\notes.txt", true},  // a file of any name, at any depth
      {"E:\\DVRDat\\20090308\\x", true},
      {"D:\\DVRDat\\backup", true},    // six characters: not a day folder
      {"D:\\DVRDat\\2009030A", true},  // not a number
      {"G:\\DVRDat\\20090309", true},  // outside every range in use
  };
  for (const Folder& f : folders) {
    const std::string p = f.path;
    if (p.find('.') != std::string::npos || p.back() == 'x') {
      touch(real(p));
    } else {
      fs::create_directories(real(p));
    }
  }
  // A link to a folder of recordings counts as content and is never followed.
  fs::create_directories(real("E:\\DVRDat\\20090310"));
  fs::create_symlink(outside, real("E:\\DVRDat\\20090310\\linked"));

  TCaptureFileList pass(settings, 2);

  for (const Folder& f : folders) {
    std::string day = f.path;
    day = day.substr(0, day.find('\\', 10));
    EXPECT_EQ(fs::exists(real(day)), f.keep) << f.path;
  }
  EXPECT_TRUE(fs::exists(real("E:\\DVRDat\\20090310\\linked")));
  EXPECT_TRUE(fs::exists(outside / "keep.MPG"));
  EXPECT_EQ(pass.DayFolders().size(), 5u);  // three on D, two on E
}

}  // namespace

// At start-up the directory is still empty (channel count 0): the channel folders on the drives
// say which slots' ranges to follow.
TEST(CaptureFileListTest, AWipedDirectoryStillClearsTheEmptyDayFoldersOfTheChannelsOnDisk) {
  testsupport::ScopedDataRoot root;
  platform::ensureDefaultDrives();
  fs::create_directories(platform::driveFolder('F'));
  TCaptureSet settings;  // the defaults: every slot records to D..Z
  // Slot 5 records to D only, so its folders on F do not bring F in.
  TCaptureSetRecord r = settings.Record(5);
  r.setLastDrive('D');
  settings.SetRecord(5, r);

  struct Folder {
    const char* path;
    bool keep;
  };
  const Folder folders[] = {
      {"D:\\DVRDat\\20200101\\1\\CC", false},  // what survived every start
      {"D:\\DVRDat\\20200102\\49\\AC", false},
      {"D:\\DVRDat\\20200103", false},                   // empty, on a drive that is looked at
      {"D:\\DVRDat\\20200104\\2\\CC\\0-0-x.MPG", true},  // holds a file
      {"F:\\DVRDat\\20200105\\6\\CC", true},             // slot 5's range ends at D
      {"F:\\DVRDat\\20200106\\050\\CC", true},           // not a channel folder's name
  };
  for (const Folder& f : folders) {
    const std::string p = f.path;
    if (p.find('.') != std::string::npos) {
      touch(real(p));
    } else {
      fs::create_directories(real(p));
    }
  }

  TCaptureFileList pass(settings, 0);

  for (const Folder& f : folders) {
    std::string day = f.path;
    day = day.substr(0, day.find('\\', 10));
    EXPECT_EQ(fs::exists(real(day)), f.keep) << f.path;
  }
  EXPECT_EQ(TCaptureFileList::ChannelFolderSlot("1"), 0);
  EXPECT_EQ(TCaptureFileList::ChannelFolderSlot("49"), 48);
  for (const char* bad : {"0", "50", "01", "", "1a", "CC"}) {
    EXPECT_EQ(TCaptureFileList::ChannelFolderSlot(bad), -1) << bad;
  }
}
