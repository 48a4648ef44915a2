#pragma once

#include <array>
#include <cstdint>
#include <string>

// The 130-byte PTZ command datagram a server's message port takes. Texts are UTF-8 here and
// GBK on the wire.
namespace ptz {

inline constexpr int kDatagramSize = 130;
// The message port a server without a directory entry of its own listens on.
inline constexpr int kDefaultMessagePort = 57000;

enum Command : int {
  kUp = 0,
  kDown = 1,
  kLeft = 2,
  kRight = 3,
  kIrisLeft = 4,
  kIrisRight = 5,
  kFocusLeft = 6,
  kFocusRight = 7,
  kZoomLeft = 8,
  kZoomRight = 9,
  kAuto = 10,
  kAux1 = 11,  // .. 14
  kSetPreset = 15,
  kCallPreset = 16,
  kDeletePreset = 17,
  kScan = 18,
};
enum Action : int { kStart = 0, kStop = 1 };

struct Datagram {
  std::string ServerAddress;  // at most 50 bytes
  std::string LocalIP;        // at most 50 bytes
  int ChannelNo = 0;
  int Protocol = 0;
  int Command = 0;
  int Action = kStart;
  int Argument1 = 0;
  int Argument2 = 0;
  std::string UserName;  // at most 10 bytes
  std::string Password;  // at most 10 bytes

  std::array<std::uint8_t, kDatagramSize> bytes() const;
};

}  // namespace ptz
