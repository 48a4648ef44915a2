#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records.h"

// U_YunTaiSet: the PTZ records of the channels and the table of camera protocols the servers
// know. The client speaks no camera protocol itself; it names one by its index in the table.

// One PTZ record (12 bytes); record n describes PTZ number n + 1 and serves panel n.
class TYunTaiRecord {
 public:
  static constexpr int kSize = 12;

  bool inUse() const { return platform::readU8(bytes_, 0) != 0; }
  void setInUse(bool on) { platform::writeU8(bytes_, 0, on ? 1 : 0); }
  // Index into the protocol table; sent as it is, whether the table holds it or not.
  int protocol() const { return platform::readU8(bytes_, 1); }
  void setProtocol(int index) { platform::writeU8(bytes_, 1, static_cast<std::uint8_t>(index)); }
  std::int32_t baudRate() const { return platform::readI32(bytes_, 4); }
  void setBaudRate(std::int32_t baud) { platform::writeI32(bytes_, 4, baud); }
  // List index of the server's serial port.
  int serialPort() const { return platform::readU8(bytes_, 8); }
  void setSerialPort(int index) { platform::writeU8(bytes_, 8, static_cast<std::uint8_t>(index)); }
  int cameraAddress() const { return platform::readU8(bytes_, 9); }
  void setCameraAddress(int a) { platform::writeU8(bytes_, 9, static_cast<std::uint8_t>(a)); }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TYunTaiRecord) == TYunTaiRecord::kSize);

// One entry of the protocol table as the client reads it: the name and the default baud rate.
// The rest of the 2844 bytes belongs to the servers' protocol engine and is kept unread.
struct TPtzProtocol {
  static constexpr int kSize = 2844;
  // The name field ends where the baud rate begins: a length byte and at most 23 bytes.
  static constexpr int kNameLength = 23;

  std::string Name;  // UTF-8
  std::int32_t DefaultBaudRate = 0;
  std::vector<std::uint8_t> Bytes;  // the whole entry

  static TPtzProtocol FromBytes(platform::ConstBytes entry);
};

class TYunTaiSet {
 public:
  static constexpr int kRecordCount = 131;
  static constexpr int kStoredSize = kRecordCount * TYunTaiRecord::kSize;  // 1572
  static constexpr std::string_view kKey = "SOFTWARE\\VORLX\\YUTAI";
  static constexpr std::string_view kValue = "YUTAI";
  static constexpr std::string_view kProtocolFile = "YT.IFO";
  // The protocol index is one byte, so no entry past the 256th can ever be named.
  static constexpr int kMaxProtocols = 256;

  // Loads the records from the store and the protocol table from "YT.IFO" in dataPath (a
  // drive-letter folder such as "C:\Kestrova\").
  explicit TYunTaiSet(std::string dataPath);

  std::array<TYunTaiRecord, kRecordCount> Records{};
  std::vector<TPtzProtocol> Protocols;

  // All records zero, then the stored value over them, whole records only (a longer value
  // gives its first 131). Returns the number of records read.
  int LoadRecords();
  // Writes all 131 records; 0 or -1.
  int SaveRecords() const;
  // Re-reads "YT.IFO" (its name compared without regard to case): every whole 2844-byte entry,
  // at most 256. A missing or unreadable file leaves the table empty. Returns the entry count.
  int LoadProtocols();
  static std::vector<TPtzProtocol> ReadProtocolFile(const std::filesystem::path& file);
  // The entries of a file's bytes: every whole entry, at most 256.
  static std::vector<TPtzProtocol> ParseProtocols(platform::ConstBytes file);

  // The protocol index sent for panel i; 0 for a panel outside the records.
  int ProtocolOf(int panel) const;

 private:
  std::string dataPath_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TYunTaiSet* gYunTaiSet;
