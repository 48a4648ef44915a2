#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The data folder's fixed files ("YT.IFO", "BG.BMP", ...) come from a platform whose file names
// ignore case: the file in folder whose name equals name without regard to ASCII case, the
// exact spelling first. Nothing when there is none or the folder cannot be read.
std::optional<std::filesystem::path> findFileIgnoringCase(const std::filesystem::path& folder,
                                                          std::string_view name);

}  // namespace platform
