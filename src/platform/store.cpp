/*
 * Keeps registry-style values in an SQLite database, addressed by root, key and name. The
 * constructor opens and checks the file and sets it aside for a fresh one only when it is damaged.
 * After that, reads, writes and deletes take lock_, build the path with keyPath and run their
 * statements, and they fail when no database is open. Passwords inside known binary records take a
 * second route: writeBinary seals them into reg_sealed and leaves a marker in reg_values, and
 * readBinary puts them back. The shared instance is made by the first store() call and lives until
 * closeStore().
 */
#include "platform/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/data_root.h"
#include "platform/diagnostics.h"
#include "platform/file.h"
#include "platform/protect.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// "HKEY_LOCAL_MACHINE" + "\SOFTWARE\VORLX\" -> "HKEY_LOCAL_MACHINE\SOFTWARE\VORLX": one
// backslash between parts, none at either end, forward slashes treated as backslashes.
std::string keyPath(std::string_view root, std::string_view key) {
  std::string out(root);
  std::string part;
  // Empty parts are dropped, which is what removes leading, doubled and trailing separators: root
  // "R" with key "/A//B/" gives "R\A\B". The root itself is taken as it stands.
  auto flush = [&] {
    if (part.empty()) return;
    if (!out.empty()) out += '\\';
    out += part;
    part.clear();
  };
  for (char c : key) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return out;
}

// The key below the root, for matching the protected fields.
std::string_view belowRoot(std::string_view path, std::string_view root) {
  // The extra 1 skips the backslash after the root: "R\A\B" with root "R" gives "A\B". The result
  // points into path, which must outlive it.
  if (path.size() > root.size()) return path.substr(root.size() + 1);
  return {};
}

// A prepared statement, finalized at the end of its scope. When the SQL cannot be prepared stmt
// stays null, so test the object before trusting its results. Parameters are numbered from 1.
struct Statement {
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt != nullptr; }
  void text(int i, std::string_view s) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so callers may pass temporaries, as
    // keyExists does with its path.
    sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void blob(int i, const void* p, int n) {
    // A zero-length value must stay a blob, not NULL, so bind a non-null pointer.
    static const char empty = 0;
    sqlite3_bind_blob(stmt, i, n > 0 ? p : &empty, n, SQLITE_TRANSIENT);
  }
  void integer(int i, std::int64_t v) { sqlite3_bind_int64(stmt, i, v); }
  int step() { return sqlite3_step(stmt); }
  sqlite3_stmt* stmt = nullptr;
};

bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Written to the type column of reg_values. The reads select the data alone and do not check it.
constexpr int kText = 1;
constexpr int kBinary = 3;

// The store holds server addresses and user names: only its owner may read it. SQLite gives
// its WAL and shared-memory files the database file's mode, so setting it here covers them.
void restrictToOwner(const std::filesystem::path& file) {
  // The mode given to open counts only for a new file and is narrowed by the umask, so fchmod sets
  // it for an existing file as well. This runs before SQLite opens the file, because closing any
  // descriptor of a file drops the process's POSIX locks on it.
  const UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return;  // SQLite's own open then says what is wrong
  ::fchmod(fd.get(), 0600);
  for (const char* companion : {"-wal", "-shm"}) {
    std::filesystem::path f = file;
    f += companion;
    ::chmod(f.c_str(), 0600);
  }
}

// The integrity check's first line ("ok" for a sound file), or nothing when it could not run.
std::optional<std::string> integrityVerdict(sqlite3* db) {
  Statement check(db, "PRAGMA integrity_check(1)");
  if (!check || check.step() != SQLITE_ROW) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
  return std::string(text != nullptr ? text : "");
}

// Only these two codes let the file be moved aside. Others, such as a busy or unopenable database,
// say nothing about its content.
bool isDamage(int code) {
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

}  // namespace

// Tries at most twice. An empty damage text means that the file could not be opened but is not
// known to be damaged, so it stays in place and the store stays closed. If the second try fails
// too, isOpen() is false.
Store::Store(const std::filesystem::path& file) : file_(file) {
  restrictToOwner(file);
  std::string damage;
  if (open(damage)) return;
  if (damage.empty() || !moveAside(damage)) return;
  restrictToOwner(file);
  open(damage);
}

