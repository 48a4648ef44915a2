#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <QDateTime>

#include "platform/gbk.h"
#include "platform/records.h"
#include "platform/store.h"

// U_Arithmetic: store access for every settings owner, the port sets, the name-server record,
// and the small pure helpers (address test, time as hhmmss, the split layouts).
namespace settings {

// Every key of the control lies below this one; the start-up sequence deletes it whole.
inline constexpr std::string_view kVorlxKey = "SOFTWARE\\VORLX\\";
inline constexpr std::string_view kClientKey = "SOFTWARE\\VORLX\\CLIENT";
inline constexpr std::string_view kChannelInfoValue = "ChannelInfo";
inline constexpr std::string_view kGroupInfoValue = "GroupInfo";
inline constexpr std::string_view kSocketPortKey = "SOFTWARE\\VORLX\\SocketPort";
inline constexpr std::string_view kSocketPortValue = "SocketPort";
inline constexpr std::string_view kLogonServerKey = "SOFTWARE\\VORLX\\LOGONSERVER";
inline constexpr std::string_view kLogonServerValue = "LOGONSERVER";
inline constexpr std::string_view kOtherKey = "SOFTWARE\\VORLX\\OTHER";
inline constexpr std::string_view kOtherValue = "OTHER";

// The most channels a server, the directory and the preview grid ever use.
inline constexpr int kMaxChannels = 49;

// A VCL rectangle: Right and Bottom are coordinates, not sizes (a 10-pixel wide cell at 0 has
// Right 10 before the layout's one-pixel seam is taken off).
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// TPortSet: the 12 service ports of one DVR server, 88 bytes. The order of Port is the order of
// the web host's announcement and of the port fields of the connection settings dialog.
class TPortSet {
 public:
  static constexpr int kSize = 88;
  enum Port : int {
    TCPVideoServerPortBase,  // channel n listens on this + n
    TCPRemotePlayServerPortBase,
    TCPRemoteUpgradePort,
    TCPClientPowerCheckPort,
    TCPSendFilePort,
    TCPChatRoomPort,
    TCPDS_DCtrlPort,
    TCPPelco232CtrlPort,
    UDPRemotePlayServerPort,
    UDPMessageClientPort,
    UDPMessageServerPort,
    UDPNetTalkPort,
  };
  static constexpr int kPortCount = 12;
  // Offset of each port in the record; the 5-word gaps at 32 and 68 are reserved.
  static constexpr std::array<int, kPortCount> kOffsets{0,  4,  8,  12, 16, 20,
                                                        24, 28, 52, 56, 60, 64};
  static constexpr std::array<std::int32_t, kPortCount> kDefaults{
      50000, 51000, 62000, 55000, 60001, 60000, 52100, 52000, 54000, 56000, 57000, 59000};

  // All zero; SetDefaultPorts gives the built-in values.
  TPortSet() = default;
  explicit TPortSet(platform::ConstBytes bytes) { platform::writeBytes(bytes_, 0, bytes); }

  std::int32_t port(Port p) const { return platform::readI32(bytes_, kOffsets[p]); }
  void setPort(Port p, std::int32_t value) { platform::writeI32(bytes_, kOffsets[p], value); }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }
  friend bool operator==(const TPortSet&, const TPortSet&) = default;

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TPortSet) == TPortSet::kSize);

// TLogonServerRecord (value "LOGONSERVER", 53 bytes): the name server of the address refresh.
// The store seals the password field at rest.
class TLogonServerRecord {
 public:
  static constexpr int kSize = 53;
  std::string address() const { return platform::readShortString(bytes_, 0, 30); }
  void setAddress(std::string_view utf8) { platform::writeShortString(bytes_, 0, 30, utf8); }
  std::string userName() const { return platform::readShortString(bytes_, 31, 10); }
  void setUserName(std::string_view utf8) { platform::writeShortString(bytes_, 31, 10, utf8); }
  std::string password() const { return platform::readShortString(bytes_, 42, 10); }
  void setPassword(std::string_view utf8) { platform::writeShortString(bytes_, 42, 10, utf8); }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

// One instance, created before and freed after every other settings object. The store
// operations and the helpers keep no state and may be called from any thread; the three records
// are written on the UI thread only (creation, SaveLogonServer).
class TArithmetic {
 public:
  // Defaults into DefaultPorts, LoadLocalPorts, SetDefaultLogonServer then LoadLogonServer.
  TArithmetic();

  TPortSet DefaultPorts;
  TPortSet LocalPorts;  // the local chat and file-transfer listeners take their ports from it
  TLogonServerRecord LogonServer;

  // Store access. Each takes the root (always HKEY_LOCAL_MACHINE), the key path below it and the
  // value name, and answers with the results of the settings store's table; nothing throws.
  static std::string ReadRegString(std::string_view root, std::string_view key,
                                   std::string_view name);
  static int WriteRegString(std::string_view root, std::string_view key, std::string_view name,
                            std::string_view text);
  static int ReadRegBinary(std::string_view root, std::string_view key, std::string_view name,
                           void* buffer, int capacity);
  static int WriteRegBinary(std::string_view root, std::string_view key, std::string_view name,
                            const void* buffer, int size);
  static int RegDataSize(std::string_view root, std::string_view key, std::string_view name);

  static void SetDefaultPorts(TPortSet& ports);
  void LoadLocalPorts();
  static void SetDefaultLogonServer(TLogonServerRecord& record);
  void LoadLogonServer();
  static int SaveLogonServer(const TLogonServerRecord& record);

  // Dotted IPv4 address with parts 0..255 of one to three digits (leading zeros allowed).
  static bool IsIPAddress(std::string_view text);
  // The time of day of an OLE date-time as the decimal number hhmmss (14:05:09 gives 140509).
  static std::int32_t TimeToHHMMSS(double oleDate);
  static std::int32_t TimeToHHMMSS(const QDateTime& t);

  // The split layout for n panels inside area: writes the first n cells (at most out.size())
  // in panel order and returns the layout's cell count (at least n), or 0 for n outside 1..49,
  // writing nothing then. Every rectangle loses one pixel at its right and bottom as a seam.
  static int GetSplitRects(const TRect& area, int n, std::span<TRect> out);
};

}  // namespace settings
