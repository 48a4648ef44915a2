// The real program, run as an operator or a script would run it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <vector>

#include "tests/e2e/demo_grid.h"

namespace {

// Launches the built client and simulator as child processes and judges them from outside: by exit
// code, output streams, the screenshots they write, the files they leave in the data folder and,
// for the simulator, its reply over TCP. runProgram starts a process in a controlled environment
// and hands back a ProgramRun; runKestrova fills in the client's path for it. Tests that let the
// client start give it a --data folder inside a temporary directory, so runs share no store or
// log. The simulator login test drives QProcess itself, because it has to talk to the process
// while it is still running.
struct ProgramRun {
  // Stays -1 when the program did not finish in time or crashed. The tests expect 0, 1 or 2, so
  // such a run cannot pass for an expected refusal.
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs `program` (the client unless said otherwise) as a session without a runtime folder
// would. `env` entries override the environment; an empty value removes the variable.
ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QList<QPair<QString, QString>>& envChanges = {},
                      int timeoutMs = 60000) {
  QProcess p;
  // Starts from the caller's environment so that PATH and the like survive; `unshare` is found
  // that way.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Set before the loop over envChanges, so a caller can still replace or remove the platform. The
  // tests without a display depend on this order.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  for (const auto& [name, value] : envChanges) {
    // Removing a variable is not the same as setting it to an empty text: a program can tell the
    // two apart.
    if (value.isEmpty()) {
      env.remove(name);
    } else {
      env.insert(name, value);
    }
  }
  p.setProcessEnvironment(env);
  p.start(program, args);
  ProgramRun r;
  // False on a timeout and also when the program could not be started. Either way the output is
  // dropped and the caller gets the default ProgramRun.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    // Waits for the killed process to be reaped before the QProcess goes out of scope.
    p.waitForFinished();
    return r;
  }
  // exitCode() means nothing after a crash, so a crash is mapped to -1.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  // Decoded as UTF-8 because the messages hold Chinese server and channel names that the tests
  // search for.
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

ProgramRun runKestrova(const QStringList& args,
                       const QList<QPair<QString, QString>>& envChanges = {}) {
  // The path is a macro set by the build. The default limit of 60 s applies, so a --quit-after
  // value has to stay well below it.
  return runProgram(QStringLiteral(KESTROVA_BINARY), args, envChanges);
}

// Whether this machine lets a test mount a file system of its own (root in a mount namespace).
bool canMountPrivately() {
  // execute() gives a negative value when the tool is missing or crashes, so that also counts as
  // "cannot mount".
  return QProcess::execute(QStringLiteral("unshare"),
                           {QStringLiteral("-m"), QStringLiteral("true")}) == 0;
}

TEST(Demo, StartsTheSimulatorShowsItsDirectoryAndWritesTheScreenshot) {
  // The folder and what the client wrote into it are deleted when this object goes out of scope,
  // after the checks.
  QTemporaryDir dir;
  const QString shot = dir.filePath(QStringLiteral("demo.png"));
  const ProgramRun r = runKestrova(
      {QStringLiteral("--demo"), QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
       QStringLiteral("--screenshot"), shot, QStringLiteral("--quit-after"), QStringLiteral("2")});
  // Fatal, with stderr as the message: after a failed run the checks on the picture and the store
  // would only add noise.
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // A line for the data folder and one per server; the channels only with --verbose.
  EXPECT_TRUE(r.err.contains(QStringLiteral("data folder ") + dir.filePath(QStringLiteral("data"))))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("server 模拟DVR at 127.0.0.1: 16 channels")))
      << r.err.toStdString();
  // The last channel's name stands for the per-channel lines, which must be absent without
  // --verbose.
  EXPECT_FALSE(r.err.contains(QStringLiteral("通道16"))) << r.err.toStdString();
  // runProgram has removed this variable, so the run proves that its absence causes no message on
  // stderr.
  EXPECT_FALSE(r.err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << r.err.toStdString();
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  // The size of the main form. The map test below relies on the same size to tell another window
  // from the form.
  EXPECT_EQ(image.size(), QSize(896, 644));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("data/store.sqlite"))));
}

