// kestrova: the operator's program. Its window holds the control form at (0, 0); the form finds
// its server from the URL it is given, as it did from the page that hosted it.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/demo_server.h"
#include "app/main_window.h"
#include "app/playback_demo.h"
#include "app/qt_options.h"
#include "app/runtime_dir.h"
#include "emap/demo_site_plan.h"
#include "emap/map_folder.h"
#include "host/announced_cameras.h"
#include "host/fresh_start.h"
#include "host/host_bootstrap.h"
#include "host/host_page_url.h"
#include "host/kestrova_form.h"
#include "platform/allocator.h"
#include "platform/data_root.h"
#include "platform/diagnostics.h"
#include "playback/replay_form.h"

namespace {

struct Options {
  QString url;
  QString dataDir;
  bool demo = false;
  bool openAll = false;
  bool playback = false;
  bool verbose = false;
  bool recordAll = false;
  bool fresh = false;
  QStringList screenshots;
  QString shotWindow;
  double quitAfterSeconds = -1;
  double outageAfterSeconds = -1;
  QString demoUser;
  QString demoPassword;
  QStringList demoFormats;
};

// Parses our part of the command line; on a bad one prints why and returns the exit code to
// use. Runs before the GUI application exists, so --help and mistakes need no display.
std::optional<int> parseOptions(const app::SplitArguments& split, Options& out) {
  if (!split.missingValue.isEmpty()) {
    std::fprintf(stderr, "kestrova: %s needs a value\n", qPrintable(split.missingValue));
    return 2;
  }
  const QStringList& arguments = split.ours;
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Network video client for DVR servers.\n"
      "URL is the DVR's web page (http://host[:port]/ or a bare host[:port]); without it the\n"
      "client starts with an empty directory. --demo starts the bundled simulated DVR."));
  // "-bogus" is one unknown option, not five letters; Qt's one-dash words are taken out before.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("the DVR's web page"),
                               QStringLiteral("[URL]"));
  const QCommandLineOption data(QStringLiteral("data"),
                                QStringLiteral("Keep settings and files below DIR."),
                                QStringLiteral("DIR"));
  const QCommandLineOption demo(QStringLiteral("demo"),
                                QStringLiteral("Start the simulated DVR and connect to it."));
  const QCommandLineOption openAll(
      QStringLiteral("open-all"), QStringLiteral("Open every channel once the directory arrives."));
  const QCommandLineOption playback(
      QStringLiteral("playback"),
      QStringLiteral("With --demo: open the recording player and play 16 recordings."));
  const QCommandLineOption recordAll(
      QStringLiteral("record-all"),
      QStringLiteral("Record every channel the client opens, to local files."));
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Write a PNG of the window before quitting; given "
                     "again, earlier shots 1 s apart."),
      QStringLiteral("FILE"));
  const QCommandLineOption shotWindow(
      QStringLiteral("shot-window"),
      QStringLiteral("Screenshots show the window of this object name (e.g. TElectronMapForm, "
                     "TRegionZoomForm) while it is shown, else the main window."),
      QStringLiteral("NAME"));
  const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                     QStringLiteral("Quit after SECONDS."),
                                     QStringLiteral("SECONDS"));
  const QCommandLineOption outage(
      QStringLiteral("demo-outage"),
      QStringLiteral("With --demo: the simulated DVR goes away after SECONDS and comes back "
                     "8 s later, to watch the streams come back."),
      QStringLiteral("SECONDS"));
  const QCommandLineOption demoAccount(
      QStringLiteral("demo-account"),
      QStringLiteral("With --demo: the account the simulated DVR's recording file service "
                     "knows, which the demo's player logs in with."),
      QStringLiteral("USER:PASSWORD"), QStringLiteral("admin:admin"));
  const QCommandLineOption fresh(
      QStringLiteral("fresh"),
      QStringLiteral("Start from the built-in defaults, forgetting the settings saved in the "
                     "windows (servers added, alarm reactions, capture settings, colours)."));
  const QCommandLineOption demoFormat(
      QStringLiteral("demo-format"),
      QStringLiteral("With --demo: what the simulated DVR's channels send, as kestrova-dvrsim's "
                     "--format (e.g. 3:h265:1080p). Repeatable."),
      QStringLiteral("SPEC"));
  const QCommandLineOption verbose(
      QStringLiteral("verbose"),
      QStringLiteral("Tell more on stderr (each announced channel, each screenshot)."));
  parser.addOptions({data, demo, openAll, recordAll, playback, screenshot, shotWindow, quitAfter,
                     outage, demoAccount, demoFormat, fresh, verbose});
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "kestrova: %s\n", qPrintable(parser.errorText()));
    return 2;
  }
  const bool helpAll = parser.isSet(QStringLiteral("help-all"));
  if (parser.isSet(QStringLiteral("help")) || helpAll) {
    // Without an application object the parser cannot know the program's name.
    QString help =
        parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("kestrova"));
    if (helpAll) help += app::qtOptionsHelp();
    std::printf("%s", qPrintable(help));
    return 0;
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) {
    std::fprintf(stderr, "kestrova: one URL at most, got %lld\n",
                 static_cast<long long>(positional.size()));
    return 2;
  }
  out.demo = parser.isSet(demo);
  if (!positional.isEmpty()) {
    out.url = positional.front();
    QString why;
    if (!IsUsableStartUrl(out.url, &why)) {
      std::fprintf(stderr, "kestrova: malformed URL \"%s\": %s\n", qPrintable(out.url),
                   qPrintable(why));
      return 2;
    }
    if (out.demo) {
      std::fprintf(stderr, "kestrova: --demo brings its own server; give no URL with it\n");
      return 2;
    }
  }
  out.dataDir = parser.value(data);
  if (parser.isSet(data) && out.dataDir.trimmed().isEmpty()) {
    std::fprintf(stderr, "kestrova: --data needs a folder\n");
    return 2;
  }
  out.openAll = parser.isSet(openAll);
  out.playback = parser.isSet(playback);
  out.verbose = parser.isSet(verbose);
  out.recordAll = parser.isSet(recordAll);
  out.fresh = parser.isSet(fresh);
  out.screenshots = parser.values(screenshot);
  out.shotWindow = parser.value(shotWindow);
  for (const QString& file : out.screenshots) {
    const QFileInfo folder(QFileInfo(file).absolutePath());
    if (file.isEmpty() || !folder.isDir()) {
      std::fprintf(stderr, "kestrova: cannot write the screenshot \"%s\": no folder %s\n",
                   qPrintable(file), qPrintable(folder.filePath()));
      return 1;
    }
  }
  if (parser.isSet(quitAfter)) {
    bool ok = false;
    out.quitAfterSeconds = parser.value(quitAfter).toDouble(&ok);
    // A timer holds at most INT_MAX milliseconds; more would wrap to a quit at once.
    if (!ok || !std::isfinite(out.quitAfterSeconds) || out.quitAfterSeconds < 0 ||
        out.quitAfterSeconds * 1000 > INT_MAX) {
      std::fprintf(stderr, "kestrova: --quit-after takes a number of seconds up to %d\n",
                   INT_MAX / 1000);
      return 2;
    }
  }
  if (parser.isSet(outage)) {
    bool ok = false;
    out.outageAfterSeconds = parser.value(outage).toDouble(&ok);
    if (!ok || out.outageAfterSeconds < 0 || !out.demo) {
      std::fprintf(stderr, "kestrova: --demo-outage takes a number of seconds, with --demo\n");
      return 2;
    }
  }
  {
    const QString account = parser.value(demoAccount);
    const qsizetype colon = account.indexOf(QLatin1Char(':'));
    if (colon <= 0 || (parser.isSet(demoAccount) && !out.demo)) {
      std::fprintf(stderr, "kestrova: --demo-account takes USER:PASSWORD, with --demo\n");
      return 2;
    }
    out.demoUser = account.left(colon);
    out.demoPassword = account.mid(colon + 1);
  }
  // The simulator checks the values themselves and says what is wrong with one.
  out.demoFormats = parser.values(demoFormat);
  if (!out.demoFormats.isEmpty() && !out.demo) {
    std::fprintf(stderr, "kestrova: --demo-format goes with --demo\n");
    return 2;
  }
  if (!out.screenshots.isEmpty() && out.quitAfterSeconds < 0) out.quitAfterSeconds = 5;
  return std::nullopt;
}

