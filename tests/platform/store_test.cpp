#include "platform/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/data_root.h"
#include "platform/gbk.h"
#include "tests/support/test_support.h"

namespace {

using platform::kLocalMachine;

class StoreTest : public ::testing::Test {
 protected:
  // Members are initialised in this order, so the data root is in place before the store is opened
  // under it. After closeStore() the cases go through platform::store() again instead of using
  // `s_`.
  testsupport::ScopedDataRoot root_;
  platform::Store& s_ = platform::store();
};

TEST_F(StoreTest, BinaryReadResultsFollowTheRegistryRules) {
  const std::array<std::uint8_t, 4> four{1, 2, 3, 4};
  ASSERT_EQ(s_.writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "V", four.data(), 4), 0);
  // One zero byte is a value of length 1 and must not be confused with a missing value, which
  // reads as 0.
  ASSERT_EQ(s_.writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "Empty", "\0", 1), 0);
  struct Case {
    const char* key;
    const char* name;
    int capacity;
    int expected;
  };
  const Case cases[] = {
      {"SOFTWARE\\VORLX\\T", "V", 8, 4},        // smaller than the buffer: its own length
      {"software\\vorlx\\t", "v", 4, 4},        // paths and names ignore case
      {"SOFTWARE\\VORLX\\T", "V", 3, -1},       // larger than the buffer: nothing is read
      {"SOFTWARE\\VORLX\\T", "Missing", 8, 0},  // missing value
      {"SOFTWARE\\VORLX\\Nowhere", "V", 8, 0},  // missing key (opening creates it)
      {"SOFTWARE\\VORLX\\T", "Empty", 8, 1},    // the dialog's 1-byte empty list
  };
  for (const auto& c : cases) {
    // No stored value contains a 9, so a write into the buffer would show.
    std::array<std::uint8_t, 8> buf{9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(s_.readBinary(kLocalMachine, c.key, c.name, buf.data(), c.capacity), c.expected)
        << c.key << " " << c.name << " " << c.capacity;
    if (c.expected == -1) {
      EXPECT_EQ(buf[0], 9) << "a refused read must leave the buffer alone";
    }
  }
  EXPECT_EQ(s_.dataSize(kLocalMachine, "SOFTWARE\\VORLX\\T", "V"), 4);
  // A missing value has size -1 here, while readBinary returns 0 for it and keeps -1 for a buffer
  // that is too small.
  EXPECT_EQ(s_.dataSize(kLocalMachine, "SOFTWARE\\VORLX\\T", "Missing"), -1);
}