// The demo's motion alarm (20 s after start) pops up the map of its first channel, the site
// plan drawn at first use, with the camera in its red alarm picture.
TEST(Demo, TheMotionAlarmPopsUpTheSitePlanWithTheCameraMarked) {
  QTemporaryDir dir;
  const QString shot = dir.filePath(QStringLiteral("map.png"));
  // The run lasts 22 s: the alarm comes at 20 s, which leaves about two seconds for the window to
  // open and draw.
  const ProgramRun r = runKestrova(
      {QStringLiteral("--demo"), QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
       QStringLiteral("--shot-window"), QStringLiteral("TElectronMapForm"),
       QStringLiteral("--screenshot"), shot, QStringLiteral("--quit-after"), QStringLiteral("22")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("no window"))) << r.err.toStdString();
  // The program's C: drive lies under drives/C of the data folder. The plan's file is named after
  // the channel.
  EXPECT_TRUE(
      QFile::exists(dir.filePath(QStringLiteral("data/drives/C/Kestrova/ElectronMap/通道01.jpg"))));
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  EXPECT_NE(image.size(), QSize(896, 644)) << "the map window, not the form";
  // Below the tool bar (whose delete signs are red too) and right of the tree.
  int alarmRed = 0;
  for (int y = 40; y < image.height() - 30; ++y) {
    for (int x = 150; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Counts nearly pure red only. A pixel of 220, 30, 30 counts; an orange one of 220, 120, 30
      // does not.
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++alarmRed;
    }
  }
  EXPECT_GT(alarmRed, 50) << "the camera shows its alarm picture";
}

using e2etest::cellMean;

// Relies on repeated --screenshot options being taken a second apart, in the order given, which
// ShotsAreASecondApart checks. Each of the 16 cells must hold a picture in the first shot and a
// different one in the second.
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
    // cellMean leaves out the top 24 rows of a cell, so the colour bars alone cannot lift the mean
    // over the limit.
    EXPECT_GT(cellMean(a, cell), 20.0) << "cell " << cell << " shows a picture, not black";
    // The whole cell, from the same numbers as kVideoArea: 757 / 4 = 189 and 559 / 4 = 139,
    // rounded down. Cell 5 is column 1, row 1, so it starts at x = 13 + 189 = 202 and y = 12 + 139
    // = 151. A change to kVideoArea must be repeated here.
    const QRect r(13 + (cell % 4) * 189, 12 + (cell / 4) * 139, 189, 139);
    // QImage compares pixel by pixel, so one changed pixel is enough to count as movement.
    EXPECT_NE(a.copy(r), b.copy(r)) << "cell " << cell << " moves";
  }
}

