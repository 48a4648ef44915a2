/*
 * Exercises the disk manager on folders below a test data root: building names, repairing drive
 * ranges, creating and deleting files, and making room on a full drive. Paths go in as DOS paths,
 * and real() maps them to the host's file system, where the results are checked. DiskRig supplies
 * a fixed clock, a channel count that tests can change and the capture settings, which the manager
 * holds by pointer and repairs in place. Free space comes from a probe that tests replace, so no
 * disk has to be filled. Messages collect in the manager until TakeMessages hands them over and
 * empties the list.
 */
#include "storage/disk_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/drives.h"
#include "storage/capture_set.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The names expected below carry this time as 20090305140211, and 20090305 counts as today when
// old days are deleted.
const TLocalTime kT{2009, 3, 5, 14, 2, 11};

// Dereferences the mapping unchecked, so the path must be one that mapDosPath can map.
fs::path real(const std::string& dos) {
  return *platform::mapDosPath(dos);
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// Member order matters: the data root comes first, so it exists before the settings load and the
// manager is built, and it is destroyed last. The settings also outlive the manager that points to
// them.
struct DiskRig {
  testsupport::ScopedDataRoot root;
  int channels = 16;
  TCaptureSet settings;
  // The count is read through `this` on each call, so a test can set `channels` after
  // construction. For the same reason a rig must not be copied or moved.
  TDiskManager disk{"C:\\Kestrova\\", [this] { return channels; }};
  DiskRig() {
    platform::ensureDefaultDrives();
    disk.SetCaptureSet(&settings);
    disk.SetClock([] { return kT; });
  }
};

TEST(DiskManagerTest, FileNamesFollowTheFolderTree) {
  struct Case {
    char drive;
    int slot;
    int kind;
    const char* name;
  };
  // The slot counts from 0 in the file name but from 1 in the folder: slot 9 gives folder 10 and a
  // name starting with "9-". The kind picks the folder and the extension, MPG for 0 and 1 and BMP
  // for 2 and 3; kind 4 has no name at all.
  const Case cases[] = {
      {'D', 0, 0, "D:\\DVRDat\\20090305\\1\\CC\\0-0-20090305140211.MPG"},
      {'D', 9, 1, "D:\\DVRDat\\20090305\\10\\AC\\9-1-20090305140211.MPG"},
      {'E', 10, 2, "E:\\DVRDat\\20090305\\11\\PB\\10-2-20090305140211.BMP"},
      {'Z', 48, 3, "Z:\\DVRDat\\20090305\\49\\RB\\48-3-20090305140211.BMP"},
      {'D', 0, 4, ""},
  };
  for (const Case& c : cases) {
    const std::string name = TDiskManager::MakeFileName(c.drive, c.slot, c.kind, kT);
    EXPECT_EQ(name, c.name);
    if (!name.empty()) {
      // The bare names are 22 characters for slots 0..9 and 23 above.
      EXPECT_EQ(name.substr(name.find_last_of('\\') + 1).size(), c.slot < 10 ? 22u : 23u);
    }
  }
}

// The range repair, through the name a slot records to and what the setting reads afterwards.
TEST(DiskManagerTest, DriveRangesAreRepairedWhereTheyAreUsed) {
  struct Case {
    char first;
    char last;
    char firstAfter;
    char lastAfter;
  };
  const Case cases[] = {
      {'B', 'Z', 'D', 'Z'},  // first outside D..Z
      {'K', 'F', 'D', 'F'},  // first after last
      {'E', 'a', 'E', 'Z'},  // last outside D..Z
      {0, 0, 'D', 'Z'},      // nothing stored
      {'F', 'H', 'F', 'H'},  // a good range stays
  };
  for (const Case& c : cases) {
    DiskRig rig;
    TCaptureSetRecord r = rig.settings.Record(3);
    r.setFirstDrive(c.first);
    r.setLastDrive(c.last);
    rig.settings.SetRecord(3, r);
    // Asking for a name repairs the stored range as a side effect and then uses its first drive.
    // With K..F, just the first letter is reset, which gives D..F. A lower-case 'a' counts as
    // outside the range.
    const std::string name = rig.disk.MakeFileName(3, 0);
    EXPECT_EQ(name,
              std::string(1, c.firstAfter) + ":\\DVRDat\\20090305\\4\\CC\\3-0-20090305140211.MPG");
    EXPECT_EQ(rig.settings.Record(3).firstDrive(), c.firstAfter);
    EXPECT_EQ(rig.settings.Record(3).lastDrive(), c.lastAfter);
  }
}

// With two channels the pass covers slots 0 and 1. Slot 2 gets the same bad drive and must keep
// it.
TEST(DiskManagerTest, CyclePassRepairsTheSlotsInUseOnly) {
  DiskRig rig;
  rig.channels = 2;
  for (int slot : {1, 2}) {
    TCaptureSetRecord r = rig.settings.Record(slot);
    r.setFirstDrive('B');
    rig.settings.SetRecord(slot, r);
  }
  rig.disk.CyclePass();
  EXPECT_EQ(rig.settings.Record(1).firstDrive(), 'D');
  EXPECT_EQ(rig.settings.Record(2).firstDrive(), 'B');
}

// The limit is 200 MB per channel, so 16 channels need more than 3200 MB, and D needs more than
// twice that, 6400 MB. Exactly the limit is not enough.
TEST(DiskManagerTest, RoomRuleIsStrictAndDoublesOnD) {
  DiskRig rig;
  std::uint64_t freeMB = 0;
  rig.disk.SetSpaceProbe([&](char) {
    // The extra 1023 bytes must not count: free space is cut down to whole megabytes, so 3200 MB
    // and a bit is still 3200. `freeMB` is captured by reference, so each case sets it before
    // asking.
    return platform::DiskSpace{true, freeMB * 1024 * 1024 + 1023, freeMB * 4 * 1024 * 1024};
  });
  struct Case {
    const char* drive;
    std::uint64_t freeMB;
    bool room;
  };
  const Case cases[] = {
      {"E", 3200, false}, {"E", 3201, true}, {"e:\\", 3201, true},
      {"D", 6400, false}, {"D", 6401, true}, {"", 99999, false},
  };
  for (const Case& c : cases) {
    freeMB = c.freeMB;
    EXPECT_EQ(rig.disk.HasRoom(c.drive), c.room) << c.drive << " " << c.freeMB;
  }
  freeMB = 123;
  EXPECT_EQ(rig.disk.FreeMB("d"), 123);
  // An empty DiskSpace stands for a drive that gives no answer: it reads as 0 MB free and no room.
  rig.disk.SetSpaceProbe([](char) { return platform::DiskSpace{}; });
  EXPECT_EQ(rig.disk.FreeMB("D"), 0);
  EXPECT_FALSE(rig.disk.HasRoom("D"));
}

TEST(DiskManagerTest, ForceFoldersCreatesEveryLevel) {
  DiskRig rig;
  // Zero means the folder is there afterwards, whether it was made now or existed already, with or
  // without a final backslash. A path without a drive letter is refused.
  EXPECT_EQ(TDiskManager::ForceFolders("D:\\DVRDat\\20090305\\1\\CC"), 0);
  EXPECT_TRUE(fs::is_directory(real("D:\\DVRDat\\20090305\\1\\CC")));
  EXPECT_EQ(TDiskManager::ForceFolders("D:\\DVRDat\\20090305\\1\\CC\\"), 0);  // exists already
  EXPECT_EQ(TDiskManager::ForceFolders("C:\\Kestrova\\SDSet"), 0);
  EXPECT_TRUE(fs::is_directory(real("C:\\Kestrova\\SDSet")));
  EXPECT_EQ(TDiskManager::ForceFolders(""), -1);
  EXPECT_EQ(TDiskManager::ForceFolders("relative\\path"), -1);
  // A drive that does not exist is not made by making folders on it.
  EXPECT_EQ(TDiskManager::ForceFolders("Q:\\DVRDat"), -1);
  EXPECT_FALSE(platform::driveExists('Q'));
}

TEST(DiskManagerTest, CreateRecordFileModes) {
  DiskRig rig;
  const std::string name = "D:\\DVRDat\\20090305\\1\\CC\\0-0-20090305140211.MPG";
  // Only an existing file opens or truncates.
  EXPECT_EQ(TDiskManager::CreateRecordFile(name, TDiskManager::kOpenExisting), -1);
  EXPECT_EQ(TDiskManager::CreateRecordFile(name, TDiskManager::kTruncateExisting), -1);
  EXPECT_EQ(TDiskManager::CreateRecordFile(name, 104), -1);
  // No folder of this path exists yet, so creating the file has to make them too.
  int fd = TDiskManager::CreateRecordFile(name, TDiskManager::kCreateAlways);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  TDiskManager::CloseRecordFile(name, fd);
  EXPECT_EQ(fs::file_size(real(name)), 3u);
  // Opening an existing file must keep its three bytes, unlike the second create further down,
  // which leaves it empty.
  fd = TDiskManager::CreateRecordFile(name, TDiskManager::kOpenExisting);
  ASSERT_GE(fd, 0);
  TDiskManager::CloseRecordFile(name, fd);
  EXPECT_EQ(fs::file_size(real(name)), 3u);
  // Creating again replaces the file.
  fd = TDiskManager::CreateRecordFile(name, TDiskManager::kCreateAlways);
  ASSERT_GE(fd, 0);
  TDiskManager::CloseRecordFile(name, fd);
  EXPECT_EQ(fs::file_size(real(name)), 0u);
  EXPECT_EQ(TDiskManager::CreateRecordFile("Q:\\DVRDat\\x.MPG", TDiskManager::kCreateAlways), -1);
}

TEST(DiskManagerTest, DeleteTreeRemovesLinksWithoutFollowingThem) {
  DiskRig rig;
  const fs::path tree = real("D:\\DVRDat\\20090305");
  const fs::path outside = real("E:\\keep");
  touch(tree / "1" / "CC" / "0-0-20090305140211.MPG");
  touch(tree / "2" / "PB" / "x.BMP");
  touch(outside / "precious.MPG");
  // One link to a folder and one to a file, both pointing out of the tree: the links must go with
  // the tree while their targets stay.
  fs::create_symlink(outside, tree / "1" / "linked");
  fs::create_symlink(outside / "precious.MPG", tree / "2" / "file.link");
  EXPECT_TRUE(TDiskManager::DeleteTree("D:\\DVRDat\\20090305"));
  // symlink_status looks at the entry itself, so even a dangling link left at this path would
  // count as still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "precious.MPG"));
  // A folder whose name has a dot is taken for a file, fails to go, and the tree stays.
  touch(tree / "a.b" / "c");
  EXPECT_FALSE(TDiskManager::DeleteTree("D:\\DVRDat\\20090305"));
  EXPECT_TRUE(fs::exists(tree / "a.b" / "c"));
  EXPECT_FALSE(TDiskManager::DeleteTree("D:\\DVRDat\\missing"));
}

// Builds the manager by hand because the RemotePlay folder has to be there before the constructor
// runs; a DiskRig would already have made its manager. The base folder itself must stay.
TEST(DiskManagerTest, CreationDeletesTheRemotePlayFolder) {
  testsupport::ScopedDataRoot root;
  platform::ensureDefaultDrives();
  touch(real("C:\\Kestrova\\RemotePlay\\1\\part.tmp"));
  TDiskManager disk("C:\\Kestrova\\", [] { return 0; });
  EXPECT_FALSE(fs::exists(real("C:\\Kestrova\\RemotePlay")));
  EXPECT_TRUE(fs::exists(real("C:\\Kestrova")));
}

TEST(DiskManagerTest, PlaybackSnapshotsPickDriveAndFreeName) {
  DiskRig rig;
  fs::create_directories(platform::driveFolder('F'));
  // No DVRDat anywhere: C.
  EXPECT_EQ(rig.disk.MakePlaybackSnapshotName(0),
            "C:\\DVRDat\\20090305\\1\\RB\\001_20090305140211.bmp");
  // A DVRDat without today's folder on F, with it on... nowhere: F.
  fs::create_directories(real("F:\\DVRDat"));
  // Slot 11 becomes folder 12, and the file name starts with the same number padded to three
  // digits.
  EXPECT_EQ(rig.disk.MakePlaybackSnapshotName(11),
            "F:\\DVRDat\\20090305\\12\\RB\\012_20090305140211.bmp");
  // Today's day folder wins over an earlier drive with only DVRDat.
  fs::create_directories(real("D:\\DVRDat"));
  fs::create_directories(real("F:\\DVRDat\\20090305"));
  // D comes first and has a DVRDat folder, but F holds today's day folder, which ranks higher.
  const std::string first = rig.disk.MakePlaybackSnapshotName(0);
  EXPECT_EQ(first, "F:\\DVRDat\\20090305\\1\\RB\\001_20090305140211.bmp");
  // Taken names get the first free suffix.
  touch(real(first));
  touch(real("F:\\DVRDat\\20090305\\1\\RB\\001_20090305140211_1.bmp"));
  EXPECT_EQ(rig.disk.MakePlaybackSnapshotName(0),
            "F:\\DVRDat\\20090305\\1\\RB\\001_20090305140211_2.bmp");
}

TEST(DiskManagerTest, FailureLinesNameBothPathsAndReachTheWindowInOrder) {
  DiskRig rig;
  rig.disk.ReportFileFailure(TDiskManager::kCreateFailedText, "E:\\DVRDat\\a.MPG");
  rig.disk.ReportFileFailure(TDiskManager::kWriteFailedText, "D:\\DVRDat\\b.MPG");
  const auto lines = rig.disk.TakeMessages();
  ASSERT_EQ(lines.size(), 2u);
  // A line is the time, four spaces, the text with the DOS path, and in brackets the host path
  // where that file really lies.
  EXPECT_EQ(lines[0], "2009-03-05 14:02:11    创建文件失败！文件名为：E:\\DVRDat\\a.MPG (" +
                          real("E:\\DVRDat\\a.MPG").string() + ")");
  EXPECT_NE(lines[1].find("写文件失败！文件名为：D:\\DVRDat\\b.MPG ("), std::string::npos);
  EXPECT_TRUE(rig.disk.TakeMessages().empty());
}

}  // namespace

