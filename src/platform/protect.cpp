#include "platform/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {
namespace {

constexpr std::array kFields{
    ProtectedField{"SOFTWARE\\VORLX\\CLIENT", "GroupInfo", 200, 83, 10},
    ProtectedField{"SOFTWARE\\VORLX\\LOGONSERVER", "LOGONSERVER", 53, 42, 10},
    ProtectedField{"SOFTWARE\\VORLX\\OTHER", "OTHER", 136, 2, 20},
    ProtectedField{"SOFTWARE\\VORLX\\OTHER", "OTHER", 136, 121, 10},
};

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool readWhole(int fd, std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

std::vector<ProtectedField> protectedFieldsFor(std::string_view key, std::string_view value) {
  std::vector<ProtectedField> out;
  for (const auto& f : kFields) {
    if (sameText(f.key, key) && sameText(f.value, value)) out.push_back(f);
  }
  return out;
}

PasswordSealer::PasswordSealer(const std::filesystem::path& keyFile) {
  if (sodium_init() < 0) return;
  key_.resize(crypto_secretbox_KEYBYTES);
  int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    usable_ = readWhole(fd, key_.data(), key_.size());
    ::close(fd);
    if (usable_) return;
  }
  // First start (or an unreadable key): make a fresh key, readable by this user only.
  randombytes_buf(key_.data(), key_.size());
  fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  usable_ = ::write(fd, key_.data(), key_.size()) == static_cast<ssize_t>(key_.size());
  ::fsync(fd);
  ::close(fd);
}

std::vector<std::uint8_t> PasswordSealer::seal(ConstBytes plain) const {
  std::vector<std::uint8_t> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                plain.size());
  randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(),
                        out.data(), key_.data());
  return out;
}

std::optional<std::vector<std::uint8_t>> PasswordSealer::open(ConstBytes sealed) const {
  if (!usable_ || sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> plain(sealed.size() - crypto_secretbox_NONCEBYTES -
                                  crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                 key_.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace platform