bool Store::open(std::string& damage) {
  damage.clear();
  // The message is fetched before the reset, since it belongs to the handle being closed.
  const auto fail = [&](bool damaged) {
    if (damaged) damage = db_ ? sqlite3_errmsg(db_.get()) : "it does not open";
    db_.reset();
    return false;
  };
  sqlite3* db = nullptr;
  // NOMUTEX leaves the connection without a lock of its own, so methods that use it must hold
  // lock_.
  const int opened =
      sqlite3_open_v2(file_.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // A failed open may still hand back a handle, which must be closed all the same.
  db_.reset(db);
  if (opened != SQLITE_OK) return fail(isDamage(opened));
  // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_.get(), 5000);
  if (!exec(db_.get(), "PRAGMA journal_mode=WAL") ||
      !exec(db_.get(), "PRAGMA synchronous=NORMAL")) {
    return fail(isDamage(sqlite3_errcode(db_.get())));
  }
  // A file that opens may still be damaged inside; a busy or unreadable one is not damaged
  // and is left alone.
  const std::optional<std::string> verdict = integrityVerdict(db_.get());
  if (!verdict) return fail(isDamage(sqlite3_errcode(db_.get())));
  if (*verdict != "ok") {
    // fail(false) closes the database without touching damage; the check's own finding is then the
    // text that makes the constructor move the file aside.
    fail(false);
    damage = *verdict;
    return false;
  }
  const bool ok = exec(db_.get(),
                       "CREATE TABLE IF NOT EXISTS reg_keys(path TEXT PRIMARY KEY COLLATE NOCASE);"
                       "CREATE TABLE IF NOT EXISTS reg_values(path TEXT COLLATE NOCASE, "
                       "  name TEXT COLLATE NOCASE, type INTEGER, data BLOB, "
                       "  PRIMARY KEY(path, name));"
                       "CREATE TABLE IF NOT EXISTS reg_sealed(path TEXT COLLATE NOCASE, "
                       "  name TEXT COLLATE NOCASE, record INTEGER, offset INTEGER, "
                       "  sealed BLOB, PRIMARY KEY(path, name, record, offset));");
  if (!ok) return fail(isDamage(sqlite3_errcode(db_.get())));
  // The sealing key lives beside the database under the same name: "store.sqlite" gets
  // "store.key". moveAside leaves it where it is, so a fresh store goes on using it.
  if (!sealer_) {
    std::filesystem::path keyFile = file_;
    keyFile.replace_extension(".key");
    sealer_ = std::make_unique<PasswordSealer>(keyFile);
  }
  return true;
}

// The damaged file is kept (a repair tool may still get something from it) with its WAL, under
// a name no earlier damaged store holds; the shared-memory file is rebuilt by SQLite.
bool Store::moveAside(const std::string& damage) {
  const std::filesystem::path aside = freeAsideName(file_, ".damaged");
  if (::rename(file_.c_str(), aside.c_str()) != 0) {
    std::fprintf(stderr, "kestrova: the store %s is damaged (%s) and cannot be moved aside: %s\n",
                 file_.c_str(), damage.c_str(), std::strerror(errno));
    return false;
  }
  std::filesystem::path wal = file_, walAside = aside, shm = file_;
  wal += "-wal";
  walAside += "-wal";
  shm += "-shm";
  // A WAL that cannot be moved is deleted, because under its old name it would sit beside the
  // fresh database, to which it does not belong. ENOENT just means there was none.
  if (::rename(wal.c_str(), walAside.c_str()) != 0 && errno != ENOENT) ::unlink(wal.c_str());
  ::unlink(shm.c_str());
  std::fprintf(stderr,
               "kestrova: the store %s was damaged (%s); kept it as %s and started a fresh one "
               "(settings are back to their defaults)\n",
               file_.c_str(), damage.c_str(), aside.c_str());
  movedAside_ = aside;
  return true;
}

void Store::DatabaseClose::operator()(sqlite3* db) const {
  // sqlite3_close refuses while statements are unfinished. Every Statement is a local of the
  // function that uses it, so none is left when the handle is closed.
  sqlite3_close(db);
}

Store::~Store() = default;

bool Store::isOpen() const {
  return db_ != nullptr;
}

// Succeeds for a key that already exists, and keeps its first spelling: paths compare without
// case, so "R\a" finds "R\A". The caller holds lock_.
bool Store::ensureKey(const std::string& path) {
  Statement st(db_.get(), "INSERT OR IGNORE INTO reg_keys(path) VALUES(?)");
  if (!st) return false;
  st.text(1, path);
  return st.step() == SQLITE_DONE;
}

// Reading creates the key when it is missing, so keyExists is true afterwards even if the value
// was not found. A missing value, an empty one and a failure all give an empty string.
std::string Store::readString(std::string_view root, std::string_view key, std::string_view name) {
  std::lock_guard guard(lock_);
  if (!db_) return {};
  const std::string path = keyPath(root, key);
  if (!ensureKey(path)) return {};
  Statement st(db_.get(), "SELECT data FROM reg_values WHERE path = ? AND name = ?");
  if (!st) return {};
  st.text(1, path);
  st.text(2, name);
  if (st.step() != SQLITE_ROW) return {};
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st.stmt, 0));
  const int n = sqlite3_column_bytes(st.stmt, 0);
  // SQLite returns a null pointer for a zero-length blob, which must not reach the string
  // constructor.
  std::string out(p != nullptr ? p : "", p != nullptr ? static_cast<std::size_t>(n) : 0);
  // A string value written with its terminator reads without it.
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