namespace {

// Drive E with three old days, today's, a day folder that is a link out of the tree and a
// folder that is no day; every old day deleted frees 100 MB.
struct FullDrive {
  DiskRig rig;
  fs::path outside;
  // Not in date order: the oldest is the second entry, so deleting in this order would fail the
  // test.
  std::vector<std::string> oldDays = {"20090301", "20090227", "20090304"};
  explicit FullDrive(std::int64_t baseFreeMB) {
    rig.channels = 1;  // E has room above 200 MB
    for (const auto& d : oldDays) touch(real("E:\\DVRDat\\" + d + "\\1\\CC\\0-0-x.MPG"));
    touch(real("E:\\DVRDat\\20090305\\1\\CC\\0-0-today.MPG"));
    touch(real("E:\\DVRDat\\backup\\keep.MPG"));
    outside = real("E:\\elsewhere");
    touch(outside / "keep.MPG");
    // The link's name is an earlier date than the real days, so code that took links for day
    // folders would pick it first.
    fs::create_symlink(outside, real("E:\\DVRDat\\20090101"));
    // The free space is worked out anew on each call from the day folders still on disk, so each
    // deletion is seen at once. The probe captures `this`, so the object must stay where it was
    // built.
    rig.disk.SetSpaceProbe([this, baseFreeMB](char) {
      std::int64_t freeMB = baseFreeMB;
      for (const auto& d : oldDays) freeMB += fs::exists(real("E:\\DVRDat\\" + d)) ? 0 : 100;
      return platform::DiskSpace{true, static_cast<std::uint64_t>(freeMB) * 1024 * 1024,
                                 100'000ull * 1024 * 1024};
    });
  }
  bool exists(const std::string& day) { return fs::exists(real("E:\\DVRDat\\" + day)); }
};

}  // namespace

TEST(DiskManagerTest, MakingRoomDeletesTheOldestDaysOnlyUntilThereIsRoom) {
  {
    // 150 MB is below the 200 MB limit for one channel; without 20090227 it is 250 MB, and
    // deletion must stop there.
    FullDrive e(150);  // one day freed is enough
    EXPECT_FALSE(e.rig.disk.HasRoom("E"));
    EXPECT_TRUE(e.rig.disk.MakeRoom('E'));
    EXPECT_FALSE(e.exists("20090227")) << "the oldest goes first";
    EXPECT_TRUE(e.exists("20090301"));
    EXPECT_TRUE(e.exists("20090304"));
    const auto lines = e.rig.disk.TakeMessages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string(TDiskManager::kDeletedOldestText) + "E:\\DVRDat\\20090227"),
              std::string::npos)
        << lines[0];
    // With room, nothing more goes.
    EXPECT_TRUE(e.rig.disk.MakeRoom('E'));
    EXPECT_TRUE(e.rig.disk.TakeMessages().empty());
  }
  {
    FullDrive e(0);
    // Five channels need more than 1000 MB, but deleting the three old days frees just 300.
    // MakeRoom then returns false, although the days it deleted are gone.
    e.rig.channels = 5;  // never enough: every old day goes, nothing else
    EXPECT_FALSE(e.rig.disk.MakeRoom('E'));
    for (const auto& d : e.oldDays) EXPECT_FALSE(e.exists(d)) << d;
    EXPECT_TRUE(e.exists("20090305")) << "today's recordings stay";
    EXPECT_TRUE(fs::exists(real("E:\\DVRDat\\backup\\keep.MPG")));
    EXPECT_TRUE(fs::is_symlink(real("E:\\DVRDat\\20090101")));
    EXPECT_TRUE(fs::exists(e.outside / "keep.MPG")) << "nothing outside the tree";
    // One message per deleted day, and none for the link or for today.
    EXPECT_EQ(e.rig.disk.TakeMessages().size(), 3u);
  }
}

// Three reports for 'e' give one line, and 'e' and 'E' are the same drive. F has its own state.
// NoteRoom ends E's episode, so the next report adds a line again: E, F, E makes three.
TEST(DiskManagerTest, AFullDriveIsReportedOncePerEpisode) {
  DiskRig rig;
  for (int i = 0; i < 3; ++i) rig.disk.ReportDriveFull('e');
  EXPECT_TRUE(rig.disk.DriveFull('E'));
  rig.disk.ReportDriveFull('F');
  rig.disk.NoteRoom('E');
  rig.disk.ReportDriveFull('E');
  const auto lines = rig.disk.TakeMessages();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(std::string(TDiskManager::kDriveFullText) + "E:\\"), std::string::npos);
  EXPECT_NE(lines[1].find("F:\\"), std::string::npos);
}
