// The program as a small recorder: --demo --open-all --record-all.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "platform/data_root.h"
#include "tests/storage/probe_recording.h"
#include "worklog/work_log.h"
#include "worklog/work_log_record.h"

namespace fs = std::filesystem;

namespace {

// Runs the client for seven seconds with the demo's channels opened and recording, then checks
// what it left on disk. The folder tree is walked first, with each file's name, start and
// playability checked; then the client's work log is read inside the test process. Both need the
// client to have ended, because the stop records belong to its shutdown.
TEST(RecordAll, EveryOpenedChannelIsRecordedIntoTheFolderTree) {
  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("data"));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KESTROVA_BINARY),
          {QStringLiteral("--demo"), QStringLiteral("--open-all"), QStringLiteral("--record-all"),
           QStringLiteral("--data"), data, QStringLiteral("--quit-after"), QStringLiteral("7")});
  ASSERT_TRUE(p.waitForFinished(60'000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

  // D:\DVRDat\YYYYMMDD\N\CC\<slot>-0-YYYYMMDDhhmmss.MPG, one file per channel.
  const fs::path top = fs::path(data.toStdString()) / "drives" / "D" / "DVRDat";
  // A set, so a slot with two files still counts once.
  std::set<int> recorded;
  for (const auto& day : fs::directory_iterator(top)) {
    const QString dayName = QString::fromStdString(day.path().filename().string());
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}$")).match(dayName).hasMatch());
    for (const auto& slotFolder : fs::directory_iterator(day.path())) {
      // Folder names count from 1 and the slots in file names from 0: folder 3 holds files
      // starting with "2-0-".
      const int n = std::stoi(slotFolder.path().filename().string());
      for (const auto& file : fs::directory_iterator(slotFolder.path() / "CC")) {
        const QString name = QString::fromStdString(file.path().filename().string());
        const QRegularExpression pattern(
            QStringLiteral("^%1-0-%2\\d{6}\\.MPG$").arg(n - 1).arg(dayName));
        EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
        std::ifstream in(file.path(), std::ios::binary);
        // Starts as zero bytes, so a file too short to hold the mark fails the comparison.
        std::string head(128, '\0');
        in.read(head.data(), 128);
        EXPECT_EQ(head.substr(0, 4), "KSTV");
        EXPECT_GT(fs::file_size(file.path()), 50'000u) << name.toStdString();
        // It plays from its first second: a key frame first, and the length of its pictures.
        const recordingprobe::Probed probed = recordingprobe::probe(file.path().string());
        EXPECT_TRUE(probed.startsWithKeyFrame()) << name.toStdString() << ": " << probed.output;
        EXPECT_TRUE(probed.lengthMatchesPictures(25))
            << name.toStdString() << ": " << probed.output;
        recorded.insert(n - 1);
      }
    }
  }
  EXPECT_EQ(recorded.size(), 16u);

  // Points this process's TWorkLog at the client's folder, so it must come before the log is
  // opened.
  platform::setDataRoot(data.toStdString());
  std::multiset<int> events;
  {
    TWorkLog log;
    // Sized from the log's own count first, because ReadRecords is told to read that many.
    std::vector<TWorkLogRecord> records(static_cast<std::size_t>(log.RecordCount()));
    log.ReadRecords(0, static_cast<int>(records.size()), records);
    for (const auto& r : records) events.insert(r.eventCode());
  }
  // Comes after the block has destroyed the log, so later tests do not inherit this folder.
  platform::resetDataRoot();
  // The multiset keeps repeats, so a channel that started twice would give 17 and fail.
  EXPECT_EQ(events.count(15), 16u) << "recording started, every channel";
  EXPECT_EQ(events.count(16), 16u) << "recording stopped, every channel, before the program ended";
}

}  // namespace