// The player, when it is open, is what the operator looks at; or the window asked for.
QPixmap shotOf(const TMainWindow& window, const QString& windowName) {
  if (!windowName.isEmpty()) {
    // topLevelWidgets() lists hidden windows too, hence the visibility test. When several visible
    // windows share the name, the first in Qt's list is taken.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == windowName && w->isVisible()) return w->grab();
    }
    std::fprintf(stderr, "kestrova: no window %s is shown; the screenshot shows the main window\n",
                 qPrintable(windowName));
  }
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr ? modal->grab() : window.grabForm();
}

// Writes one shot; the reason on failure.
std::optional<QString> saveShot(const QPixmap& shot, const QString& file) {
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return out.errorString();
  // The format is named because a device carries no file suffix to choose by; a file called
  // "shot.jpg" thus still holds a PNG.
  if (!shot.save(&out, "PNG")) return QStringLiteral("the PNG could not be written");
  // Buffered bytes may fail to reach the disk only here or at close(), for example when it is
  // full, so both are checked before the shot counts as written.
  if (!out.flush()) return out.errorString();
  out.close();
  if (out.error() != QFileDevice::NoError) return out.errorString();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  platform::boundAllocatorArenas();
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const app::SplitArguments split = app::splitQtArguments(arguments);
  Options options;
  if (const auto exitCode = parseOptions(split, options)) return *exitCode;
  if (const auto why = app::displayProblem(split.qt)) {
    std::fprintf(stderr, "kestrova: %s\n", qPrintable(*why));
    return 2;
  }
  platform::setVerbose(options.verbose);

  if (!options.dataDir.isEmpty()) {
    platform::setDataRoot(QDir(options.dataDir).absolutePath().toStdString());
  }
  const QString dataFolder = QString::fromStdString(platform::dataRoot().string());
  const auto unusable = [&](const QString& why) {
    std::fprintf(stderr, "kestrova: cannot use the data folder %s: %s\n", qPrintable(dataFolder),
                 qPrintable(why));
    return 2;
  };
  if (const auto problem = platform::dataRootProblem()) {
    return unusable(QString::fromStdString(*problem));
  }
  std::fprintf(stderr, "kestrova: data folder %s\n", qPrintable(dataFolder));

  // Qt warns at every start when the session has no runtime folder; one of our own, removed
  // at exit, keeps the log to what matters.
  const app::PrivateRuntimeDir runtimeDir;
  // Qt gets its own options only, in the form it reads ("-style Fusion" for "--style=Fusion").
  std::vector<QByteArray> qtArgs;
  for (const QString& a : split.qt) qtArgs.push_back(a.toLocal8Bit());
  std::vector<char*> qtArgv;
  for (QByteArray& a : qtArgs) qtArgv.push_back(a.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(qtArgs.size());
  QApplication app(qtArgc, qtArgv.data());
  QApplication::setApplicationName(QStringLiteral("Kestrova"));
  QApplication::setApplicationDisplayName(QStringLiteral("Kestrova"));

  // The demo's simulated DVR runs as a program of its own beside the client, ended with it.
  app::ChildProcess dvr;
  app::ChildProcess camera;
  std::optional<app::SimStartLine> demoServer;
  std::vector<TAnnouncedCamera> demoCameras;
  if (options.demo) {
    app::DemoServerSettings settings;
    // With a camera the wall stays 4 x 4: fifteen of the simulator's channels and the camera.
    QString noCamera;
    if (const auto url = app::startDemoCamera(camera, &noCamera)) {
      demoCameras.push_back({"网络摄像机", url->toStdString()});
      settings.channels = 15;
      std::fprintf(stderr, "kestrova: demo camera at %s\n", qPrintable(*url));
    } else {
      std::fprintf(stderr, "kestrova: the demo has no camera: %s\n", qPrintable(noCamera));
    }
    settings.formats = options.demoFormats;
    settings.user = options.demoUser;
    settings.password = options.demoPassword;
    settings.outageAfterSeconds = options.outageAfterSeconds;
    QString why;
    demoServer = app::startDemoServer(settings, dvr, &why);
    if (!demoServer) {
      std::fprintf(stderr, "kestrova: %s\n", qPrintable(why));
      // The simulator refuses a bad --demo-format as a bad command line.
      return dvr.exitCode() == 2 ? 2 : 1;
    }
    options.url = demoServer->webUrl;
    // The site plan of the announced server's first channel, with that channel's camera on it:
    // the motion alarm pops it up.
    if (!emap::ensureDemoSitePlan(
            emap::mapFolderOf("C:\\Kestrova\\"),
            {demoServer->firstChannel.toStdString(), demoServer->address.toStdString(), 0})) {
      std::fprintf(stderr, "kestrova: the demo's site plan could not be written\n");
    }
    std::fprintf(stderr, "kestrova: demo server at %s, recording file service at %s:%d\n",
                 qPrintable(options.url), qPrintable(demoServer->address), demoServer->filesPort);
    // The announcement names no account; the player offers the one the simulator knows.
    playback::TReplayForm::setDefaultAccount(options.demoUser, options.demoPassword);
  }

  SetFreshStart(options.fresh);
  auto window = std::make_unique<TMainWindow>(options.url, options.openAll);
  if (!window->form()->storeWiped()) {
    window.reset();
    return unusable(QStringLiteral("the settings left by an earlier run could not be cleared"));
  }
  window->form()->setRecordEveryOpen(options.recordAll);
  if (THostBootstrap* bootstrap = window->form()->bootstrap()) {
    bootstrap->SetAnnouncedCameras(demoCameras);
  }
  window->show();
  if (options.playback && demoServer) {
    schedulePlaybackDemo(*window, {demoServer->filesPort, options.demoUser, options.demoPassword},
                         2000);
  }

  int exitCode = 0;
  if (options.quitAfterSeconds >= 0) {
    const int quitMs = static_cast<int>(options.quitAfterSeconds * 1000);
    // The last shot is taken just before quitting, each earlier one a second before the next.
    // Precise timers from one clock keep the shots a second apart.
    static QElapsedTimer clock;
    clock.start();
    const auto shots = options.screenshots.size();
    for (qsizetype k = 0; k < shots; ++k) {
      const int atMs = std::max(0, quitMs - static_cast<int>((shots - 1 - k) * 1000));
      const QString file = options.screenshots[k];
      QTimer::singleShot(
          atMs, Qt::PreciseTimer, window.get(), [&window, &exitCode, &options, file] {
            const qint64 takenMs = clock.elapsed();
            if (const auto why = saveShot(shotOf(*window, options.shotWindow), file)) {
              std::fprintf(stderr, "kestrova: cannot write the screenshot %s: %s\n",
                           qPrintable(file), qPrintable(*why));
              exitCode = 1;
            } else if (platform::verbose()) {
              std::fprintf(stderr, "kestrova: screenshot %s at %lld ms\n", qPrintable(file),
                           static_cast<long long>(takenMs));
            }
          });
    }
    QTimer::singleShot(quitMs, Qt::PreciseTimer, window.get(), [&window, &options] {
      if (options.recordAll) {
        window->form()->stopRecordingsThen([] { QApplication::quit(); });
      } else {
        QApplication::quit();
      }
    });
  }
  const int code = QApplication::exec();
  window.reset();  // the form's shut-down runs before the simulator goes away
  dvr.stop();
  camera.stop();
  return code != 0 ? code : exitCode;
}
