/*
 * Converts text between UTF-8 and GBK through iconv and keeps it in length-prefixed fields of a
 * byte record. Both directions run through one loop that puts a marker in place of what it cannot
 * convert. Reading clamps the stored length and then converts; writing converts first and cuts
 * afterwards, because the limit counts GBK bytes.
 */
#include "platform/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// One conversion descriptor, closed when it goes.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts input, replacing each unconvertible input unit (skipLen bytes long) by `replacement`.
std::string convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement, bool utf8Input) {
  const Converter cd(to, from);
  // An unsupported conversion gives an empty string, the same result as empty input.
  if (!cd.valid()) return {};
  std::string out;
  out.reserve(in.size() * 2 + 4);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buf[256];
  while (inLeft > 0) {
    char* outPtr = buf;
    size_t outLeft = sizeof(buf);
    const size_t r = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
    // iconv moves outPtr past what it managed to write even when it fails, so the output is taken
    // before the error is looked at.
    out.append(buf, static_cast<size_t>(outPtr - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: skip one input character (a whole UTF-8 sequence, or one GBK byte
    // or pair) and emit the replacement.
    size_t skip = 1;
    const auto lead = static_cast<unsigned char>(*inPtr);
    if (utf8Input) {
      if (lead >= 0xF0)
        skip = 4;
      else if (lead >= 0xE0)
        skip = 3;
      else if (lead >= 0xC0)
        skip = 2;
    } else if (lead >= 0x81 && lead <= 0xFE && inLeft >= 2) {
      skip = 2;
    }
    // A character cut off at the end of the input may claim more bytes than are left; without the
    // clamp inLeft would wrap around.
    skip = std::min(skip, inLeft);
    inPtr += skip;
    inLeft -= skip;
    out.append(replacement);
    // Puts the descriptor back in its initial state before the next character.
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

std::string utf8ToGbk(std::string_view utf8) {
  return convert("GBK", "UTF-8", utf8, "?", true);
}

std::string gbkToUtf8(std::string_view gbk) {
  return convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", false);
}

// Steps by whole characters: for one ASCII byte and a two-byte character with maxBytes 2, i stops
// at 1, since 1 + 2 exceeds 2.
std::string_view cutGbk(std::string_view gbk, std::size_t maxBytes) {
  std::size_t i = 0;
  while (i < gbk.size()) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    const std::size_t width = (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
    if (i + width > maxBytes) break;
    i += width;
  }
  return gbk.substr(0, i);
}

std::string readShortStringGbk(ConstBytes record, std::size_t offset, int n) {
  if (offset >= record.size() || n <= 0) return {};
  std::size_t len = record[offset];
  len = std::min<std::size_t>(len, static_cast<std::size_t>(n));
  // With a 10-byte record, offset 6, n 20 and a length byte of 200, len becomes 20 and then 10 - 6
  // - 1 = 3.
  len = std::min(len, record.size() - offset - 1);
  return std::string(reinterpret_cast<const char*>(record.data() + offset + 1), len);
}

std::string readShortString(ConstBytes record, std::size_t offset, int n) {
  return gbkToUtf8(readShortStringGbk(record, offset, n));
}

void writeShortStringGbk(Bytes record, std::size_t offset, int n, std::string_view gbk) {
  if (n <= 0 || offset >= record.size()) return;
  // The length byte counts in field, which is at least 1 here, so field - 1 cannot wrap.
  const std::size_t field =
      std::min<std::size_t>(static_cast<std::size_t>(n) + 1, record.size() - offset);
  const std::string_view text = cutGbk(gbk, field - 1);
  record[offset] = static_cast<std::uint8_t>(text.size());
  std::memset(record.data() + offset + 1, 0, field - 1);
  std::memcpy(record.data() + offset + 1, text.data(), text.size());
}

void writeShortString(Bytes record, std::size_t offset, int n, std::string_view utf8) {
  writeShortStringGbk(record, offset, n, utf8ToGbk(utf8));
}

}  // namespace platform
