// kestrova: the operator's program. Its window holds the control form at (0, 0); the form finds
// its server from the URL it is given, as it did from the page that hosted it.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFontDatabase>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/main_window.h"
#include "host/host_page_url.h"
#include "host/kestrova_form.h"
#include "platform/data_root.h"
#include "sim/dvr_sim.h"

namespace {

struct Options {
  QString url;
  QString dataDir;
  bool demo = false;
  bool openAll = false;
  bool recordAll = false;
  QStringList screenshots;
  double quitAfterSeconds = -1;
  double outageAfterSeconds = -1;
};

// Parses the command line; on a bad one prints why and returns the exit code to use.
std::optional<int> parseOptions(const QApplication& app, Options& out) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Network video client for DVR servers.\n"
      "URL is the DVR's web page (http://host[:port]/ or a bare host[:port]); without it the\n"
      "client starts with an empty directory. --demo starts the bundled simulated DVR."));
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
  const QCommandLineOption recordAll(
      QStringLiteral("record-all"),
      QStringLiteral("Record every channel the client opens, to local files."));
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Write a PNG of the window before quitting; given "
                     "again, earlier shots 1 s apart."),
      QStringLiteral("FILE"));
  const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                     QStringLiteral("Quit after SECONDS."),
                                     QStringLiteral("SECONDS"));
  const QCommandLineOption outage(
      QStringLiteral("demo-outage"),
      QStringLiteral("With --demo: the simulated DVR goes away after SECONDS and comes back "
                     "8 s later, to watch the streams come back."),
      QStringLiteral("SECONDS"));
  parser.addOptions({data, demo, openAll, recordAll, screenshot, quitAfter, outage});
  if (!parser.parse(app.arguments())) {
    std::fprintf(stderr, "kestrova: %s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet(QStringLiteral("help"))) {
    std::printf("%s", qPrintable(parser.helpText()));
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
  out.openAll = parser.isSet(openAll);
  out.recordAll = parser.isSet(recordAll);
  out.screenshots = parser.values(screenshot);
  if (parser.isSet(quitAfter)) {
    bool ok = false;
    out.quitAfterSeconds = parser.value(quitAfter).toDouble(&ok);
    if (!ok || out.quitAfterSeconds < 0) {
      std::fprintf(stderr, "kestrova: --quit-after takes a number of seconds\n");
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
  if (!out.screenshots.isEmpty() && out.quitAfterSeconds < 0) out.quitAfterSeconds = 5;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrova"));
  QApplication::setApplicationDisplayName(QStringLiteral("Kestrova"));
  Options options;
  if (const auto exitCode = parseOptions(app, options)) return *exitCode;

  if (!options.dataDir.isEmpty()) {
    QDir().mkpath(options.dataDir);
    platform::setDataRoot(QDir(options.dataDir).absolutePath().toStdString());
  }

  std::unique_ptr<sim::DvrSim> dvr;
  if (options.demo) {
    sim::SimConfig config;
    // A newcomer sees an alarm arrive: a motion alarm on channel 1 after 20 s.
    config.scheduledAlarms.push_back({0, '>', 0, 20000});
    // A few seconds in, the simulated peer talks and says hello in the chat room.
    config.greetAfterMs = 2000;
    dvr = std::make_unique<sim::DvrSim>(config);
    if (!dvr->start()) {
      std::fprintf(stderr, "kestrova: the simulated DVR did not start: %s\n",
                   qPrintable(dvr->error()));
      return 1;
    }
    options.url = dvr->webUrl();
    std::fprintf(stderr, "kestrova: demo server at %s\n", qPrintable(options.url));
  }

  auto window = std::make_unique<TMainWindow>(options.url, options.openAll);
  window->form()->setRecordEveryOpen(options.recordAll);
  window->show();
  if (dvr && options.outageAfterSeconds >= 0) {
    sim::DvrSim* server = dvr.get();
    QTimer::singleShot(static_cast<int>(options.outageAfterSeconds * 1000), window.get(),
                       [server, w = window.get()] {
                         std::fprintf(stderr, "kestrova: demo server goes away for 8 s\n");
                         server->goAway();
                         QTimer::singleShot(8000, w, [server] { server->comeBack(); });
                       });
  }

  if (options.quitAfterSeconds >= 0) {
    const int quitMs = static_cast<int>(options.quitAfterSeconds * 1000);
    // The last shot is taken just before quitting, each earlier one a second before the next.
    const auto shots = options.screenshots.size();
    for (qsizetype k = 0; k < shots; ++k) {
      const int atMs = std::max(0, quitMs - static_cast<int>((shots - 1 - k) * 1000));
      const QString file = options.screenshots[k];
      QTimer::singleShot(atMs, window.get(), [&window, file] {
        if (!window->grabForm().save(file, "PNG")) {
          std::fprintf(stderr, "kestrova: cannot write %s\n", qPrintable(file));
        }
      });
    }
    QTimer::singleShot(quitMs, window.get(), [] { QApplication::quit(); });
  }
  const int code = QApplication::exec();
  window.reset();  // the form's shut-down runs before the simulator goes away
  dvr.reset();
  return code;
}
