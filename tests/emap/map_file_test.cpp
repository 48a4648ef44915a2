// The marker file format, the safe file names, placement and the map folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "emap/map_file.h"
#include "emap/map_file_name.h"
#include "emap/map_folder.h"
#include "emap/map_placement.h"
#include "platform/records.h"
#include "tests/support/test_support.h"

namespace {

using emap::TMapDetector;
using emap::TMapFileContent;
using emap::TMapLeader;
using emap::TMapVidicon;

// Lays out the 12-byte file header as three 32-bit counts at offsets 0, 4 and 8: leaders,
// vidicons, detectors. The counts are signed and go in unchecked, so a case can claim -5 leaders
// or 0x7FFFFFFF vidicons with no such records behind them.
std::vector<std::uint8_t> header(std::int32_t leaders, std::int32_t vidicons,
                                 std::int32_t detectors) {
  std::vector<std::uint8_t> h(12);
  platform::writeI32(h, 0, leaders);
  platform::writeI32(h, 4, vidicons);
  platform::writeI32(h, 8, detectors);
  return h;
}

// The server address is fixed and eight characters long. The offset test below expects that length
// in the file, so changing the address here means changing the 8 there.
TMapVidicon camera(const std::string& name, int channel, double x, double y) {
  TMapVidicon v;
  v.setName(name);
  v.setServerAddr("10.0.0.7");
  v.setChannel(channel);
  v.setPosition(x, y);
  return v;
}

TEST(MapFile, OneCameraIsTwelvePlus192BytesAtItsOffsets) {
  TMapFileContent c;
  c.Vidicons.push_back(camera("门口", 3, 0.25, 0.75));
  const std::vector<std::uint8_t> bytes = emap::serializeMapFile(c);
  ASSERT_EQ(bytes.size(), 12u + 192u);
  EXPECT_EQ(platform::readI32(bytes, 0), 0);
  EXPECT_EQ(platform::readI32(bytes, 4), 1);
  EXPECT_EQ(platform::readI32(bytes, 8), 0);
  EXPECT_EQ(bytes[12], 4);  // "门口" is four GBK bytes
  // The name field takes 21 bytes, one for the length and 20 for the text, so the length byte of
  // the server address sits at record offset 21.
  EXPECT_EQ(bytes[12 + 21], 8);
  EXPECT_EQ(bytes[12 + 174], 3);
  EXPECT_DOUBLE_EQ(platform::readF64(bytes, 12 + 176), 0.25);
  EXPECT_DOUBLE_EQ(platform::readF64(bytes, 12 + 184), 0.75);
  EXPECT_EQ(emap::serializeMapFile({}), header(0, 0, 0));
}

TEST(MapFile, ASavedFileReadsBackEqualAndKeepsReservedBytes) {
  TMapFileContent c;
  TMapLeader l;
  l.setTarget("二楼平面");
  l.setPosition(0.5, 0.125);
  // The second leader is left at its defaults, so a record with nothing set must also be counted
  // and come back in its place.
  c.Leaders = {l, TMapLeader()};
  c.Vidicons = {camera("A", 0, 0.1, 0.2), camera("B", 7, 0.9, 0.8)};
  // The detector starts from raw bytes because the reserved ones are filled in directly. The
  // setters called afterwards must leave bytes 72 and 73 as they are.
  std::vector<std::uint8_t> raw(200, 0);
  raw[72] = 3;  // Reserved1 written by another program
  raw[73] = 'a';
  TMapDetector d(raw);
  d.setName("探头");
  d.setDetectorNo(15);
  d.setPosition(1.0, 0.0);
  c.Detectors = {d};
  const auto bytes = emap::serializeMapFile(c);
  EXPECT_EQ(bytes.size(), 12u + 2 * 64 + 2 * 192 + 200);
  const TMapFileContent back = emap::parseMapFile(bytes);
  EXPECT_EQ(back, c);
  EXPECT_EQ(back.Leaders[0].Target(), "二楼平面");
  EXPECT_EQ(back.Detectors[0].DetectorNo(), 15);
  EXPECT_EQ(back.Detectors[0].bytes()[73], 'a');
}

TEST(MapFile, StoredAlarmStatesAreWrittenZero) {
  // Both records are built from raw bytes with only the alarm byte raised: offset 175 in a
  // vidicon, 176 in a detector.
  std::vector<std::uint8_t> v(192, 0), d(200, 0);
  v[175] = 1;
  d[176] = 1;
  TMapFileContent c;
  c.Vidicons = {TMapVidicon(v)};
  c.Detectors = {TMapDetector(d)};
  const auto bytes = emap::serializeMapFile(c);
  EXPECT_EQ(bytes[12 + 175], 0);
  // Detectors follow the vidicons, so this byte lies past the header and one 192-byte vidicon, at
  // 12 + 192 + 176 = 380.
  EXPECT_EQ(bytes[12 + 192 + 176], 0);
}

// Counts come from the file: only the whole records present are taken.
TEST(MapFile, CountsThatLieReadOnlyTheRecordsPresent) {
  const std::vector<std::uint8_t> oneCamera = emap::serializeMapFile([] {
    TMapFileContent c;
    c.Vidicons.push_back(camera("X", 2, 0.5, 0.5));
    return c;
  }());
  // Dropping the 12-byte header leaves one bare record, which the cases put behind headers of
  // their own.
  const std::vector<std::uint8_t> cameraRecord(oneCamera.begin() + 12, oneCamera.end());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> head;
    int records;        // whole 192-byte records after the header
    std::size_t extra;  // bytes of one more record, cut short
    std::size_t leaders, vidicons, detectors;
  };
  // Sections are read in header order, each from where the last one ended. In the beacon case
  // three 64-byte leaders use up all 192 bytes, leaving nothing for the vidicon. A negative count
  // acts as zero and does not shift the next section. With 292 bytes after the header and two
  // vidicons claimed, one whole record fits and the other 100 bytes are dropped.
  const Case cases[] = {
      {"exact", header(0, 1, 0), 1, 0, 0, 1, 0},
      {"vidicons counted too high", header(0, 1000, 0), 1, 0, 0, 1, 0},
      {"half a record more", header(0, 2, 0), 1, 100, 0, 1, 0},
      {"negative counts read nothing", header(-5, 1, -1), 1, 0, 0, 1, 0},
      {"huge counts", header(0, 0x7FFFFFFF, 0x7FFFFFFF), 1, 0, 0, 1, 0},
      {"record cut short", header(0, 1, 0), 0, 191, 0, 0, 0},
      {"beacons take what is there", header(3, 1, 0), 1, 0, 3, 0, 0},
      {"header only", header(4, 4, 4), 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> file = c.head;
    for (int i = 0; i < c.records; ++i)
      file.insert(file.end(), cameraRecord.begin(), cameraRecord.end());
    file.insert(file.end(), cameraRecord.begin(),
                cameraRecord.begin() + static_cast<long>(c.extra));
    const TMapFileContent got = emap::parseMapFile(file);
    EXPECT_EQ(got.Leaders.size(), c.leaders) << c.what;
    EXPECT_EQ(got.Vidicons.size(), c.vidicons) << c.what;
    EXPECT_EQ(got.Detectors.size(), c.detectors) << c.what;
    // The channel shows that the record was read from its right start, which the count alone would
    // not.
    if (c.vidicons == 1) {
      EXPECT_EQ(got.Vidicons[0].Channel(), 2) << c.what;
    }
  }
  // Eleven bytes are one short of a header, so the counts are not read and the content stays
  // empty.
  EXPECT_EQ(emap::parseMapFile(std::vector<std::uint8_t>(11, 0xFF)), TMapFileContent());
}

TEST(MapFileName, UnsafeNamesStayInsideTheFolder) {
  struct Case {
    std::string text, stem;
  };
  // Separators and control characters become % and two hex digits. Dots are escaped only when the
  // whole name is "." or "..", which would otherwise mean a directory; "..." and "Lobby 1.2" stay
  // as they are.
  const Case cases[] = {
      {"..\\..\\x", "..%5C..%5Cx"},
      {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"a\tb\nc", "a%09b%0Ac"},
      {std::string("x\x7fy"), "x%7Fy"},
      // Ordinary names keep their exact spelling, so existing map folders still load.
      {"通道01", "通道01"},
      {"Lobby 1.2", "Lobby 1.2"},
      {"...", "..."},
      {"50%", "50%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emap::mapFileStem(c.text), c.stem) << c.text;
    const auto path = emap::mapFilePath("/maps", c.text, ".jpg");
    EXPECT_EQ(path.parent_path(), std::filesystem::path("/maps")) << c.text;
  }
}

// Replaces what the file held before, which lets a test change a source picture between two
// copies. The folder must already exist, as a failed open goes unreported.
void touch(const std::filesystem::path& p, const std::string& content = "x") {
  std::ofstream(p, std::ios::binary) << content;
}

TEST(MapFolder, LookupsIgnoreCaseAndAPictureIsNeverReplaced) {
  testsupport::ScopedDataRoot root;
  const auto folder = root.path() / "maps";
  std::filesystem::create_directories(folder);
  touch(folder / "Lobby.JPG");
  // The length is passed explicitly because the header is all zero bytes; without it the string
  // would end at the first one and the file would be empty.
  touch(folder / "Lobby.IFM",
        std::string(reinterpret_cast<const char*>(header(0, 0, 0).data()), 12));
  // The path comes back in the spelling found on disk, not the one asked for.
  EXPECT_EQ(emap::findMapFile(folder, "Lobby", ".jpg"), folder / "Lobby.JPG");
  EXPECT_EQ(emap::findMapFile(folder, "Lobby", ".ifm"), folder / "Lobby.IFM");
  EXPECT_FALSE(emap::findMapFile(folder, "lobby2", ".jpg"));

  // A picture of any extension is stored as the node's ".jpg"; a second one is refused.
  const auto source = root.path() / "Plan.JPEG";
  touch(source, "first");
  // The "new" folder does not exist yet, so the copy has to create it.
  EXPECT_TRUE(emap::copyPictureIn(folder / "new", "..\\..\\x", source));
  EXPECT_TRUE(std::filesystem::exists(folder / "new" / "..%5C..%5Cx.jpg"));
  touch(source, "second");
  EXPECT_FALSE(emap::copyPictureIn(folder / "new", "..\\..\\x", source));
  EXPECT_FALSE(emap::copyPictureIn(folder, "Lobby", source));  // "Lobby.JPG" counts
  std::ifstream kept(folder / "new" / "..%5C..%5Cx.jpg");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "first");
}

TEST(MapFolder, MarkerFilesWriteInOneStepKeepingTheirSpelling) {
  testsupport::ScopedDataRoot root;
  const auto folder = root.path() / "maps";
  TMapFileContent c;
  c.Vidicons.push_back(camera("门口", 1, 0.3, 0.6));
  ASSERT_TRUE(emap::writeMarkerFile(folder, "门口", c));
  EXPECT_EQ(emap::readMarkerFile(folder, "门口"), c);
  EXPECT_EQ(std::filesystem::file_size(folder / "门口.ifm"), 12u + 192u);

  // With the extension now in capitals, the next save must find and replace this file instead of
  // adding a second one beside it. The check on the old spelling needs a file system that tells
  // case apart.
  std::filesystem::rename(folder / "门口.ifm", folder / "门口.IFM");
  c.Vidicons.push_back(camera("后门", 2, 0.1, 0.1));
  ASSERT_TRUE(emap::writeMarkerFile(folder, "门口", c));
  EXPECT_FALSE(std::filesystem::exists(folder / "门口.ifm"));
  EXPECT_EQ(emap::readMarkerFile(folder, "门口"), c);
  // A single entry means that neither a second spelling nor a temporary file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  touch(folder / "门口.jpg");
  // One call removes both the picture and the marker file, whatever the case of its extension. The
  // repeat returns false because nothing is left to delete.
  EXPECT_TRUE(emap::deleteMap(folder, "门口"));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_FALSE(emap::deleteMap(folder, "门口"));
}

TEST(MapPlacement, FractionsRoundHalvesToEven) {
  struct Case {
    int extent;
    double fraction;
    int expected;
  };
  // Halves go to the even neighbour: 5 x 0.5 = 2.5 gives 2, while 7 x 0.5 = 3.5 gives 4. NaN and
  // infinity give 0, and a finite but huge product is held at 1 << 24, so the result fits an int.
  const Case cases[] = {
      {400, 0.25, 100},
      {5, 0.5, 2},
      {7, 0.5, 4},
      {3, 0.5, 2},
      {1, 0.5, 0},
      {400, 0.0, 0},
      {401, 0.5, 200},
      {100, -0.025, -2},
      {100, 0.333, 33},
      {100, std::numeric_limits<double>::quiet_NaN(), 0},
      {100, std::numeric_limits<double>::infinity(), 0},
      {100, 1e300, 1 << 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emap::placeFraction(c.extent, c.fraction), c.expected)
        << c.extent << " x " << c.fraction;
  }
  // Both values fit a base of 36 plus 6 per unit: 36 + 10 x 6 = 96.
  EXPECT_EQ(emap::leaderWidth(10), 96);
  EXPECT_EQ(emap::leaderWidth(0), 36);
}

}  // namespace
