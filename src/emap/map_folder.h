#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "emap/map_file.h"

// The map folder on disk: each map is the node's picture (".jpg") and marker file (".ifm").
namespace emap {

// The map folder of a data folder given as a drive-letter path ("C:\Kestrova\" gives its
// "ElectronMap" folder); empty when the path names no drive.
std::filesystem::path mapFolderOf(const std::string& dataPath);

// A marker file larger than this is read only up to it (about 80000 markers).
inline constexpr std::size_t kMaxMarkerFileBytes = 16u << 20;

// The node's markers; empty when it has no marker file or the file cannot be read.
TMapFileContent readMarkerFile(const std::filesystem::path& folder, std::string_view nodeText);
// Writes the node's marker file in one step (a temporary file renamed over the old one, which
// keeps the spelling it had); false when it cannot be written, and the old file stays.
bool writeMarkerFile(const std::filesystem::path& folder, std::string_view nodeText,
                     const TMapFileContent& content);
// Copies a picture in as the node's ".jpg", whatever the source's extension; refused (false)
// when the node has a picture already, in any spelling, so a picture is never replaced.
bool copyPictureIn(const std::filesystem::path& folder, std::string_view nodeText,
                   const std::filesystem::path& source);
// Deletes the node's picture, then, when that worked, its marker file.
bool deleteMap(const std::filesystem::path& folder, std::string_view nodeText);

}  // namespace emap
