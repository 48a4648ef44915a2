#include "platform/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr std::array kFields{
    ProtectedField{"SOFTWARE\\VORLX\\CLIENT", "GroupInfo", 200, 83, 10},
    ProtectedField{"SOFTWARE\\VORLX\\CLIENT", "CameraInfo", 272, 240, 31},
    ProtectedField{"SOFTWARE\\VORLX\\LOGONSERVER", "LOGONSERVER", 53, 42, 10},
    ProtectedField{"SOFTWARE\\VORLX\\OTHER", "OTHER", 136, 2, 20},
    ProtectedField{"SOFTWARE\\VORLX\\OTHER", "OTHER", 136, 121, 10},
};

bool sameText(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. The
  // casts are needed because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool readWhole(int fd, std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    // read() may return fewer bytes than asked for, so the loop goes on until n are there. An end
    // of file before that counts as failure.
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

PasswordSealer::PasswordSealer(const std::filesystem::path& keyFile) : keyFile_(keyFile) {
  if (sodium_init() < 0) return;
  key_.resize(crypto_secretbox_KEYBYTES);
  switch (loadKey(keyFile)) {
    case KeyFile::kLoaded:
      usable_ = true;
      return;
    case KeyFile::kUnreadable:
      return;  // never replaced: it may still be the key that opens every sealed field
    case KeyFile::kDamaged:
      // The old file must leave its name first: createKey() places a key only where none exists.
      if (!moveAside(keyFile)) return;
      break;
    case KeyFile::kMissing:
      break;
  }
  usable_ = createKey(keyFile);
}

PasswordSealer::KeyFile PasswordSealer::loadKey(const std::filesystem::path& keyFile) {
  const UniqueFd file(::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.get();
  if (!file) {
    if (errno == ENOENT) return KeyFile::kMissing;
    std::fprintf(stderr,
                 "kestrova: cannot read the key file %s: %s; sealed passwords read as "
                 "empty\n",
                 keyFile.c_str(), std::strerror(errno));
    return KeyFile::kUnreadable;
  }
  struct stat st {};
  KeyFile result = KeyFile::kDamaged;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size == static_cast<off_t>(key_.size()) && readWhole(fd, key_.data(), key_.size())) {
    result = KeyFile::kLoaded;
    if ((st.st_mode & 077) != 0) {
      // Whoever can read the key can read every stored password.
      std::fprintf(stderr,
                   "kestrova: the key file %s was readable by others; set it back to "
                   "0600\n",
                   keyFile.c_str());
      ::fchmod(fd, 0600);
    }
  }
  return result;
}

// The damaged key is kept (a repair tool may still get something from it) under a name no
// earlier damaged key holds.
bool PasswordSealer::moveAside(const std::filesystem::path& keyFile) {
  const std::filesystem::path aside = freeAsideName(keyFile, ".damaged");
  if (::rename(keyFile.c_str(), aside.c_str()) != 0) {
    std::fprintf(stderr, "kestrova: the key file %s is damaged and cannot be moved aside: %s\n",
                 keyFile.c_str(), std::strerror(errno));
    return false;
  }
  std::fprintf(stderr,
               "kestrova: the key file %s was damaged; kept it as %s and made a new key "
               "(stored passwords must be entered again)\n",
               keyFile.c_str(), aside.c_str());
  return true;
}

// Written under a temporary name, synced, and linked into place only if no key is there: an
// existing key is never overwritten.
bool PasswordSealer::createKey(const std::filesystem::path& keyFile) {
  randombytes_buf(key_.data(), key_.size());
  std::filesystem::path temp = keyFile;
  temp += ".new";
  ::unlink(temp.c_str());
  bool written = false;
  {
    const UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) return false;
    const int fd = file.get();
    ::fchmod(fd, 0600);
    written = ::write(fd, key_.data(), key_.size()) == static_cast<ssize_t>(key_.size()) &&
              ::fsync(fd) == 0;
  }
  const bool placed = written && ::link(temp.c_str(), keyFile.c_str()) == 0;
  ::unlink(temp.c_str());
  if (!placed && written && errno == EEXIST) {
    // Another process made the key first: that one is the key.
    return loadKey(keyFile) == KeyFile::kLoaded;
  }
  return placed;
}

// The result is the nonce (24 bytes), then the check code (16), then the encrypted text: 10 bytes
// become 50. The nonce is drawn anew for each call, as secretbox must not use one twice with the
// same key, so sealing the same password twice gives different bytes.
std::vector<std::uint8_t> PasswordSealer::seal(ConstBytes plain) const {
  std::vector<std::uint8_t> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                plain.size());
  randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(),
                        out.data(), key_.data());
  return out;
}

std::optional<std::vector<std::uint8_t>> PasswordSealer::open(ConstBytes sealed) const {
  // The length test must come before the subtraction below, which would wrap around for shorter
  // input. Exactly 40 bytes is allowed and opens to an empty password, which is not the same as
  // nullopt.
  if (!usable_ || sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> plain(sealed.size() - crypto_secretbox_NONCEBYTES -
                                  crypto_secretbox_MACBYTES);
  // The check code is verified along the way: a different key or a single changed byte gives
  // nullopt, not garbled text.
  if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                 key_.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace platform