int Store::writeString(std::string_view root, std::string_view key, std::string_view name,
                       std::string_view text) {
  std::lock_guard guard(lock_);
  if (!db_) return -1;
  const std::string path = keyPath(root, key);
  if (!ensureKey(path)) return -1;
  Statement st(db_.get(),
               "INSERT OR REPLACE INTO reg_values(path, name, type, data) VALUES(?,?,?,?)");
  if (!st) return -1;
  st.text(1, path);
  st.text(2, name);
  st.integer(3, kText);
  // Stored as a blob, so the bytes come back unchanged, including any zero bytes before the end.
  st.blob(4, text.data(), static_cast<int>(text.size()));
  return st.step() == SQLITE_DONE ? 0 : -1;
}

// Returns the value's size, 0 when there is no such value, and -1 on failure or when it does not
// fit; a value that is too large is not cut.
int Store::readBinary(std::string_view root, std::string_view key, std::string_view name,
                      void* buffer, int capacity) {
  std::lock_guard guard(lock_);
  if (!db_ || capacity < 0) return -1;
  const std::string path = keyPath(root, key);
  if (!ensureKey(path)) return -1;
  Statement st(db_.get(), "SELECT data FROM reg_values WHERE path = ? AND name = ?");
  if (!st) return -1;
  st.text(1, path);
  st.text(2, name);
  if (st.step() != SQLITE_ROW) return 0;
  const int n = sqlite3_column_bytes(st.stmt, 0);
  if (n > capacity) return -1;
  if (n > 0) std::memcpy(buffer, sqlite3_column_blob(st.stmt, 0), static_cast<std::size_t>(n));

  const auto fields = protectedFieldsFor(belowRoot(path, root), name);
  if (fields.empty()) return n;
  Bytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(n));
  Statement sealed(db_.get(),
                   "SELECT sealed FROM reg_sealed WHERE path=? AND name=? AND record=? "
                   "AND offset=?");
  if (!sealed) return n;
  for (const auto& f : fields) {
    // Only whole records are looked at: with a record size of 100 and 250 bytes, records 0 and 1
    // are handled and the last 50 bytes stay as they are.
    for (int rec = 0; (rec + 1) * f.recordSize <= n; ++rec) {
      const std::size_t at = static_cast<std::size_t>(rec * f.recordSize + f.offset);
      if (bytes[at] != kSealedMarker) continue;  // plain, as another user of the store wrote it
      // The field is one length byte followed by maxLength characters. It is cleared before the
      // lookup, so whatever fails below leaves an empty password and not the marker.
      std::memset(bytes.data() + at, 0, static_cast<std::size_t>(f.maxLength) + 1);
      // A statement must be reset before new values can be bound to it, so this comes first in
      // each round.
      sqlite3_reset(sealed.stmt);
      sealed.text(1, path);
      sealed.text(2, name);
      sealed.integer(3, rec);
      sealed.integer(4, f.offset);
      if (sealed.step() != SQLITE_ROW || !sealer_) continue;
      ConstBytes box(static_cast<const std::uint8_t*>(sqlite3_column_blob(sealed.stmt, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(sealed.stmt, 0)));
      auto plain = sealer_->open(box);
      // A field that no longer opens (another key, a damaged row) reads as empty.
      if (plain && !plain->empty() && (*plain)[0] <= f.maxLength &&
          plain->size() == static_cast<std::size_t>((*plain)[0]) + 1) {
        std::memcpy(bytes.data() + at, plain->data(), plain->size());
      } else {
        warnOnce("sealed-field", "a stored password no longer opens with " +
                                     sealer_->keyFile().string() + "; it reads as empty");
      }
    }
  }
  return n;
}

