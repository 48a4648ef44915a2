/*
 * Copies a received record and converts its text fields; the two name methods work on raw bytes
 * without any character conversion.
 */
#include "playback/remote_file_record.h"

#include <algorithm>

#include "platform/gbk.h"

namespace playback {

TRemoteFileRecord::TRemoteFileRecord(platform::ConstBytes bytes) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), kSize), bytes_.begin());
}

QString TRemoteFileRecord::fileType() const {
  return QString::fromStdString(platform::readShortString(bytes_, kTypeOffset, kTypeLength));
}

void TRemoteFileRecord::setFileType(const QString& type) {
  platform::writeShortString(bytes_, kTypeOffset, kTypeLength, type.toStdString());
}

std::string TRemoteFileRecord::remoteName() const {
  const auto* begin = bytes_.data() + kNameOffset;
  // A name that fills all 100 bytes has no zero; find then returns the end of the field.
  const auto* end = std::find(begin, begin + kNameSize, std::uint8_t{0});
  return std::string(begin, end);
}

void TRemoteFileRecord::setRemoteName(const std::string& name) {
  // Clearing first removes the tail of a longer earlier name.
  std::fill_n(bytes_.begin() + kNameOffset, kNameSize, std::uint8_t{0});
  const std::size_t n = std::min(name.size(), kNameSize);
  std::copy_n(name.begin(), n, bytes_.begin() + kNameOffset);
}

}  // namespace playback
