#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gbk.h"
#include "platform/records.h"

// U_SystemOtherSet: the station-wide OTHER record. The control acts only on the sub-control
// switch; the other fields belong to other users of the store and are read and kept whole.
namespace settings {

// TOtherSetRecord (value "OTHER", 136 bytes). The store seals both password fields at rest.
class TOtherSetRecord {
 public:
  static constexpr int kSize = 136;
  // Offsets of the fields SetDefaults fills and the control reads; the rest (lock system keys
  // at 0, run at start 1, administrator password 2, shut-down and restart 23..55, the remote
  // save user 110 and password 121) are kept as stored.
  static constexpr int kActAsSubControl = 56;
  static constexpr int kShowLoginAtStart = 57;
  static constexpr int kNetworkServerAddress = 58;  // short string[30]
  static constexpr int kLocalName = 89;             // short string[20]

  // Also act as a sub-control; gates the name-server address refresh.
  bool actAsSubControl() const { return platform::readU8(bytes_, kActAsSubControl) != 0; }
  bool showLoginAtStart() const { return platform::readU8(bytes_, kShowLoginAtStart) != 0; }
  std::string networkServerAddress() const {
    return platform::readShortString(bytes_, kNetworkServerAddress, 30);
  }
  std::string localName() const { return platform::readShortString(bytes_, kLocalName, 20); }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

class TSystemOtherSet {
 public:
  // SetDefaults(Data), then Load.
  TSystemOtherSet();

  TOtherSetRecord Data;

  // All zero except: show the login window 1, network server "127.0.0.1", local name the
  // computer's host name.
  static void SetDefaults(TOtherSetRecord& record);
  // ReadRegBinary of "OTHER" (136 bytes) into Data: a missing or oversized value keeps what
  // Data held.
  void Load();
  // WriteRegBinary of the 136 bytes; 0 or -1.
  static int Save(const TOtherSetRecord& record);
};

}  // namespace settings
