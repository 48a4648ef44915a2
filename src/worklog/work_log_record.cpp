/*
 * Builds records from raw bytes and moves the three text fields in and out of the 72-byte image. A
 * getter and its setter must use the same offset and capacity, or they would read and write
 * different parts of the record.
 */
#include "worklog/work_log_record.h"

#include "platform/gbk.h"

// The copy is capped at kSize, so longer input is cut off instead of running past the array.
TWorkLogRecord TWorkLogRecord::fromBytes(platform::ConstBytes bytes) {
  TWorkLogRecord r;
  platform::writeBytes(r.bytes_, 0, bytes.first(std::min<std::size_t>(bytes.size(), kSize)));
  return r;
}

// Everything except the event code stays zero.
TWorkLogRecord TWorkLogRecord::empty() {
  TWorkLogRecord r;
  r.setEventCode(kEmptyEventCode);
  return r;
}

// The field takes 33 - 12 = 21 bytes: one for the length and 20 for the text.
std::string TWorkLogRecord::serverAddress() const {
  return platform::readShortString(bytes_, kServerAddressOffset, kAddressChars);
}

std::string TWorkLogRecord::clientAddress() const {
  return platform::readShortString(bytes_, kClientAddressOffset, kAddressChars);
}

std::string TWorkLogRecord::userName() const {
  return platform::readShortString(bytes_, kUserNameOffset, kUserNameChars);
}

void TWorkLogRecord::setServerAddressGbk(std::string_view gbk) {
  platform::writeShortStringGbk(bytes_, kServerAddressOffset, kAddressChars, gbk);
}

void TWorkLogRecord::setClientAddressGbk(std::string_view gbk) {
  platform::writeShortStringGbk(bytes_, kClientAddressOffset, kAddressChars, gbk);
}

void TWorkLogRecord::setUserNameGbk(std::string_view gbk) {
  platform::writeShortStringGbk(bytes_, kUserNameOffset, kUserNameChars, gbk);
}