TEST(CommandLine, BadInputIsReportedNotIgnored) {
  struct Case {
    QStringList args;
    int exitCode;
    const char* message;
  };
  // Exit code 2 marks a command line that is refused, 1 a screenshot folder that does not exist.
  // Port 70000 is above the limit of 65535, and the last URL lacks the bracket that closes its
  // IPv6 address. 1e9 seconds would be 1e12 ms, far beyond a 32-bit timer's 2147483647.
  const Case cases[] = {
      {{QStringLiteral("--bogus")}, 2, "Unknown option"},
      {{QStringLiteral("ftp://1.2.3.4/")}, 2, "malformed URL"},
      {{QStringLiteral("http://1.2.3.4:70000/")}, 2, "malformed URL"},
      {{QStringLiteral("http://a/"), QStringLiteral("http://b/")}, 2, "one URL at most"},
      {{QStringLiteral("--quit-after"), QStringLiteral("soon")}, 2, "--quit-after"},
      {{QStringLiteral("--demo"), QStringLiteral("http://1.2.3.4/")}, 2, "--demo"},
      // More than a timer holds would wrap to a quit at once.
      {{QStringLiteral("--quit-after"), QStringLiteral("1e9")}, 2, "--quit-after"},
      {{QStringLiteral("--quit-after"), QStringLiteral("inf")}, 2, "--quit-after"},
      {{QStringLiteral("--data"), QString()}, 2, "--data needs a folder"},
      {{QStringLiteral("--screenshot"), QStringLiteral("/no/such/folder/x.png")},
       1,
       "no folder /no/such/folder"},
      {{QStringLiteral("http://[::1/")}, 2, "malformed URL"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = runKestrova(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
    // Searches for a part of the message only, so its wording can change around that part.
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
  }
  const ProgramRun help = runKestrova({QStringLiteral("--help")});
  // Help that was asked for is a success and goes to stdout; the mistakes above are looked for on
  // stderr.
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains(QStringLiteral("--screenshot")));

  // Help and mistakes need no display: the command line is read before the GUI starts.
  const QList<QPair<QString, QString>> noDisplay{
      {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
      {QStringLiteral("DISPLAY"), QString()},
      {QStringLiteral("WAYLAND_DISPLAY"), QString()}};
  // With xcb forced and DISPLAY gone, Qt aborts as soon as a GUI application object is made. That
  // would come back as -1 here, not 0.
  const ProgramRun headlessHelp = runKestrova({QStringLiteral("--help")}, noDisplay);
  EXPECT_EQ(headlessHelp.exitCode, 0) << headlessHelp.err.toStdString();
  EXPECT_TRUE(headlessHelp.out.contains(QStringLiteral("--verbose")));
  const ProgramRun headlessBad = runKestrova({QStringLiteral("--bogus")}, noDisplay);
  EXPECT_EQ(headlessBad.exitCode, 2) << headlessBad.err.toStdString();
}

TEST(CommandLine, QtsOwnOptionsReachQtAndNoDisplayIsOneLine) {
  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("data"));
  // No display and no platform chosen in the environment: only the command line picks one.
  const QList<QPair<QString, QString>> noDisplay{{QStringLiteral("QT_QPA_PLATFORM"), QString()},
                                                 {QStringLiteral("DISPLAY"), QString()},
                                                 {QStringLiteral("WAYLAND_DISPLAY"), QString()}};
  // Lets a run that does start end by itself after 0.2 s, with its data in the temporary folder.
  const QStringList quick{QStringLiteral("--data"), data, QStringLiteral("--quit-after"),
                          QStringLiteral("0.2")};
  struct Case {
    const char* what;
    QStringList args;
    int exitCode;
    const char* err;  // a text stderr holds, or nullptr
  };
  // The first three cases must start the client, so they name a platform that needs no display.
  // The others must stop with code 2 before a window exists.
  const Case cases[] = {
      {"-platform", {QStringLiteral("-platform"), QStringLiteral("offscreen")}, 0, nullptr},
      {"two dashes and an inline value", {QStringLiteral("--platform=offscreen")}, 0, nullptr},
      {"the X11 and widget options",
       {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-geometry"),
        QStringLiteral("1000x700+0+0"), QStringLiteral("-style"), QStringLiteral("Fusion"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("1000x700"), QStringLiteral("-display"),
        QStringLiteral(":99")},
       0,
       nullptr},
      {"no display", {}, 2, "kestrova: no display: set DISPLAY, or use -platform offscreen\n"},
      {"xcb without a display",
       {QStringLiteral("-platform"), QStringLiteral("xcb")},
       2,
       "no display"},
      {"a Qt option without its value",
       {QStringLiteral("-platform")},
       2,
       "-platform needs a value"},
      {"an unknown one-dash word", {QStringLiteral("-bogus")}, 2, "Unknown option 'bogus'"},
  };
  for (const auto& c : cases) {
    QStringList args = c.args;
    // Leaves `quick` out only for the refused cases that hold the exact word -platform. The list
    // compares whole entries, so "--platform=offscreen" does not match and gets it, as do the
    // empty list and -bogus. It goes in front, so the case's own options stay last.
    if (!c.args.contains(QStringLiteral("-platform")) || c.exitCode == 0) args = quick + args;
    const ProgramRun r = runKestrova(args, noDisplay);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err.toStdString();
    if (c.err != nullptr) {
      EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err)))
          << c.what << ": " << r.err.toStdString();
      // One newline means one line: Qt's own text about platform plugins must not appear beside
      // the program's message.
      EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.what << ": " << r.err.toStdString();
    }
  }
  // Help names the program and offers --help-all, which adds Qt's options; neither needs a
  // display nor starts the client.
  const ProgramRun help = runKestrova({QStringLiteral("--help")}, noDisplay);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: kestrova [options] [URL]\n")))
      << help.out.toStdString();
  EXPECT_TRUE(help.out.contains(QStringLiteral("--help-all")));
  EXPECT_FALSE(help.out.contains(QStringLiteral("-qwindowgeometry")));
  const ProgramRun all = runKestrova({QStringLiteral("--help-all")}, noDisplay);
  EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
  for (const char* option :
       {"--demo", "-platform", "-display", "-geometry", "-style", "-qwindowgeometry"}) {
    EXPECT_TRUE(all.out.contains(QLatin1String(option))) << option;
  }
  // A client that starts writes its data folder to stderr, as the first demo test checks, so the
  // missing line is the proof.
  EXPECT_FALSE(all.err.contains(QStringLiteral("data folder"))) << "the client did not start";
}

