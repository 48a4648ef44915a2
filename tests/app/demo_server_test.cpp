// The demo's simulated DVR runs as a program of its own beside the client: the client reads its
// start line, and the simulator ends with the client, also when the client is killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "app/demo_server.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testsupport::waitUntil;

// The web host's "GI" answer from the URL's host and port, or empty.
QByteArray announcementAt(const QString& url) {
  static const QRegularExpression hostPort(QStringLiteral("^http://([^:/]+):(\\d+)/"));
  const auto m = hostPort.match(url);
  if (!m.hasMatch()) return {};
  QTcpSocket s;
  s.connectToHost(m.captured(1), static_cast<quint16>(m.captured(2).toInt()));
  // A refused connection gives an empty answer, which the tests take to mean that the web host is
  // gone.
  if (!s.waitForConnected(3000)) return {};
  s.write("GI");
  // The answer may come in pieces, so reading goes on until the host closes the connection or
  // stays silent for two seconds.
  QByteArray got;
  while (s.waitForReadyRead(2000)) got += s.readAll();
  return got;
}

// A process that is gone, or a zombie nobody has reaped yet.
bool ended(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  // The kernel removes the entry once the process has been reaped.
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The state letter follows the name in brackets, and the name may itself contain brackets or
  // spaces, so the last one counts. In "12 (a) b) Z 1" it is at 8 and the state at 10; the first
  // bracket would give "b".
  const qsizetype close = text.lastIndexOf(')');
  // Without a bracket the text is empty or cut short, which is taken as a process that went away
  // between opening and reading.
  return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The client's child running the simulator, or 0.
qint64 simulatorChildOf(qint64 pid) {
  // Linux lists children under the thread that started them, so looking at the main thread alone
  // could miss the simulator.
  for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs)) {
    QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
    // Also skips "." and "..", which QDir::Dirs includes, and threads that have ended since the
    // listing.
    if (!f.open(QIODevice::ReadOnly)) continue;
    // The list ends in a space, so the last piece is empty; its path does not exist and the open
    // below fails.
    for (const QByteArray& child : f.readAll().split(' ')) {
      QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
      // The kernel keeps at most 15 characters of a name in comm, so this matches as long as
      // kDemoServerName is no longer than that.
      if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == app::kDemoServerName) {
        return child.trimmed().toLongLong();
      }
    }
  }
  return 0;
}

// Starts the simulator directly, without the client, and ends it by letting its ChildProcess go
// out of scope.
TEST(DemoServer, TheStartLineLeadsToTheWebHostAndTheServerEndsWithItsOwner) {
  app::DemoServerSettings settings;
  settings.user = QStringLiteral("admin");
  settings.password = QStringLiteral("admin");
  QString url;
  // Kept outside the block, because the checks after it need the address and the process number
  // when the child object is gone.
  qint64 pid = 0;
  {
    app::ChildProcess child;
    QString why;
    const auto started =
        app::startDemoServer(settings, child, &why, QStringLiteral(KESTROVA_DVRSIM_BINARY));
    ASSERT_TRUE(started) << why.toStdString();
    EXPECT_EQ(started->address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(started->firstChannel, QStringLiteral("通道01"));
    EXPECT_GT(started->filesPort, 0);
    url = started->webUrl;
    pid = child.processId();
    const QByteArray announcement = announcementAt(url);
    // The answer has a semicolon for each name, so counting them counts the channels.
    EXPECT_EQ(announcement.count(';'), 16) << "a name for each of the 16 channels";
  }
  // There is no waiting here: the destructor of ChildProcess must not return before the simulator
  // has ended.
  EXPECT_TRUE(ended(pid));
  EXPECT_TRUE(announcementAt(url).isEmpty()) << "the web host went with the simulator";
}

TEST(DemoServer, WhatTheSimulatorRefusesIsSaidWithItsReason) {
  struct Case {
    const char* what;
    QString program;
    QStringList formats;
    const char* reason;
    int exitCode;
  };
  QTemporaryDir dir;
  // The two ways to fail differ in the exit code: a simulator that ran and refused gives its own
  // code, 2, while one that never started leaves -1.
  const Case cases[] = {
      {"a format it does not know",
       QStringLiteral(KESTROVA_DVRSIM_BINARY),
       {QStringLiteral("4:mjpeg")},
       "ended with code 2",
       2},
      {"no simulator there", dir.filePath(QStringLiteral("kestrova-dvrsim")), {}, "beside", -1},
  };
  for (const Case& c : cases) {
    app::DemoServerSettings settings;
    settings.formats = c.formats;
    app::ChildProcess child;
    QString why;
    EXPECT_FALSE(app::startDemoServer(settings, child, &why, c.program)) << c.what;
    EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << c.what << ": " << why.toStdString();
    EXPECT_EQ(child.exitCode(), c.exitCode) << c.what;
  }
}

// The client runs the demo; stderr is read until the line naming the demo server.
struct DemoClient {
  QProcess process;
  QString err;
  QString url;

  // Returns true once the demo server's address is known. It returns false if the client ends or
  // 120 s pass without that line, and err then holds what the client said.
  bool start(const QString& data, const QStringList& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KESTROVA_AUDIO"), QStringLiteral("null"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTROVA_BINARY),
                  QStringList{QStringLiteral("--demo"), QStringLiteral("--data"), data} + more);
    static const QRegularExpression line(QStringLiteral("demo server at (\\S+),"));
    return waitUntil(
               [&] {
                 // Output arrives in arbitrary pieces, so the pattern is matched against all of it
                 // so far and not just the newest part.
                 err += QString::fromUtf8(process.readAllStandardError());
                 const auto m = line.match(err);
                 if (m.hasMatch()) url = m.captured(1);
                 // Also stops when the client has ended, so a failed start does not use up the
                 // whole timeout; the empty url then tells the two outcomes apart.
                 return m.hasMatch() || process.state() == QProcess::NotRunning;
               },
               120s) &&
           !url.isEmpty();
  }
};

