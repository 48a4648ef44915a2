#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/records.h"

// Password fields at rest. Records keep their size: in the stored blob a sealed field carries a
// marker (length byte 0xFF, which no plain short string can have) and the sealed text lives
// beside the record in the store. A field found in plain form is read unchanged.
namespace platform {

// One short-string password field inside a record kind stored under key\value.
struct ProtectedField {
  std::string_view key;    // below the root, e.g. "SOFTWARE\VORLX\CLIENT"
  std::string_view value;  // value name
  int recordSize;          // the value is an array of records of this size
  int offset;              // of the field's length byte inside one record
  int maxLength;           // N of short string[N]
};

inline constexpr std::uint8_t kSealedMarker = 0xFF;

// The fields sealed by the store, matched without regard to case.
std::vector<ProtectedField> protectedFieldsFor(std::string_view key, std::string_view value);

// Seals and opens short texts with crypto_secretbox under a per-installation key kept in a file
// of mode 0600 beside the store. An existing key file is never overwritten: a damaged one is
// moved aside (key.damaged) with a word on stderr before a new key is made, and one that others
// may read is set back to 0600.
class PasswordSealer {
 public:
  // Loads the key from keyFile, creating it when missing. usable() is false when neither works.
  explicit PasswordSealer(const std::filesystem::path& keyFile);
  bool usable() const { return usable_; }
  const std::filesystem::path& keyFile() const { return keyFile_; }
  std::vector<std::uint8_t> seal(ConstBytes plain) const;
  std::optional<std::vector<std::uint8_t>> open(ConstBytes sealed) const;

 private:
  enum class KeyFile { kLoaded, kMissing, kDamaged, kUnreadable };
  KeyFile loadKey(const std::filesystem::path& keyFile);
  static bool moveAside(const std::filesystem::path& keyFile);
  bool createKey(const std::filesystem::path& keyFile);

  std::filesystem::path keyFile_;
  std::vector<std::uint8_t> key_;
  bool usable_ = false;
};

}  // namespace platform