// Differs from the missing folder in BadInputIsReportedNotIgnored: here the parent folder exists,
// so the run goes ahead and the failure shows in the exit code 1 at its end.
TEST(CommandLine, AScreenshotThatCannotBeWrittenFailsTheRunWithTheReason) {
  QTemporaryDir dir;
  // The name of an existing folder: the folder exists, the file cannot be made.
  const ProgramRun r = runKestrova({QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
                                    QStringLiteral("--screenshot"), dir.path(),
                                    QStringLiteral("--quit-after"), QStringLiteral("0.3")});
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("cannot write the screenshot"))) << r.err.toStdString();
}

TEST(CommandLine, ShotsAreASecondApart) {
  QTemporaryDir dir;
  QStringList args{QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
                   QStringLiteral("--verbose"), QStringLiteral("--quit-after"),
                   QStringLiteral("3.2")};
  // Gives the option three times, for s0.png, s1.png and s2.png. The run of 3.2 s has room for
  // three shots a second apart.
  for (int k = 0; k < 3; ++k) {
    args << QStringLiteral("--screenshot") << dir.filePath(QStringLiteral("s%1.png").arg(k));
  }
  const ProgramRun r = runKestrova(args);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  std::vector<int> at;
  // The path is matched as \S+, so it must hold no spaces; the group captures the time in
  // milliseconds.
  static const QRegularExpression line(QStringLiteral("screenshot \\S+ at (\\d+) ms"));
  for (auto it = line.globalMatch(r.err); it.hasNext();)
    at.push_back(it.next().captured(1).toInt());
  // Without this check a run that logged no shot, or one, would skip the loop below and pass.
  ASSERT_EQ(at.size(), 3u) << r.err.toStdString();
  for (std::size_t k = 1; k < at.size(); ++k) {
    // Allows 50 ms either way: shots at 1100 and 2130 ms are 1030 apart and pass, 1100 and 2160 do
    // not.
    EXPECT_NEAR(at[k] - at[k - 1], 1000, 50) << r.err.toStdString();
  }
}

TEST(CommandLine, AnUnusableDataFolderIsRefused) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a-file"));
  {
    // Opening for writing creates the file, and the end of this block closes it before the client
    // looks at the path.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  struct Case {
    const char* what;
    QString data;
    const char* reason;
  };
  // The second path asks for a folder inside a plain file. The system refuses that with "Not a
  // directory", and this reason has to reach the user.
  const Case cases[] = {
      {"a file where the folder should be", file, "cannot use the data folder"},
      {"below a file", file + QStringLiteral("/data"), "Not a directory"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = runKestrova(
        {QStringLiteral("--data"), c.data, QStringLiteral("--quit-after"), QStringLiteral("0.2")});
    EXPECT_EQ(r.exitCode, 2) << c.what;
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot use the data folder ") + c.data))
        << c.what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << c.what << ": " << r.err.toStdString();
  }
}

