#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;

// Named binary and string values under hierarchical keys, with the registry's rules: key paths
// and value names compare without regard to case, opening a key creates it, deleting a key
// deletes its sub-keys. One SQLite file (WAL, every write its own transaction). Safe to call from
// any thread.
namespace platform {

// The one root the control uses; key paths below it look like "SOFTWARE\VORLX\CLIENT".
inline constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";

class PasswordSealer;

class Store {
 public:
  // Opens (creating) the database, readable by its owner only. A file that is no database or
  // fails its integrity check is moved aside (movedAside) and a fresh store started; a store
  // that cannot be opened answers every call with its failure result.
  explicit Store(const std::filesystem::path& file);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool isOpen() const;

  // The text, or empty when the key or value is missing or unreadable.
  std::string readString(std::string_view root, std::string_view key, std::string_view name);
  // 0 on success, -1 on failure.
  int writeString(std::string_view root, std::string_view key, std::string_view name,
                  std::string_view text);
  // Bytes read; 0 when the value is missing; -1 when the key cannot be opened or the value is
  // larger than capacity (nothing is read then).
  int readBinary(std::string_view root, std::string_view key, std::string_view name, void* buffer,
                 int capacity);
  // 0 on success, -1 on failure; the value becomes exactly size bytes.
  int writeBinary(std::string_view root, std::string_view key, std::string_view name,
                  const void* buffer, int size);
  // The stored size in bytes, or -1.
  int dataSize(std::string_view root, std::string_view key, std::string_view name);
  // Deletes the key, its values and all its sub-keys. False when the store is unusable.
  bool deleteKey(std::string_view root, std::string_view key);
  // Deletes the key and its sub-keys like deleteKey, but keeps the sub-keys named in `kept`
  // (direct children of `key`, with everything below them). False when the store is unusable.
  bool deleteKeyExcept(std::string_view root, std::string_view key,
                       std::initializer_list<std::string_view> kept);
  bool keyExists(std::string_view root, std::string_view key);

  const std::filesystem::path& file() const { return file_; }
  // Where a damaged store found at opening was kept; empty when none was.
  const std::filesystem::path& movedAside() const { return movedAside_; }

 private:
  bool ensureKey(const std::string& path);
  // False when the database is unusable; `damage` then says why when its file is damaged.
  bool open(std::string& damage);
  bool moveAside(const std::string& damage);

  std::filesystem::path file_;
  std::filesystem::path movedAside_;
  std::mutex lock_;
  struct DatabaseClose {
    void operator()(sqlite3* db) const;
  };
  // guarded by lock_
  std::unique_ptr<sqlite3, DatabaseClose> db_;
  std::unique_ptr<PasswordSealer> sealer_;
};

// The store of the current data root (R/store.sqlite), opened on first use.
Store& store();
// Closes the current store; the next store() opens the one of the data root then in force.
void closeStore();

}  // namespace platform
