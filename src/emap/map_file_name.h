#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Map files are named after tree node texts, which come from the server's announcement and the
// operator's dialog: the names are made safe before they touch the file system.
namespace emap {

// The file name stem of a node text (UTF-8). A text that is "." or "..", or holds "/", "\" or
// a control character, has each of those characters replaced by "%" and two hex digits; every
// other text is kept exactly, so existing map folders still load.
std::string mapFileStem(std::string_view nodeText);

// The node's picture (".jpg") or marker file (".ifm") in the map folder, found without regard
// to case; nothing when there is none.
std::optional<std::filesystem::path> findMapFile(const std::filesystem::path& folder,
                                                 std::string_view nodeText,
                                                 std::string_view extension);
// Where a new file of the node is written: folder / stem + extension.
std::filesystem::path mapFilePath(const std::filesystem::path& folder, std::string_view nodeText,
                                  std::string_view extension);

inline constexpr std::string_view kPictureExtension = ".jpg";
inline constexpr std::string_view kMarkerExtension = ".ifm";

}  // namespace emap
