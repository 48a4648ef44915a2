#pragma once

#include <string>
#include <string_view>

#include "platform/records.h"

// Text in records is GBK (code page 936); the rest of the program speaks UTF-8.
namespace platform {

// UTF-8 to GBK; a character GBK cannot hold becomes '?'.
std::string utf8ToGbk(std::string_view utf8);
// GBK to UTF-8; an invalid byte sequence becomes U+FFFD, never a crash.
std::string gbkToUtf8(std::string_view gbk);
// The longest prefix of a GBK text of at most maxBytes that does not end in half a character.
std::string_view cutGbk(std::string_view gbk, std::size_t maxBytes);

// A short string[n]: a length byte and at most n GBK bytes, n + 1 bytes in the record. Reading
// clamps the length byte to n and to the record's end.
std::string readShortStringGbk(ConstBytes record, std::size_t offset, int n);
std::string readShortString(ConstBytes record, std::size_t offset, int n);  // as UTF-8
// Writes the GBK text cut to n bytes; the bytes after it are zeroed.
void writeShortStringGbk(Bytes record, std::size_t offset, int n, std::string_view gbk);
void writeShortString(Bytes record, std::size_t offset, int n, std::string_view utf8);

}  // namespace platform