int Store::writeBinary(std::string_view root, std::string_view key, std::string_view name,
                       const void* buffer, int size) {
  std::lock_guard guard(lock_);
  if (!db_ || size < 0 || (size > 0 && buffer == nullptr)) return -1;
  const std::string path = keyPath(root, key);
  // Works on a copy, because the caller's buffer is const and the passwords are blanked before the
  // value is stored.
  std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(buffer),
                                  static_cast<const std::uint8_t*>(buffer) + size);
  // The value and its sealed passwords change in one transaction, so a marker is never committed
  // without its row. IMMEDIATE takes the write lock here, so waiting for another writer happens
  // before any change.
  if (!exec(db_.get(), "BEGIN IMMEDIATE")) return -1;
  bool ok = ensureKey(path);
  const auto fields = protectedFieldsFor(belowRoot(path, root), name);
  if (ok && !fields.empty()) {
    // Old rows go first: if a value shrinks from three records to one, or a password becomes
    // empty, no earlier password may stay behind.
    Statement clear(db_.get(), "DELETE FROM reg_sealed WHERE path = ? AND name = ?");
    clear.text(1, path);
    clear.text(2, name);
    ok = clear && clear.step() == SQLITE_DONE;
    Statement put(db_.get(),
                  "INSERT INTO reg_sealed(path, name, record, offset, sealed) "
                  "VALUES(?,?,?,?,?)");
    // Without a usable key the whole write fails; the passwords are not stored in the clear
    // instead.
    ok = ok && put && sealer_ && sealer_->usable();
    for (const auto& f : fields) {
      for (int rec = 0; ok && (rec + 1) * f.recordSize <= size; ++rec) {
        const std::size_t at = static_cast<std::size_t>(rec * f.recordSize + f.offset);
        const std::size_t len = bytes[at];
        if (len == 0 || len > static_cast<std::size_t>(f.maxLength)) continue;
        // The length byte is sealed along with the characters. A password of 4 characters in a
        // field with maxLength 16 is sealed as 5 bytes; the field then holds the marker and 16
        // zeros, and readBinary restores the 5 bytes.
        const auto box = sealer_->seal(ConstBytes(bytes.data() + at, len + 1));
        sqlite3_reset(put.stmt);
        put.text(1, path);
        put.text(2, name);
        put.integer(3, rec);
        put.integer(4, f.offset);
        put.blob(5, box.data(), static_cast<int>(box.size()));
        ok = put.step() == SQLITE_DONE;
        bytes[at] = kSealedMarker;
        std::memset(bytes.data() + at + 1, 0, static_cast<std::size_t>(f.maxLength));
      }
    }
  }
  if (ok) {
    Statement st(db_.get(),
                 "INSERT OR REPLACE INTO reg_values(path, name, type, data) VALUES(?,?,?,?)");
    ok = static_cast<bool>(st);
    if (ok) {
      st.text(1, path);
      st.text(2, name);
      st.integer(3, kBinary);
      st.blob(4, bytes.data(), size);
      ok = st.step() == SQLITE_DONE;
    }
  }
  if (!ok) {
    exec(db_.get(), "ROLLBACK");
    return -1;
  }
  // A commit that fails can leave the transaction open, and the next BEGIN would then fail, so it
  // is rolled back.
  return exec(db_.get(), "COMMIT") ? 0 : (exec(db_.get(), "ROLLBACK"), -1);
}

// The stored size in bytes, counting a terminator if one was written. A missing value gives -1
// here, where readBinary gives 0.
int Store::dataSize(std::string_view root, std::string_view key, std::string_view name) {
  std::lock_guard guard(lock_);
  if (!db_) return -1;
  const std::string path = keyPath(root, key);
  if (!ensureKey(path)) return -1;
  Statement st(db_.get(), "SELECT length(data) FROM reg_values WHERE path = ? AND name = ?");
  if (!st) return -1;
  st.text(1, path);
  st.text(2, name);
  if (st.step() != SQLITE_ROW) return -1;
  return sqlite3_column_int(st.stmt, 0);
}

