/*
 * Derives one file name stem from a node text, and uses it both to search for a file and to name a
 * new one, so the two agree.
 */
#include "emap/map_file_name.h"

#include "platform/find_file.h"

namespace emap {
namespace {

bool unsafe(unsigned char c) {
  return c == '/' || c == '\\' || c < 0x20 || c == 0x7F;
}

// Writes the high half of the byte first: "/" is 0x2F, so it becomes "%2F".
void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string mapFileStem(std::string_view nodeText) {
  std::string out;
  out.reserve(nodeText.size());
  // Dots are special only when they are the whole name: ".." becomes "%2E%2E", while "a..b" is
  // kept.
  if (nodeText == "." || nodeText == "..") {
    for (const char c : nodeText) appendEscaped(out, static_cast<unsigned char>(c));
    return out;
  }
  for (const char c : nodeText) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (unsafe(u)) {
      appendEscaped(out, u);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::filesystem::path> findMapFile(const std::filesystem::path& folder,
                                                 std::string_view nodeText,
                                                 std::string_view extension) {
  if (folder.empty()) return std::nullopt;  // never the working folder
  return platform::findFileIgnoringCase(folder, mapFileStem(nodeText) + std::string(extension));
}

std::filesystem::path mapFilePath(const std::filesystem::path& folder, std::string_view nodeText,
                                  std::string_view extension) {
  return folder / (mapFileStem(nodeText) + std::string(extension));
}

}  // namespace emap
