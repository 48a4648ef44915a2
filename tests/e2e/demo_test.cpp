// The real program, run as an operator or a script would run it.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ProgramRun {
  int exitCode = -1;
  QString out;
  QString err;
};

ProgramRun runKestrova(const QStringList& args, int timeoutMs = 60000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KESTROVA_BINARY), args);
  ProgramRun r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

TEST(Demo, StartsTheSimulatorShowsItsDirectoryAndWritesTheScreenshot) {
  QTemporaryDir dir;
  const QString shot = dir.filePath(QStringLiteral("demo.png"));
  const ProgramRun r = runKestrova(
      {QStringLiteral("--demo"), QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
       QStringLiteral("--screenshot"), shot, QStringLiteral("--quit-after"), QStringLiteral("2")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("directory: 1 server(s), 16 channel(s), 16 in use")))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("channel 16 \"通道16\""))) << r.err.toStdString();
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(896, 644));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("data/store.sqlite"))));
}

// The mean grey level of a cell of the 4 x 4 grid the demo's 16 channels fill.
double cellMean(const QImage& shot, int cell) {
  const QRect video(13, 12, 757, 559);
  const int w = video.width() / 4;
  const int h = video.height() / 4;
  const QRect r(video.left() + (cell % 4) * w + 4, video.top() + (cell / 4) * h + 24, w - 8,
                h - 28);  // below the colour bars
  double sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) sum += qGray(shot.pixel(x, y));
  }
  return sum / (r.width() * r.height());
}

TEST(Demo, OpenAllShowsEveryChannelLiveAndMoving) {
  // Two shots of one run, a second apart.
  QTemporaryDir dir;
  const QString first = dir.filePath(QStringLiteral("first.png"));
  const QString second = dir.filePath(QStringLiteral("second.png"));
  const ProgramRun r =
      runKestrova({QStringLiteral("--demo"), QStringLiteral("--open-all"), QStringLiteral("--data"),
                   dir.filePath(QStringLiteral("data")), QStringLiteral("--screenshot"), first,
                   QStringLiteral("--screenshot"), second, QStringLiteral("--quit-after"),
                   QStringLiteral("9")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QImage a(first);
  const QImage b(second);
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  for (int cell = 0; cell < 16; ++cell) {
    EXPECT_GT(cellMean(a, cell), 20.0) << "cell " << cell << " shows a picture, not black";
    const QRect r(13 + (cell % 4) * 189, 12 + (cell / 4) * 139, 189, 139);
    EXPECT_NE(a.copy(r), b.copy(r)) << "cell " << cell << " moves";
  }
}

TEST(CommandLine, BadInputIsReportedNotIgnored) {
  struct Case {
    QStringList args;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {{QStringLiteral("--bogus")}, 2, "Unknown option"},
      {{QStringLiteral("ftp://1.2.3.4/")}, 2, "malformed URL"},
      {{QStringLiteral("http://1.2.3.4:70000/")}, 2, "malformed URL"},
      {{QStringLiteral("http://a/"), QStringLiteral("http://b/")}, 2, "one URL at most"},
      {{QStringLiteral("--quit-after"), QStringLiteral("soon")}, 2, "--quit-after"},
      {{QStringLiteral("--demo"), QStringLiteral("http://1.2.3.4/")}, 2, "--demo"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = runKestrova(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
  }
  const ProgramRun help = runKestrova({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains(QStringLiteral("--screenshot")));
}

TEST(CommandLine, WithoutUrlTheClientRunsWithAnEmptyDirectory) {
  QTemporaryDir dir;
  const ProgramRun r = runKestrova({QStringLiteral("--data"), dir.path(),
                                    QStringLiteral("--quit-after"), QStringLiteral("0.5")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("directory:")));
}

}  // namespace
