#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The file `name` in the data folder (a drive-letter path such as "C:\Kestrova\"), found
// without regard to case: the fixed files ("VL.WAV", "BG.BMP", ...) come from a platform whose
// file names ignore case, so "vl.wav" or "Vl.Wav" are the same file. An exact match wins;
// nullopt when there is no such file.
std::optional<std::filesystem::path> findDataFile(const std::string& dataFolder,
                                                  std::string_view name);

}  // namespace platform
