#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "platform/decoder/video_target.h"
#include "platform/records.h"

namespace playback {

// One entry of a server's recording list, 160 bytes little-endian as received. The remote file
// name is kept as the server's own bytes: it is only ever sent back to the server, never used
// as a local path.
class TRemoteFileRecord {
 public:
  static constexpr std::size_t kSize = 160;
  static constexpr std::size_t kTypeOffset = 24;
  static constexpr int kTypeLength = 23;
  static constexpr std::size_t kNameOffset = 56;
  static constexpr std::size_t kNameSize = 100;

  TRemoteFileRecord() = default;
  // Copies the first kSize bytes; a shorter input leaves the rest zero.
  explicit TRemoteFileRecord(platform::ConstBytes bytes);

  std::int32_t kind() const { return platform::readI32(bytes_, 0); }
  std::int32_t channel() const { return platform::readI32(bytes_, 4); }
  double startTime() const { return platform::readF64(bytes_, 8); }
  double endTime() const { return platform::readF64(bytes_, 16); }
  // The English type name ("Manual", "Alarm", ...).
  QString fileType() const;
  std::int32_t sizeKb() const { return platform::readI32(bytes_, 48); }
  std::int32_t durationSeconds() const { return platform::readI32(bytes_, 52); }
  // The name's bytes up to the first zero (at most 100).
  std::string remoteName() const;

  void setKind(std::int32_t v) { platform::writeI32(bytes_, 0, v); }
  void setChannel(std::int32_t v) { platform::writeI32(bytes_, 4, v); }
  void setStartTime(double v) { platform::writeF64(bytes_, 8, v); }
  void setEndTime(double v) { platform::writeF64(bytes_, 16, v); }
  void setFileType(const QString& type);
  void setSizeKb(std::int32_t v) { platform::writeI32(bytes_, 48, v); }
  void setDurationSeconds(std::int32_t v) { platform::writeI32(bytes_, 52, v); }
  void setRemoteName(const std::string& name);

  const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
static_assert(sizeof(TRemoteFileRecord) == TRemoteFileRecord::kSize);

// What a search asks for: the server, the account and the time range.
struct TRemoteCaptureFileInfo {
  QString address;  // trimmed
  int port = 51000;
  QString userName;
  QString password;
  QDateTime startTime;
  QDateTime endTime;
};

// What a stream-play fetch hands to the stream opener.
struct TPlayStreamPara {
  std::string remoteName;
  int windowIndex = 0;
  platform::VideoTarget* window = nullptr;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int reserved1 = 0;
  int reserved2 = 0;
  int reserved3 = 1;
};

}  // namespace playback