bool Store::deleteKey(std::string_view root, std::string_view key) {
  return deleteKeyExcept(root, key, {});
}

// Deletes the key and everything below it from all three tables in one transaction, leaving out
// the kept subkeys, which are named relative to the key. An empty name in kept stands for the key
// itself, so nothing would be deleted.
bool Store::deleteKeyExcept(std::string_view root, std::string_view key,
                            std::initializer_list<std::string_view> kept) {
  std::lock_guard guard(lock_);
  if (!db_) return false;
  const std::string path = keyPath(root, key);
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::string> keptPaths;
  for (std::string_view k : kept) keptPaths.push_back(lower(keyPath(path, k)));
  const auto isKept = [&](const std::string& p) {
    const std::string l = lower(p);
    for (const std::string& k : keptPaths) {
      // A kept path covers itself and what lies below it. The backslash test stops at whole names:
      // keeping "R\A\B" also keeps "R\A\B\C" but not "R\A\BC".
      if (l == k ||
          (l.size() > k.size() && l.compare(0, k.size(), k) == 0 && l[k.size()] == '\\')) {
        return true;
      }
    }
    return false;
  };
  static const char* kTables[] = {"reg_keys", "reg_values", "reg_sealed"};
  if (!exec(db_.get(), "BEGIN IMMEDIATE")) return false;
  bool ok = true;
  for (const char* table : kTables) {
    // Table names cannot be bound as parameters, so they come from the fixed list above, while the
    // path is bound. Comparing one character more than the path, the backslash, finds "R\A\B"
    // under "R\A" but leaves "R\AB" alone.
    const std::string select = std::string("SELECT DISTINCT path FROM ") + table +
                               " WHERE path = ?1 OR (length(path) > length(?1) AND "
                               "lower(substr(path, 1, length(?1) + 1)) = lower(?1 || '\\'))";
    // The paths are gathered before anything is deleted, so the select is finished and finalized
    // by the time its table changes.
    std::vector<std::string> doomed;
    {
      Statement st(db_.get(), select.c_str());
      if (!st) {
        ok = false;
        break;
      }
      st.text(1, path);
      int rc;
      while ((rc = st.step()) == SQLITE_ROW) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.stmt, 0));
        std::string found(p != nullptr ? p : "");
        if (!isKept(found)) doomed.push_back(std::move(found));
      }
      // Any other code means the list was cut short, and the transaction is rolled back.
      ok = rc == SQLITE_DONE;
    }
    const std::string remove = std::string("DELETE FROM ") + table + " WHERE path = ?";
    Statement del(db_.get(), remove.c_str());
    ok = ok && static_cast<bool>(del);
    for (const std::string& p : doomed) {
      if (!ok) break;
      sqlite3_reset(del.stmt);
      del.text(1, p);
      ok = del.step() == SQLITE_DONE;
    }
    if (!ok) break;
  }
  if (!ok) {
    exec(db_.get(), "ROLLBACK");
    return false;
  }
  return exec(db_.get(), "COMMIT");
}

// Only looks, and unlike the reads does not create the key.
bool Store::keyExists(std::string_view root, std::string_view key) {
  std::lock_guard guard(lock_);
  if (!db_) return false;
  Statement st(db_.get(), "SELECT 1 FROM reg_keys WHERE path = ?");
  if (!st) return false;
  st.text(1, keyPath(root, key));
  return st.step() == SQLITE_ROW;
}

namespace {
std::mutex currentLock;
// guarded by currentLock
std::unique_ptr<Store> current;
}  // namespace

// The lock covers making the instance, not using it; calls on it are serialized by its own lock_.
Store& store() {
  std::lock_guard guard(currentLock);
  if (!current) current = std::make_unique<Store>(dataRoot() / "store.sqlite");
  return *current;
}

// References returned by store() earlier are invalid after this, so no thread may still be using
// one. A later store() call opens the database again.
void closeStore() {
  std::lock_guard guard(currentLock);
  current.reset();
}

}  // namespace platform
