#pragma once

// What ffprobe reads in a recording file: whether its first picture is a key frame, and whether
// its length agrees with the pictures it holds. Shared by the recorder's tests and the
// whole-program recording run.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cmath>
#include <string>

namespace recordingprobe {

struct Probed {
  bool ran = false;
  std::string firstVideoFlags;  // "K__" for a key frame
  double durationSeconds = -1;
  int frames = 0;
  std::string output;

  bool startsWithKeyFrame() const { return !firstVideoFlags.empty() && firstVideoFlags[0] == 'K'; }
  // The length the file claims is the length of its pictures, within a second.
  bool lengthMatchesPictures(double framesPerSecond) const {
    return durationSeconds >= 0 && std::fabs(durationSeconds - frames / framesPerSecond) < 1.0;
  }
};

inline Probed probe(const std::string& path) {
  Probed p;
  QProcess ffprobe;
  ffprobe.start(
      QStringLiteral("ffprobe"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
       QStringLiteral("v:0"), QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
       QStringLiteral("packet=flags:format=duration:stream=nb_read_frames"), QStringLiteral("-of"),
       QStringLiteral("default=nw=1"), QString::fromStdString(path)});
  if (!ffprobe.waitForFinished(60'000) || ffprobe.exitCode() != 0) return p;
  p.ran = true;
  const QString out = QString::fromUtf8(ffprobe.readAllStandardOutput());
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("flags=")) && p.firstVideoFlags.empty()) {
      p.firstVideoFlags = line.mid(6).toStdString();
    } else if (line.startsWith(QLatin1String("nb_read_frames="))) {
      p.frames = std::max(p.frames, line.mid(15).toInt());
    } else if (line.startsWith(QLatin1String("duration="))) {
      bool ok = false;
      const double d = line.mid(9).toDouble(&ok);
      if (ok) p.durationSeconds = d;
    }
  }
  p.output = "first video packet " + p.firstVideoFlags + ", " + std::to_string(p.frames) +
             " pictures, duration " + std::to_string(p.durationSeconds) + " s";
  return p;
}

}  // namespace recordingprobe
