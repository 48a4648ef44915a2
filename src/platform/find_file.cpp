/*
 * Finds a file by name on a file system that may tell case apart. The exact spelling costs one
 * lookup; only when that misses is the folder scanned entry by entry.
 */
#include "platform/find_file.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace platform {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    // Only A to Z are folded, whatever the locale; other bytes must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<std::filesystem::path> findFileIgnoringCase(const std::filesystem::path& folder,
                                                          std::string_view name) {
  std::error_code ec;
  const std::filesystem::path exact = folder / std::string(name);
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const std::filesystem::directory_entry& e : it) {
    if (!e.is_regular_file(ec)) continue;
    // If several names differ only in case, the first one the directory lists wins, and that order
    // is unspecified.
    if (equalIgnoringCase(e.path().filename().string(), name)) return e.path();
  }
  return std::nullopt;
}

}  // namespace platform