TEST(Demo, TheSimulatorEndsWithTheClientWhetherItQuitsOrIsKilled) {
  QTemporaryDir dir;
  // Both rounds use the same data folder, so the second one starts on what the first left behind.
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "quits");
    DemoClient client;
    // In the killed round the client would run for 60 s, so that it cannot quit by itself before
    // the signal; in the other it quits after 3 s.
    ASSERT_TRUE(client.start(
        dir.filePath(QStringLiteral("data")),
        {QStringLiteral("--quit-after"), killed ? QStringLiteral("60") : QStringLiteral("3")}))
        << client.err.toStdString();
    // Looked up while the client lives: once it has ended, its entry under /proc no longer leads
    // to the child.
    const qint64 sim = simulatorChildOf(client.process.processId());
    ASSERT_GT(sim, 0) << "the simulator is the client's child";
    EXPECT_FALSE(announcementAt(client.url).isEmpty());
    // SIGKILL gives the client no chance to clean up, so the simulator has to end without being
    // told to by it.
    if (killed) ::kill(static_cast<pid_t>(client.process.processId()), SIGKILL);
    ASSERT_TRUE(client.process.waitForFinished(30'000));
    // The simulator may end a little after the client, hence the wait. A zombie counts as ended,
    // as whoever inherits it may be slow to reap it.
    EXPECT_TRUE(waitUntil([&] { return ended(sim); }, 10s));
    EXPECT_TRUE(announcementAt(client.url).isEmpty());
  }
}

// With GStreamer's RTSP server the demo's wall is fifteen of the simulator's channels and a
// camera; without the camera's script beside the client (as without GStreamer) it is sixteen of
// the simulator's, and one line says why.
TEST(Demo, TheDemoAddsACameraWhenItCanAndSaysWhyWhenItCannot) {
  QTemporaryDir dir;
  // The folder gets the client and the simulator but not the camera's script, which makes the
  // second case fail to find it on any machine.
  const QString folder = dir.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString client = folder + QStringLiteral("/kestrova");
  ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_BINARY), client));
  ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_DVRSIM_BINARY),
                          folder + QStringLiteral("/kestrova-dvrsim")));
  struct Case {
    const char* what;
    QString program;
    const char* says;
    const char* directory;
    const char* lastChannel;  // of the 16 the --verbose directory lists
  };
  const Case cases[] = {
      {"built", QStringLiteral(KESTROVA_BINARY),
       "demo camera at rtsp://127.0.0.1:", "模拟DVR at 127.0.0.1: 16 channels", "网络摄像机"},
      {"no camera script", client, "the demo has no camera: no ",
       "模拟DVR at 127.0.0.1: 16 channels", "通道16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KESTROVA_AUDIO"), QStringLiteral("null"));
    p.setProcessEnvironment(env);
    p.start(c.program, {QStringLiteral("--demo"), QStringLiteral("--data"),
                        dir.filePath(QStringLiteral("data")), QStringLiteral("--verbose"),
                        QStringLiteral("--quit-after"), QStringLiteral("3")});
    ASSERT_TRUE(p.waitForFinished(120'000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    // Counts the lines that mention the camera: there must be exactly one, whether it gives the
    // address or the reason there is none.
    EXPECT_EQ(err.split(QLatin1Char('\n')).filter(QStringLiteral("camera")).size(), 1)
        << "one line about the camera: " << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
    // The directory has 16 channels in both cases, because the camera takes the place of the
    // simulator's last one. These texts hold Chinese characters, so they are read as UTF-8, not
    // Latin-1 like the one above.
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.directory))) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.lastChannel))) << err.toStdString();
  }
}

TEST(Demo, AClientWithoutTheSimulatorBesideItSaysSo) {
  QTemporaryDir dir;
  const QString alone = dir.filePath(QStringLiteral("kestrova"));
  // The copy stands alone in its folder, so the client cannot find a simulator beside itself.
  ASSERT_TRUE(QFile::copy(QStringLiteral(KESTROVA_BINARY), alone));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  // No --quit-after is given: the client has to give up by itself, or the wait below fails after
  // 30 s.
  p.start(alone, {QStringLiteral("--demo"), QStringLiteral("--data"),
                  dir.filePath(QStringLiteral("data"))});
  ASSERT_TRUE(p.waitForFinished(30'000));
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  // The message must name the full path that was tried, which tells the user where the simulator
  // belongs.
  EXPECT_TRUE(err.contains(QStringLiteral("--demo needs the simulated DVR ") +
                           dir.filePath(QStringLiteral("kestrova-dvrsim"))))
      << err.toStdString();
}

}  // namespace