TEST_F(StoreTest, DeletingAKeyDeletesItsSubKeysOnly) {
  const std::uint8_t b = 7;
  s_.writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo", &b, 1);
  s_.writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\A\\B", "X", &b, 1);
  s_.writeBinary(kLocalMachine, "SOFTWARE\\VORLXOTHER", "X", &b, 1);  // a sibling, not a child
  // Other letter case and a closing backslash still name the same key. The match has to end at a
  // path separator, or VORLXOTHER, which begins with the same letters, would go too.
  ASSERT_TRUE(s_.deleteKey(kLocalMachine, "software\\vorlx\\"));
  EXPECT_EQ(s_.dataSize(kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo"), -1);
  EXPECT_EQ(s_.dataSize(kLocalMachine, "SOFTWARE\\VORLX\\A\\B", "X"), -1);
  // A held no value of its own, just the sub key B, and must be gone as well.
  EXPECT_FALSE(s_.keyExists(kLocalMachine, "SOFTWARE\\VORLX\\A"));
  EXPECT_EQ(s_.dataSize(kLocalMachine, "SOFTWARE\\VORLXOTHER", "X"), 1);
}

TEST_F(StoreTest, StringsRoundTripAndMissingOnesAreEmpty) {
  // Written as "Name" and read as "name": value names ignore case for strings too, and text
  // outside ASCII comes back unchanged.
  EXPECT_EQ(s_.writeString(kLocalMachine, "SOFTWARE\\VORLX\\S", "Name", "天地"), 0);
  EXPECT_EQ(s_.readString(kLocalMachine, "SOFTWARE\\VORLX\\S", "name"), "天地");
  EXPECT_EQ(s_.readString(kLocalMachine, "SOFTWARE\\VORLX\\S", "Other"), "");
}

TEST_F(StoreTest, GroupPasswordIsNeverInTheFileAndReadsBack) {
  // Two group records of 200 bytes. Within a record the name is at 0 and the password at 83, hence
  // 200 and 283 for the second.
  std::array<std::uint8_t, 400> groups{};
  platform::writeShortString(groups, 0, 20, "DVR-A");
  // Ten characters fill the password field completely, so sealing has no spare room in the record
  // to use.
  platform::writeShortString(groups, 83, 10, "Zq7#secret");
  platform::writeShortString(groups, 200, 20, "DVR-B");
  platform::writeShortString(groups, 283, 10, "");  // empty passwords stay as they are
  ASSERT_EQ(
      s_.writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo", groups.data(), 400), 0);
  // The size reported is that of the record as written, whatever sealing stores beside it.
  EXPECT_EQ(s_.dataSize(kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo"), 400);

  std::array<std::uint8_t, 400> back{};
  ASSERT_EQ(s_.readBinary(kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo", back.data(), 400),
            400);
  // Comparing all 400 bytes shows that sealing and opening leave the other fields alone, the empty
  // second password included.
  EXPECT_EQ(back, groups);

  const auto file = s_.file();
  platform::closeStore();  // flush the WAL into the main file too
  for (const auto& f : {file, std::filesystem::path(file.string() + "-wal")}) {
    // The -wal file may be gone after closing. The stream then yields nothing and the search finds
    // nothing, which passes.
    std::ifstream in(f, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("Zq7#secret"), std::string::npos) << f;
  }
  // After reopening, the key and the sealed password both have to come from disk.
  std::array<std::uint8_t, 400> reopened{};
  ASSERT_EQ(platform::store().readBinary(kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo",
                                         reopened.data(), 400),
            400);
  EXPECT_EQ(platform::readShortString(reopened, 83, 10), "Zq7#secret");
}

TEST_F(StoreTest, PlainPasswordWrittenByAnotherUserReadsUnchanged) {
  // Another program wrote the record with the password in the clear (no sealed row exists).
  std::array<std::uint8_t, 53> logon{};
  platform::writeShortString(logon, 0, 30, "10.0.0.1");
  platform::writeShortString(logon, 42, 10, "plain");
  ASSERT_EQ(s_.writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\X", "LOGONSERVER", logon.data(), 53),
            0);  // a key that is not protected keeps the bytes as given
  std::array<std::uint8_t, 53> raw{};
  s_.readBinary(kLocalMachine, "SOFTWARE\\VORLX\\X", "LOGONSERVER", raw.data(), 53);
  EXPECT_EQ(platform::readShortString(raw, 42, 10), "plain");
}

// Writes a group record whose password is sealed under the current key.
void storeSealedPassword(const char* password) {
  std::array<std::uint8_t, 200> group{};
  platform::writeShortString(group, 0, 20, "DVR-A");
  platform::writeShortString(group, 83, 10, password);
  // ASSERT_ macros need a function returning void, and on failure they leave this helper, not the
  // case that called it.
  ASSERT_EQ(platform::store().writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo",
                                          group.data(), 200),
            0);
}

std::string readPassword() {
  // Going through platform::store() opens a closed store again, so calling this after closeStore()
  // also loads the key. A failed read leaves the zeros and gives an empty password.
  std::array<std::uint8_t, 200> group{};
  platform::store().readBinary(kLocalMachine, "SOFTWARE\\VORLX\\CLIENT", "GroupInfo", group.data(),
                               200);
  return platform::readShortString(group, 83, 10);
}

std::vector<char> fileBytes(const std::filesystem::path& f) {
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(StoreTest, ADamagedKeyIsMovedAsideNeverOverwritten) {
  struct Case {
    const char* what;
    std::vector<char> keyBytes;  // what the key file holds at the next start
  };
  const Case cases[] = {
      {"a short key", std::vector<char>(7, 'k')},
      {"an empty key", {}},
      {"a key too long", std::vector<char>(40, 'k')},
  };
  for (const auto& c : cases) {
    // The round before left the store open. It is closed before its files go, and a
    // store.key.damaged left from that round cannot pass for this round's.
    platform::closeStore();
    std::error_code ec;
    for (const char* name : {"store.key", "store.key.damaged", "store.sqlite", "store.sqlite-wal",
                             "store.sqlite-shm"}) {
      // The overload with an error code returns quietly where a file does not exist.
      std::filesystem::remove(root_.path() / name, ec);
    }
    // Creates a good key and seals a password under it; the key file is then replaced while the
    // store is closed.
    storeSealedPassword("Zq7#secret");
    const auto key = root_.path() / "store.key";
    platform::closeStore();
    {
      std::ofstream out(key, std::ios::binary | std::ios::trunc);
      out.write(c.keyBytes.data(), static_cast<std::streamsize>(c.keyBytes.size()));
    }
    // The capture surrounds the read because the store is reopened inside it, and that is when the
    // message appears.
    testing::internal::CaptureStderr();
    const std::string password = readPassword();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(password, "") << c.what << ": a field that no longer opens reads as empty";
    EXPECT_EQ(fileBytes(root_.path() / "store.key.damaged"), c.keyBytes)
        << c.what << ": the damaged key is kept";
    // A key is 32 bytes long, so 7, 0 and 40 are all refused. What was sealed under the lost key
    // cannot be opened with the new one, hence the empty password above.
    EXPECT_EQ(std::filesystem::file_size(key, ec), 32u) << c.what << ": a new key";
    EXPECT_NE(said.find("store.key.damaged"), std::string::npos) << c.what << ": " << said;
    // The new key seals and opens again.
    storeSealedPassword("again");
    EXPECT_EQ(readPassword(), "again") << c.what;
  }
}

TEST_F(StoreTest, AGoodKeyIsKeptAndOthersMayNotReadIt) {
  storeSealedPassword("Zq7#secret");
  const auto key = root_.path() / "store.key";
  const auto before = fileBytes(key);
  platform::closeStore();
  // Mode 0644 is set while the store is closed, so the next opening meets it.
  std::filesystem::permissions(
      key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
               std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  testing::internal::CaptureStderr();
  EXPECT_EQ(readPassword(), "Zq7#secret");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fileBytes(key), before);
  // Back to 0600: opening narrows the mode and warns, but leaves the key's bytes as they were.
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(said.find("readable by others"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "store.key.damaged"));
}

}  // namespace

namespace {

void writeFile(const std::filesystem::path& f, const std::vector<char>& bytes) {
  std::ofstream out(f, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::perms modeOf(const std::filesystem::path& f) {
  return std::filesystem::status(f).permissions() & std::filesystem::perms::all;
}

TEST(DamagedStore, IsMovedAsideUnderAFreeNameAndAFreshOneStarts) {
  testsupport::ScopedDataRoot root;
  const auto file = root.path() / "store.sqlite";
  // A sound store of many pages, cut in half, fails its integrity check.
  {
    platform::Store& s = platform::store();
    const std::vector<char> kb(1024, 'v');
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(s.writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "V" + std::to_string(i),
                              kb.data(), static_cast<int>(kb.size())),
                0);
    }
    platform::closeStore();
  }
  std::vector<char> sound = fileBytes(file);
  ASSERT_GT(sound.size(), 32768u);
  std::vector<char> random(4096);
  for (std::size_t i = 0; i < random.size(); ++i) {
    random[i] = static_cast<char>((i * 2654435761u) >> 13);
  }
  struct Case {
    const char* what;
    std::vector<char> bytes;
    const char* keptAs;
  };
  const Case cases[] = {
      {"random bytes", random, "store.sqlite.damaged"},
      {"a truncated store", std::vector<char>(sound.begin(), sound.begin() + sound.size() / 2),
       "store.sqlite.damaged.1"},
      {"a header and nothing else", std::vector<char>(sound.begin(), sound.begin() + 100),
       "store.sqlite.damaged.2"},
  };
  for (const auto& c : cases) {
    platform::closeStore();
    writeFile(file, c.bytes);
    testing::internal::CaptureStderr();
    platform::Store& s = platform::store();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s.isOpen()) << c.what << ": " << said;
    EXPECT_EQ(s.movedAside(), root.path() / c.keptAs) << c.what;
    EXPECT_EQ(fileBytes(root.path() / c.keptAs), c.bytes) << c.what << ": kept as it was";
    EXPECT_NE(said.find(c.keptAs), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(s.dataSize(kLocalMachine, "SOFTWARE\\VORLX\\T", "V0"), -1) << c.what;
    const std::uint8_t one = 1;
    EXPECT_EQ(s.writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "New", &one, 1), 0) << c.what;
  }
  // Earlier copies are never overwritten.
  EXPECT_EQ(fileBytes(root.path() / "store.sqlite.damaged"), random);
  // A sound store is opened as it is.
  platform::closeStore();
  testing::internal::CaptureStderr();
  platform::Store& again = platform::store();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(again.movedAside().empty());
  std::uint8_t b = 0;
  EXPECT_EQ(again.readBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "New", &b, 1), 1);
}

TEST(DamagedStore, AFolderThatCannotBeWrittenKeepsItsStoreAndIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  testsupport::ScopedDataRoot root;
  const auto file = root.path() / "store.sqlite";
  platform::closeStore();
  writeFile(file, std::vector<char>(4096, 'x'));
  std::filesystem::permissions(
      root.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  testing::internal::CaptureStderr();
  const auto problem = platform::dataRootProblem();
  testing::internal::GetCapturedStderr();
  std::filesystem::permissions(root.path(), std::filesystem::perms::owner_all);
  EXPECT_TRUE(problem.has_value());
  EXPECT_EQ(fileBytes(file), std::vector<char>(4096, 'x'));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "store.sqlite.damaged"));
}

TEST(StoreFiles, OnlyTheOwnerMayReadTheStoreAndItsFolder) {
  const mode_t before = ::umask(0);  // without it SQLite's files would be 0644
  testsupport::ScopedDataRoot root;
  const auto folder = root.path() / "fresh";
  platform::setDataRoot(folder);
  ASSERT_FALSE(platform::dataRootProblem().has_value());
  platform::Store& s = platform::store();
  const std::uint8_t one = 1;
  ASSERT_EQ(s.writeBinary(kLocalMachine, "SOFTWARE\\VORLX\\T", "V", &one, 1), 0);
  using std::filesystem::perms;
  EXPECT_EQ(modeOf(folder), perms::owner_all);
  for (const char* name : {"store.sqlite", "store.sqlite-wal", "store.sqlite-shm", "store.key"}) {
    ASSERT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_EQ(modeOf(folder / name), perms::owner_read | perms::owner_write) << name;
  }
  // A store and folder left open to others by an earlier run are closed at the next start.
  platform::closeStore();
  std::filesystem::permissions(
      folder, perms::owner_all | perms::group_all | perms::others_read | perms::others_exec);
  std::filesystem::permissions(folder / "store.sqlite", perms::owner_read | perms::owner_write |
                                                            perms::group_read | perms::others_read);
  ASSERT_FALSE(platform::dataRootProblem().has_value());
  EXPECT_EQ(modeOf(folder), perms::owner_all);
  EXPECT_EQ(modeOf(folder / "store.sqlite"), perms::owner_read | perms::owner_write);
  platform::closeStore();
  ::umask(before);
}

}  // namespace
