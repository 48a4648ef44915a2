/*
 * Holds the PTZ records of the panels and the protocol table that their one-byte protocol index
 * points into. The constructor fills both, the records from one registry value and the table from
 * a file under the data path; only the records are ever written back. Both loaders clear first and
 * then take whole fixed-size entries, so a failed or short read leaves zeroed records or a shorter
 * table.
 */
#include "ptz/yuntai_set.h"

#include <algorithm>
#include <fstream>

#include "platform/drives.h"
#include "platform/find_file.h"
#include "platform/gbk.h"
#include "settings/arithmetic.h"

TYunTaiSet* gYunTaiSet = nullptr;

// The entry must hold at least 28 bytes, because the rate is the four bytes at offset 24;
// ParseProtocols passes exactly kSize. Bytes is a copy, so the result outlives the file buffer.
TPtzProtocol TPtzProtocol::FromBytes(platform::ConstBytes entry) {
  TPtzProtocol p;
  p.Bytes.assign(entry.begin(), entry.end());
  p.Name = platform::readShortString(entry, 0, kNameLength);
  p.DefaultBaudRate = platform::readI32(entry, 24);
  return p;
}

TYunTaiSet::TYunTaiSet(std::string dataPath) : dataPath_(std::move(dataPath)) {
  LoadRecords();
  LoadProtocols();
}

int TYunTaiSet::LoadRecords() {
  Records = {};
  const int stored = settings::TArithmetic::RegDataSize(platform::kLocalMachine, kKey, kValue);
  if (stored <= 0) return 0;
  // A longer value (written by a newer program) still gives its first records.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stored));
  const int n = settings::TArithmetic::ReadRegBinary(platform::kLocalMachine, kKey, kValue,
                                                     bytes.data(), stored);
  if (n <= 0) return 0;
  // The division drops a partial record at the end: 30 bytes give 30 / 12 = 2 records and the last
  // 6 bytes are ignored.
  const int whole = std::min(n / TYunTaiRecord::kSize, kRecordCount);
  for (int i = 0; i < whole; ++i) {
    platform::writeBytes(
        Records[static_cast<std::size_t>(i)].bytes(), 0,
        platform::ConstBytes(bytes).subspan(static_cast<std::size_t>(i) * TYunTaiRecord::kSize,
                                            TYunTaiRecord::kSize));
  }
  return whole;
}

int TYunTaiSet::SaveRecords() const {
  static_assert(sizeof(Records) == kStoredSize);
  return settings::TArithmetic::WriteRegBinary(platform::kLocalMachine, kKey, kValue,
                                               Records.data(), kStoredSize);
}

int TYunTaiSet::LoadProtocols() {
  Protocols.clear();
  const auto folder = platform::mapDosPath(dataPath_);
  if (!folder) return 0;
  const auto file = platform::findFileIgnoringCase(*folder, kProtocolFile);
  if (!file) return 0;
  Protocols = ReadProtocolFile(*file);
  return static_cast<int>(Protocols.size());
}

std::vector<TPtzProtocol> TYunTaiSet::ReadProtocolFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // No more than the table can use is read, however long the file.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kMaxProtocols) * TPtzProtocol::kSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read sets the stream's fail bit but still delivers its bytes, so gcount decides how
  // much to keep. Without this cut the zero filler would parse as extra, empty protocols.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return ParseProtocols(bytes);
}

std::vector<TPtzProtocol> TYunTaiSet::ParseProtocols(platform::ConstBytes file) {
  std::vector<TPtzProtocol> out;
  const std::size_t whole = std::min<std::size_t>(file.size() / TPtzProtocol::kSize,
                                                  static_cast<std::size_t>(kMaxProtocols));
  for (std::size_t i = 0; i < whole; ++i) {
    out.push_back(
        TPtzProtocol::FromBytes(file.subspan(i * TPtzProtocol::kSize, TPtzProtocol::kSize)));
  }
  return out;
}

// The 0 for an outside panel cannot be told from a record that really names protocol 0.
int TYunTaiSet::ProtocolOf(int panel) const {
  if (panel < 0 || panel >= kRecordCount) return 0;
  return Records[static_cast<std::size_t>(panel)].protocol();
}