TEST(CommandLine, ADamagedStoreIsKeptAsideAndTheClientStartsAfresh) {
  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("data"));
  ASSERT_TRUE(QDir().mkpath(data));
  QByteArray garbage(4096, '\0');
  // A fixed pattern, so the copy can be compared later: byte 0 is 0 and byte 1 is 7919 >> 3 = 989,
  // cut to 221. It does not begin with SQLite's header text, so it is no valid database.
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) >> 3);
  // Two rounds in one folder. The second finds store.sqlite.damaged taken and must pick the name
  // with .1, leaving the first copy in place.
  for (const char* keptAs : {"store.sqlite.damaged", "store.sqlite.damaged.1"}) {
    {
      QFile store(data + QStringLiteral("/store.sqlite"));
      // Truncate matters in the second round, when the store from the first run may still be
      // there. The block closes the file, so the bytes are on disk before the client starts.
      ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
      store.write(garbage);
    }
    const ProgramRun r = runKestrova(
        {QStringLiteral("--data"), data, QStringLiteral("--quit-after"), QStringLiteral("0.3")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(keptAs))) << r.err.toStdString();
    QFile kept(data + QLatin1Char('/') + QLatin1String(keptAs));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << keptAs;
    // The damaged file must be kept byte for byte, since it may be all that is left of the user's
    // data.
    EXPECT_EQ(kept.readAll(), garbage);
  }
  // Each start said it in the work log too.
  QFile log(data + QStringLiteral("/drives/C/Kestrova/WorkLog/WorkLog.Log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray records = log.readAll();
  // \x0c is 12, the length of "store.sqlite", stored in front of the text. With it the search
  // skips "store.sqlite.damaged", whose length byte differs. The escape ends at the s, which is no
  // hex digit.
  EXPECT_EQ(records.count("\x0cstore.sqlite"), 2) << "the store's name in two records";
  EXPECT_TRUE(records.contains("damaged.1"));
}

TEST(CommandLine, AFullOrReadOnlyFileSystemIsRefused) {
  if (!canMountPrivately()) GTEST_SKIP() << "no private mounts on this machine";
  QTemporaryDir dir;
  const QString mnt = dir.filePath(QStringLiteral("mnt"));
  ASSERT_TRUE(QDir().mkpath(mnt));
  struct Case {
    const char* what;
    const char* mount;  // then the client runs with --data mnt/data
    const char* reason;
  };
  // In the first case the data folder is made before dd fills the disk, so only writing into it
  // can fail. dd ends with an error once there is no room; the `true` after it keeps the && chain
  // going to the client.
  const Case cases[] = {
      {"full",
       "mount -t tmpfs -o size=16k tmpfs \"$1\" && mkdir \"$1/data\" && "
       "{ dd if=/dev/zero of=\"$1/fill\" bs=4k 2>/dev/null; true; }",
       "No space left on device"},
      {"read-only", "mount -t tmpfs -o ro,size=64k tmpfs \"$1\"", "Read-only file system"},
      // A damaged store that cannot be moved aside is a folder that cannot be written.
      {"read-only with a damaged store",
       "mount -t tmpfs -o size=64k tmpfs \"$1\" && mkdir \"$1/data\" && "
       "head -c 4096 /dev/urandom >\"$1/data/store.sqlite\" && mount -o remount,ro \"$1\"",
       "Read-only file system"},
  };
  for (const auto& c : cases) {
    // $1 is the mount point and $2 the client. exec replaces the shell, so the exit code is the
    // client's own. If a mount step fails, the client does not run and the check for its message
    // fails.
    const QString script = QStringLiteral("%1 && exec \"$2\" --data \"$1/data\" --quit-after 0.2")
                               .arg(QLatin1String(c.mount));
    // Uses runProgram directly, since the program started is unshare. The "sh" after the script
    // becomes $0, which moves mnt to $1. The mount lives in the child's namespace and goes away
    // with it, so nothing has to be unmounted.
    const ProgramRun r =
        runProgram(QStringLiteral("unshare"),
                   {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                    QStringLiteral("sh"), mnt, QStringLiteral(KESTROVA_BINARY)});
    EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot use the data folder ")))
        << c.what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << c.what << ": " << r.err.toStdString();
  }
}

TEST(Simulator, BadOptionsAndAddressesAreRefused) {
  struct Case {
    QStringList args;
    int exitCode;
    const char* message;
  };
  // An account needs a colon with a name before it: "no-password" lacks the colon, ":no-user" the
  // name. The last address is well formed and fails only when the simulator tries to listen, hence
  // code 1. Web port 0 lets the system choose, so a busy web port cannot be the cause.
  const Case cases[] = {
      {{QStringLiteral("--bogus")}, 2, "Unknown option"},
      {{QStringLiteral("--channels"), QStringLiteral("50")}, 2, "--channels"},
      {{QStringLiteral("--listen"), QStringLiteral("not-an-address")}, 2, "--listen"},
      {{QStringLiteral("--account"), QStringLiteral("no-password")}, 2, "--account"},
      {{QStringLiteral("--account"), QStringLiteral(":no-user")}, 2, "--account"},
      // An address of no interface here: refused, not served on every interface instead.
      {{QStringLiteral("--listen"), QStringLiteral("192.0.2.1"), QStringLiteral("--web-port"),
        QStringLiteral("0")},
       1,
       "192.0.2.1"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = runProgram(QStringLiteral(KESTROVA_DVRSIM_BINARY), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode)
        << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
  }
}

// The length of the one reply message the recording file service gives a search as this user,
// or -1 without one: 4 bytes is a refusal, 8 and more a list.
int searchReplyLength(int port, const QByteArray& user, const QByteArray& password) {
  // The layout is a code at 0, the user at 4, the password at 24 and two doubles at 44 and 52,
  // which end at 60. The integers and doubles are little-endian.
  QByteArray request(60, '\0');
  qToLittleEndian<quint32>(0x00810001, request.data());
  // Replaces as many bytes as it inserts, so the request stays 60 long and the rest of the field
  // stays zero. User and password must each fit in 20 bytes or they run into the next field.
  request.replace(4, user.size(), user);
  request.replace(24, password.size(), password);
  qToLittleEndian<double>(0.0, request.data() + 44);
  qToLittleEndian<double>(100000.0, request.data() + 52);
  // The length in front counts the request only, not its own four bytes.
  QByteArray framed(4, '\0');
  qToLittleEndian<quint32>(60, framed.data());
  QTcpSocket s;
  s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!s.waitForConnected(5000)) return -1;
  s.write(framed + request);
  QByteArray got;
  while (got.size() < 4 && s.waitForReadyRead(5000)) got += s.readAll();
  // A closed connection or five seconds of silence ends the loop early, and that counts as no
  // reply.
  if (got.size() < 4) return -1;
  // The length the reply announces. Its body is not waited for, because the length alone tells a
  // refusal from a list.
  return static_cast<int>(qFromLittleEndian<quint32>(got.constData()));
}

TEST(Simulator, TheRecordingPlayerLogsInAsTheDemoAccountOrTheOnesGiven) {
  struct Case {
    QStringList args;
    QByteArray user;
    QByteArray password;
    bool listed;
  } cases[] = {
      {{}, "admin", "admin", true},
      {{}, "admin", "wrong", false},
      {{QStringLiteral("--account"), QStringLiteral("op:se:cret")}, "op", "se:cret", true},
      {{QStringLiteral("--account"), QStringLiteral("op:se:cret")}, "admin", "admin", false},
  };
  for (const auto& c : cases) {
    QProcess sim;
    sim.start(QStringLiteral(KESTROVA_DVRSIM_BINARY),
              QStringList{QStringLiteral("--web-port"), QStringLiteral("0")} + c.args);
    QByteArray out;
    const QRegularExpression filesPort(QStringLiteral("recording files on (\\d+)"));
    QRegularExpressionMatch m;
    // The start line can arrive in pieces, so the output is gathered and matched again after each
    // read. The loop also ends when the simulator exits or is silent for 10 s; the assertion then
    // shows what it did print.
    while (!(m = filesPort.match(QString::fromUtf8(out))).hasMatch() &&
           sim.waitForReadyRead(10000)) {
      out += sim.readAllStandardOutput();
    }
    ASSERT_TRUE(m.hasMatch()) << c.args.join(' ').toStdString() << ": " << out.toStdString();
    // The start line names the users, never a password.
    EXPECT_FALSE(out.contains("cret")) << out.toStdString();
    const int length = searchReplyLength(m.captured(1).toInt(), c.user, c.password);
    EXPECT_EQ(length >= 8, c.listed) << c.user.toStdString() << ": " << length;
    if (!c.listed) {
      // Without this, -1 for no reply would pass as a refusal, since it is below 8 as well.
      EXPECT_EQ(length, 4) << c.user.toStdString();
    }
    // The simulator serves until it is stopped, so each case ends its own before the next one
    // starts.
    sim.kill();
    sim.waitForFinished();
  }
}

TEST(CommandLine, WithoutUrlTheClientRunsWithAnEmptyDirectory) {
  QTemporaryDir dir;
  // Passes the temporary folder itself, so this also covers a data folder that exists already.
  const ProgramRun r = runKestrova({QStringLiteral("--data"), dir.path(),
                                    QStringLiteral("--quit-after"), QStringLiteral("0.5")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("directory:")));
}

}  // namespace
