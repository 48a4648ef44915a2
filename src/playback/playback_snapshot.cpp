/*
 * Chooses a drive and an unused file name for a snapshot by probing which paths exist; it creates
 * neither folder nor file.
 */
#include "playback/playback_snapshot.h"

#include <filesystem>

#include "platform/drives.h"

namespace playback {
namespace {

bool existsDos(const std::string& dosPath) {
  const auto real = platform::mapDosPath(dosPath);
  // With an error code, exists() reports a file system error as false instead of throwing.
  std::error_code ec;
  return real && std::filesystem::exists(*real, ec);
}

}  // namespace

std::string playbackSnapshotName(int window, const QDateTime& now) {
  const std::string day = now.toString(QStringLiteral("yyyyMMdd")).toStdString();
  std::string drive;
  for (char d = 'C'; d <= 'Z' && drive.empty(); ++d) {
    if (existsDos(std::string(1, d) + ":\\DVRDat\\" + day)) drive = std::string(1, d);
  }
  // Runs only when no drive has today's folder, because a drive found above already ends this
  // loop's condition.
  for (char d = 'C'; d <= 'Z' && drive.empty(); ++d) {
    if (existsDos(std::string(1, d) + ":\\DVRDat")) drive = std::string(1, d);
  }
  if (drive.empty()) drive = "C";
  const std::string folder =
      drive + ":\\DVRDat\\" + day + "\\" + std::to_string(window + 1) + "\\RB\\";
  const std::string stem =
      QString::number(window + 1).rightJustified(3, QLatin1Char('0')).toStdString() + "_" +
      now.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
  // The first try has no suffix, so one window has 100 possible names per second.
  for (int n = 0; n <= 99; ++n) {
    const std::string name = folder + stem + (n == 0 ? "" : "_" + std::to_string(n)) + ".bmp";
    if (!existsDos(name)) return name;
  }
  return {};
}

}  // namespace playback
