/*
 * Finds a file in one folder, first by its exact spelling and then by a scan that ignores case. A
 * name that is empty or holds a slash or backslash is refused, so it cannot carry a path.
 */
#include "platform/data_file.h"

#include <QString>

#include "platform/drives.h"

namespace platform {

std::optional<std::filesystem::path> findDataFile(const std::string& dataFolder,
                                                  std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<std::filesystem::path> folder = mapDosPath(dataFolder);
  if (!folder) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path exact = *folder / std::string(name);
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  // A folder that cannot be read sets ec and ends the loop without an exception. If several
  // spellings match, directory order decides.
  for (std::filesystem::directory_iterator it(*folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (QString::fromStdString(entry).compare(wanted, Qt::CaseInsensitive) != 0) continue;
    if (it->is_regular_file(ec)) return it->path();
  }
  return std::nullopt;
}

}  // namespace platform
