// H.265 channels of the simulator in the real program, beside H.264 ones: they play, they are
// recorded into files that FFmpeg's own tools read as H.265, and they play again after the
// server goes away and comes back.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>
#include <map>

#include "tests/e2e/demo_grid.h"

namespace fs = std::filesystem;

namespace {

using e2etest::cellMean;

// ffprobe's view of a file's video: codec, size and the pictures it decodes.
struct Probe {
  QString codec;
  int width = 0;
  int frames = 0;
};
Probe probe(const QString& file) {
  QProcess p;
  p.start(
      QStringLiteral("ffprobe"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
       QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
       QStringLiteral("stream=codec_name,width,nb_read_frames"), QStringLiteral("-of"),
       QStringLiteral("default=noprint_wrappers=1"), file});
  Probe r;
  if (!p.waitForFinished(60'000)) return r;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    const QString value = line.section('=', 1);
    if (line.startsWith(QStringLiteral("codec_name="))) r.codec = value;
    if (line.startsWith(QStringLiteral("width="))) r.width = value.toInt();
    if (line.startsWith(QStringLiteral("nb_read_frames="))) r.frames = value.toInt();
  }
  return r;
}

TEST(Codecs, H265ChannelsPlayRecordAndComeBackBesideH264Ones) {
  if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
    GTEST_SKIP() << "no ffprobe (scripts/install-deps installs it)";
  }
  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("data"));
  const QString before = dir.filePath(QStringLiteral("before.png"));
  const QString after1 = dir.filePath(QStringLiteral("after1.png"));
  const QString after2 = dir.filePath(QStringLiteral("after2.png"));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("KESTROVA_AUDIO"), QStringLiteral("null"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  // Channels 1 and 2 in H.265, channel 2 at 720p; the server is away from 6 s to 14 s; the
  // first shot at 5 s, the last two at 20 and 21 s.
  p.start(QStringLiteral(KESTROVA_BINARY),
          {QStringLiteral("--demo"), QStringLiteral("--demo-format"), QStringLiteral("1-2:h265"),
           QStringLiteral("--demo-format"), QStringLiteral("2:720p"), QStringLiteral("--open-all"),
           QStringLiteral("--record-all"), QStringLiteral("--demo-outage"), QStringLiteral("6"),
           QStringLiteral("--data"), data, QStringLiteral("--screenshot"), before,
           QStringLiteral("--screenshot"), after1, QStringLiteral("--screenshot"), after2,
           QStringLiteral("--quit-after"), QStringLiteral("21")});
  ASSERT_TRUE(p.waitForFinished(150'000));
  const std::string log = p.readAll().toStdString();
  ASSERT_EQ(p.exitCode(), 0) << log;
  EXPECT_NE(log.find("the server goes away for 8 s"), std::string::npos) << log;

  const QImage first(before);
  const QImage a(after1);
  const QImage b(after2);
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  for (int cell : {0, 1, 2}) {
    EXPECT_GT(cellMean(first, cell), 20.0) << "cell " << cell << " before the outage";
    // Live and moving again: a picture, not black, and a second later another one.
    EXPECT_GT(cellMean(a, cell), 20.0) << "cell " << cell;
    const QRect panel(e2etest::kVideoArea.left() + (cell % 4) * 189, e2etest::kVideoArea.top(), 189,
                      139);
    EXPECT_NE(a.copy(panel), b.copy(panel)) << "cell " << cell << " moves";
  }

  // D:\DVRDat\<day>\<channel>\CC\*.MPG: every file of channels 1 and 2 is H.265 to ffprobe, of
  // the channel's size, and together they hold the seconds played before and after the outage.
  std::map<int, int> frames;
  const fs::path top = fs::path(data.toStdString()) / "drives" / "D" / "DVRDat";
  for (const auto& day : fs::directory_iterator(top)) {
    for (int channel : {1, 2, 3}) {
      const fs::path folder = day.path() / std::to_string(channel) / "CC";
      if (!fs::exists(folder)) continue;
      for (const auto& file : fs::directory_iterator(folder)) {
        const Probe r = probe(QString::fromStdString(file.path().string()));
        SCOPED_TRACE(file.path().string());
        EXPECT_EQ(r.codec, channel == 3 ? QStringLiteral("h264") : QStringLiteral("hevc"));
        EXPECT_EQ(r.width, channel == 2 ? 1280 : 352);
        frames[channel] += r.frames;
      }
    }
  }
  for (int channel : {1, 2, 3}) {
    // About 5 s before the outage and 6 s after it, at 25 pictures a second.
    EXPECT_GT(frames[channel], 200) << "channel " << channel;
  }
}

}  // namespace
