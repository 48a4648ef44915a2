#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gbk.h"
#include "platform/records.h"

// TStreamRequest: the 188-byte record a client sends on a live stream connection, once as the
// login and again with the command "IFrame" to ask for a key frame. Little-endian; texts are
// short strings of GBK bytes; fields not set are zero.
class TStreamRequest {
 public:
  static constexpr int kSize = 188;
  static constexpr std::size_t kServerAddressOffset = 0;  // short string[50]
  static constexpr std::size_t kBasePortOffset = 52;      // int32
  static constexpr std::size_t kClientIpOffset = 56;      // short string[50]
  static constexpr std::size_t kChannelNoOffset = 108;    // int32, 0-based
  static constexpr std::size_t kCommandOffset = 112;      // short string[50]
  static constexpr std::size_t kUserNameOffset = 163;     // short string[10]
  static constexpr std::size_t kPasswordOffset = 174;     // short string[10], in clear
  static constexpr std::string_view kKeyFrameCommand = "IFrame";

  TStreamRequest() = default;
  explicit TStreamRequest(platform::ConstBytes b) { platform::writeBytes(bytes_, 0, b); }

  // The login: every field but the command.
  static TStreamRequest Login(std::string_view serverAddress, std::int32_t basePort,
                              std::string_view clientIp, std::int32_t channelNo,
                              std::string_view userName, std::string_view password);
  // The key-frame request: server address, client IP, channel number and "IFrame" only.
  static TStreamRequest KeyFrame(std::string_view serverAddress, std::string_view clientIp,
                                 std::int32_t channelNo);

  // Texts in UTF-8.
  std::string serverAddress() const { return platform::readShortString(bytes_, 0, 50); }
  void setServerAddress(std::string_view s) { platform::writeShortString(bytes_, 0, 50, s); }
  std::int32_t basePort() const { return platform::readI32(bytes_, kBasePortOffset); }
  void setBasePort(std::int32_t p) { platform::writeI32(bytes_, kBasePortOffset, p); }
  std::string clientIp() const { return platform::readShortString(bytes_, kClientIpOffset, 50); }
  void setClientIp(std::string_view s) {
    platform::writeShortString(bytes_, kClientIpOffset, 50, s);
  }
  std::int32_t channelNo() const { return platform::readI32(bytes_, kChannelNoOffset); }
  void setChannelNo(std::int32_t n) { platform::writeI32(bytes_, kChannelNoOffset, n); }
  std::string command() const { return platform::readShortString(bytes_, kCommandOffset, 50); }
  void setCommand(std::string_view s) { platform::writeShortString(bytes_, kCommandOffset, 50, s); }
  std::string userName() const { return platform::readShortString(bytes_, kUserNameOffset, 10); }
  void setUserName(std::string_view s) {
    platform::writeShortString(bytes_, kUserNameOffset, 10, s);
  }
  std::string password() const { return platform::readShortString(bytes_, kPasswordOffset, 10); }
  void setPassword(std::string_view s) {
    platform::writeShortString(bytes_, kPasswordOffset, 10, s);
  }

  platform::ConstBytes bytes() const { return bytes_; }
  platform::Bytes bytes() { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TStreamRequest) == TStreamRequest::kSize);

// The byte that asks the server to stop the stream; the client closes right after it.
inline constexpr std::uint8_t kStreamStopByte = 'C';
// A first block that begins with this many 0xFF bytes is the server's refusal.
inline constexpr int kRefusalLength = 10;
