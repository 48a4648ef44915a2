// The PTZ records in the store and the protocol table file.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/drives.h"
#include "ptz/yuntai_set.h"
#include "settings/arithmetic.h"
#include "tests/support/test_support.h"

namespace {

// Maps the path when it is called, so a test sets up its ScopedDataRoot first and then asks for
// the folder.
std::filesystem::path dataFolder() {
  const auto folder = platform::mapDosPath("C:\\Kestrova\\");
  std::filesystem::create_directories(*folder);
  return *folder;
}

// n protocol entries named "P<i>" with baud 1200 * (i + 1), then `tail` stray bytes.
void writeProtocols(const std::filesystem::path& file, int n, int tail) {
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < n; ++i) {
    // The filler marks the bytes that are neither name nor baud rate, so the test can see that the
    // entry is kept whole and not just its decoded fields.
    std::vector<std::uint8_t> e(TPtzProtocol::kSize, 0xAB);
    const std::string name = "P" + std::to_string(i);
    platform::writeShortStringGbk(e, 0, TPtzProtocol::kNameLength, name);
    platform::writeI32(e, 24, 1200 * (i + 1));
    out.write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(e.size()));
  }
  out.write(std::string(static_cast<std::size_t>(tail), 'x').data(), tail);
}

TEST(YunTaiSet, TheProtocolTableHoldsTheWholeEntriesOfTheFile) {
  struct Case {
    const char* name;  // the file's name as found on disk
    int entries;
    int tail;
    int expected;
  };
  // The name is matched in whatever case the disk has it. A tail of 2843 bytes is less than an
  // entry and adds none, no file gives an empty table, and 300 entries are cut to the maximum.
  const Case cases[] = {
      {nullptr, 0, 0, 0},    {"YT.IFO", 0, 2843, 0}, {"YT.IFO", 1, 0, 1},
      {"yt.ifo", 3, 100, 3}, {"Yt.Ifo", 2, 2843, 2}, {"YT.IFO", 300, 0, TYunTaiSet::kMaxProtocols},
  };
  for (const Case& c : cases) {
    testsupport::ScopedDataRoot root;
    const auto folder = dataFolder();
    if (c.name != nullptr) writeProtocols(folder / c.name, c.entries, c.tail);
    TYunTaiSet set("C:\\Kestrova\\");
    ASSERT_EQ(static_cast<int>(set.Protocols.size()), c.expected) << c.entries << "+" << c.tail;
    if (c.expected == 0) continue;
    // The last name also shows which entries survive the cut: the first ones of the file, in file
    // order.
    EXPECT_EQ(set.Protocols.back().Name, "P" + std::to_string(c.expected - 1));
    EXPECT_EQ(set.Protocols.back().DefaultBaudRate, 1200 * c.expected);
    EXPECT_EQ(set.Protocols[0].Bytes.size(), static_cast<std::size_t>(TPtzProtocol::kSize));
    EXPECT_EQ(set.Protocols[0].Bytes[2843], 0xAB) << "the servers' part is kept";
  }
  // A name length byte beyond its field is cut to the field.
  std::vector<std::uint8_t> e(TPtzProtocol::kSize, 'A');
  // The first byte is the name's length. 200 would run past the name field, so the name must stop
  // at kNameLength.
  e[0] = 200;
  EXPECT_EQ(TPtzProtocol::FromBytes(e).Name, std::string(TPtzProtocol::kNameLength, 'A'));
}

TEST(YunTaiSet, RecordsLoadWholeRecordsOfTheStoredValue) {
  struct Case {
    int storedBytes;
    int expected;
  };
  // A record is 12 bytes: 30 bytes hold two with 6 left over, 1572 are exactly 131, and 2000 would
  // hold 166 but the table ends at 131.
  for (const Case c : {Case{0, 0}, Case{12, 1}, Case{30, 2}, Case{1572, 131}, Case{2000, 131}}) {
    testsupport::ScopedDataRoot root;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(c.storedBytes));
    // All 12 bytes of record k hold k + 1, so its protocol must read k + 1 whichever byte it is
    // kept in.
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i / 12 + 1);
    // For size 0 nothing is written, which tests a value that does not exist in the store.
    if (c.storedBytes > 0) {
      ASSERT_EQ(
          settings::TArithmetic::WriteRegBinary(platform::kLocalMachine, TYunTaiSet::kKey,
                                                TYunTaiSet::kValue, value.data(), c.storedBytes),
          0);
    }
    TYunTaiSet set("C:\\Kestrova\\");
    EXPECT_EQ(set.LoadRecords(), c.expected) << c.storedBytes;
    for (int i = 0; i < TYunTaiSet::kRecordCount; ++i) {
      const int want = i < c.expected ? i + 1 : 0;
      ASSERT_EQ(set.ProtocolOf(i), want) << c.storedBytes << " record " << i;
    }
  }
  // A round trip through the store keeps every field.
  testsupport::ScopedDataRoot root;
  TYunTaiSet set("C:\\Kestrova\\");
  set.Records[130].setInUse(true);
  set.Records[130].setProtocol(9);
  set.Records[130].setBaudRate(9600);
  set.Records[130].setSerialPort(2);
  set.Records[130].setCameraAddress(31);
  ASSERT_EQ(set.SaveRecords(), 0);
  // The fields are compared without a call to LoadRecords, so the constructor has to load the
  // stored value itself.
  TYunTaiSet again("C:\\Kestrova\\");
  EXPECT_TRUE(std::equal(set.Records[130].bytes().begin(), set.Records[130].bytes().end(),
                         again.Records[130].bytes().begin()));
  EXPECT_EQ(again.Records[130].baudRate(), 9600);
  // 131 is one past the last record. An index outside the table gives 0, the same as a record with
  // no protocol set.
  EXPECT_EQ(again.ProtocolOf(131), 0);
  EXPECT_EQ(again.ProtocolOf(-1), 0);
}

}  // namespace
