/*
 * Reads, writes, adds and deletes the two files of a map. Each operation looks the file up with
 * findMapFile first, so a name that differs only in case still means the same map. Failures come
 * back as false or as empty content, and file system errors go into an error_code. An empty
 * folder, which mapFolderOf gives for a path it cannot map, makes the reader return nothing and
 * the others refuse.
 */
#include "emap/map_folder.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "emap/map_file_name.h"
#include "platform/drives.h"
#include "platform/file.h"

namespace emap {

std::filesystem::path mapFolderOf(const std::string& dataPath) {
  const auto folder = platform::mapDosPath(dataPath + "ElectronMap\\");
  return folder ? *folder : std::filesystem::path();
}

TMapFileContent readMarkerFile(const std::filesystem::path& folder, std::string_view nodeText) {
  const auto file = findMapFile(folder, nodeText, kMarkerExtension);
  if (!file) return {};
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(*file, ec);
  if (ec) return {};
  std::ifstream in(*file, std::ios::binary);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(std::min<std::uintmax_t>(size, kMaxMarkerFileBytes));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The file may have shrunk since its size was taken; cutting to what was read keeps zero padding
  // from being parsed as records.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return parseMapFile(bytes);
}

bool writeMarkerFile(const std::filesystem::path& folder, std::string_view nodeText,
                     const TMapFileContent& content) {
  if (folder.empty()) return false;
  std::error_code ec;
  // The result is not checked here: if the folder is still missing, opening the temporary file
  // fails below.
  std::filesystem::create_directories(folder, ec);
  const auto existing = findMapFile(folder, nodeText, kMarkerExtension);
  const std::filesystem::path target =
      existing ? *existing : mapFilePath(folder, nodeText, kMarkerExtension);
  std::filesystem::path temp = target;
  // Kept beside the target, so the replacement is a rename within one folder.
  temp += ".tmp";
  const std::vector<std::uint8_t> bytes = serializeMapFile(content);
  {
    auto out = platform::LogFile::open(temp, platform::LogFile::Mode::kCreateTruncate);
    // The bytes are synced before the rename, so the old file is not given up for one whose
    // content is still unwritten.
    if (!out.isOpen() || !out.writeAt(0, bytes.data(), bytes.size()) || !out.sync()) {
      out.close();
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  if (!platform::replaceFile(temp, target)) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

bool copyPictureIn(const std::filesystem::path& folder, std::string_view nodeText,
                   const std::filesystem::path& source) {
  if (folder.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // This check covers other spellings; copy_options::none below also refuses a file of the exact
  // name.
  if (findMapFile(folder, nodeText, kPictureExtension)) return false;
  return std::filesystem::copy_file(source, mapFilePath(folder, nodeText, kPictureExtension),
                                    std::filesystem::copy_options::none, ec) &&
         !ec;
}

bool deleteMap(const std::filesystem::path& folder, std::string_view nodeText) {
  std::error_code ec;
  const auto picture = findMapFile(folder, nodeText, kPictureExtension);
  // Stopping here keeps the markers of a picture that could not be removed.
  if (!picture || !std::filesystem::remove(*picture, ec)) return false;
  if (const auto markers = findMapFile(folder, nodeText, kMarkerExtension)) {
    std::filesystem::remove(*markers, ec);
  }
  return true;
}

}  // namespace emap
