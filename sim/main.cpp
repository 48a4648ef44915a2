// kestrova-dvrsim: the simulated DVR as a program of its own, for trying the client without
// hardware: `kestrova-dvrsim --default-ports` then `kestrova http://127.0.0.1:8080/`; the
// recording player logs in as --account (admin:admin unless given).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "sim/alarm_sender.h"
#include "sim/dvr_sim.h"
#include "sim/format_option.h"

// Checks the options one after another, filling the SimConfig as it goes, and builds the DVR only
// when all of them have passed. Returns 0 after the help text, 2 for a bad option, 1 when the DVR
// cannot start, and otherwise what the event loop returns.
int main(int argc, char** argv) {
  // Has to exist before arguments() is read below, and its event loop later drives the timers.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kestrova-dvrsim"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Simulated DVR server for the Kestrova client"));
  parser.addHelpOption();
  QCommandLineOption webPort(QStringLiteral("web-port"),
                             QStringLiteral("Port of the web host (default 8080; 0 = free)."),
                             QStringLiteral("port"), QStringLiteral("8080"));
  QCommandLineOption channels(QStringLiteral("channels"),
                              QStringLiteral("Number of channels, 1 to 49 (default 16)."),
                              QStringLiteral("n"), QStringLiteral("16"));
  QCommandLineOption defaults(QStringLiteral("default-ports"),
                              QStringLiteral("Listen on a real DVR's ports (50000 and up)."));
  QCommandLineOption peerDefaults(
      QStringLiteral("peer-default-ports"),
      QStringLiteral("With --default-ports, take the chat and file ports 60000 and 60001 too "
                     "(the ones a client on this computer listens on)."));
  QCommandLineOption listen(QStringLiteral("listen"),
                            QStringLiteral("Address to listen on (default 127.0.0.1)."),
                            QStringLiteral("address"), QStringLiteral("127.0.0.1"));
  QCommandLineOption alarm(
      QStringLiteral("alarm"),
      QStringLiteral("Send an alarm report: channel from 1, kind loss, motion or sensor, area "
                     "or alarm input from 1 (default 1). Repeatable."),
      QStringLiteral("channel:kind[:area]"));
  QCommandLineOption alarmAfter(
      QStringLiteral("alarm-after"),
      QStringLiteral("Seconds after start at which the --alarm reports go (default 5)."),
      QStringLiteral("seconds"), QStringLiteral("5"));
  QCommandLineOption number(
      QStringLiteral("number"),
      QStringLiteral(
          "Draw this number (1 to 99) into every picture, to tell simulators apart (0: none)."),
      QStringLiteral("n"), QStringLiteral("0"));
  // Has no default value, so isSet tells whether talking was asked for at all.
  QCommandLineOption talk(QStringLiteral("talk"),
                          QStringLiteral("Talk to the client's voice port for this many seconds."),
                          QStringLiteral("seconds"));
  QCommandLineOption client(QStringLiteral("client"),
                            QStringLiteral("Address of the client to talk, chat and send alarms to "
                                           "(default 127.0.0.1)."),
                            QStringLiteral("address"), QStringLiteral("127.0.0.1"));
  // The recording player logs in with a user name; the demo's account is the default here too.
  QCommandLineOption account(
      QStringLiteral("account"),
      QStringLiteral("A user the recording file service and the video ports accept (default "
                     "admin:admin, as in the client's --demo). Repeatable; the first one given "
                     "replaces the default."),
      QStringLiteral("user:password"), QStringLiteral("admin:admin"));
  // Carries no default value either: without the option the list of values is empty, and
  // applyFormatOptions sets the default format by itself.
  QCommandLineOption format(
      QStringLiteral("format"),
      QStringLiteral("What channels send: [channels:]part[:part...], channels as 3, 5-8 or 1,3 "
                     "(default all), parts h264, h265, cif, d1, 720p, 1080p, 1440p, baseline, "
                     "main, alaw, mute (default cif:h264:baseline:alaw). Repeatable; later ones "
                     "refine earlier ones. Large clips are encoded once, at first use."),
      QStringLiteral("format"));
  QCommandLineOption greet(
      QStringLiteral("greet"),
      QStringLiteral("Seconds after start at which the peer talks to the client for 3 s and says "
                     "hello in its chat room (the client's demo)."),
      QStringLiteral("seconds"));
  QCommandLineOption outage(
      QStringLiteral("outage"),
      QStringLiteral("Seconds after start at which the server goes away (its ports refuse, open "
                     "streams are reset) for 8 s, to watch a client's streams come back."),
      QStringLiteral("seconds"));
  // A new option has to be added to this list as well, or parse rejects it as unknown.
  parser.addOptions({webPort, channels, defaults, peerDefaults, listen, talk, client, number, alarm,
                     alarmAfter, account, format, greet, outage});
  // parse, unlike process, neither prints nor exits by itself, so errors can end with status 2 and
  // the program's own prefix. In return, help has to be handled by hand below. An unknown option
  // given along with --help is reported as an error, because this check comes first.
  if (!parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "kestrova-dvrsim: %s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet(QStringLiteral("help"))) {
    std::printf("%s", qPrintable(parser.helpText()));
    return 0;
  }

  bool ok = false;
  const int n = parser.value(channels).toInt(&ok);
  // This overwrites the ok of the channel count, which does not need it: text that is no number
  // gives 0 there, and the range check refuses 0. For the port, 0 is a valid value, so only ok
  // tells "0" from "abc".
  const int port = parser.value(webPort).toInt(&ok);
  // An address that does not parse would be served on every interface instead.
  if (QHostAddress(parser.value(listen)).isNull()) {
    std::fprintf(stderr, "kestrova-dvrsim: --listen takes an IP address, not \"%s\"\n",
                 qPrintable(parser.value(listen)));
    return 2;
  }
  if (n < 1 || n > 49) {
    std::fprintf(stderr, "kestrova-dvrsim: --channels must be 1 to 49\n");
    return 2;
  }
  if (!ok || port < 0 || port > 65535) {
    std::fprintf(stderr, "kestrova-dvrsim: bad --web-port\n");
    return 2;
  }
  // As with the port, 0 is valid here, so ok has to be checked besides the range.
  const int serverNumber = parser.value(number).toInt(&ok);
  if (!ok || serverNumber < 0 || serverNumber > 99) {
    std::fprintf(stderr, "kestrova-dvrsim: --number must be 0 to 99\n");
    return 2;
  }
  sim::SimConfig config;
  config.serverNumber = serverNumber;
  // Sets the channel count for what follows; applyFormatOptions below reads it from these names.
  config.channelNames = sim::SimConfig::defaultChannelNames(n);
  config.webPort = port;
  config.useDefaultPorts = parser.isSet(defaults);
  config.peerDefaultPorts = parser.isSet(peerDefaults);
  config.listenAddress = parser.value(listen);
  config.address = config.listenAddress;
  // Checked even when no --alarm is given. The limit of one day is 86400000 ms, which fits the int
  // that afterMs is cast to.
  const double after = parser.value(alarmAfter).toDouble(&ok);
  if (!ok || after < 0 || after > 86400) {
    std::fprintf(stderr, "kestrova-dvrsim: bad --alarm-after\n");
    return 2;
  }
  // "3:motion:2" becomes channel 2 and area 1, both counted from 0, and "3:motion" gets area 0.
  // Every report gets the same delay.
  for (const QString& text : parser.values(alarm)) {
    const QStringList parts = text.split(QLatin1Char(':'));
    bool chOk = false;
    bool areaOk = true;
    sim::SimConfig::ScheduledAlarm a;
    // Text that is no number gives 0 and so channel -1, which the check below refuses along with
    // chOk.
    a.channel = parts.value(0).toInt(&chOk) - 1;
    a.kind = parts.size() >= 2 ? sim::AlarmSender::kindOf(parts[1]) : 0;
    a.area = parts.size() >= 3 ? parts[2].toInt(&areaOk) - 1 : 0;
    a.afterMs = static_cast<int>(after * 1000);
    // The area is compared after 1 was taken off, so 1 to 256 can be typed. A kind of 0 counts as
    // unknown.
    if (parts.size() < 2 || parts.size() > 3 || !chOk || a.channel < 0 || a.channel >= n ||
        a.kind == 0 || !areaOk || a.area < 0 || a.area > 255) {
      std::fprintf(stderr, "kestrova-dvrsim: bad --alarm %s (channel:kind[:area])\n",
                   qPrintable(text));
      return 2;
    }
    config.scheduledAlarms.push_back(a);
  }
  QStringList users;
  // Without --account this loop runs once, on the option's default value.
  for (const QString& text : parser.values(account)) {
    // Split at the first colon only, so a password may hold more of them: "demo:a:b" is user
    // "demo" with password "a:b".
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // -1 means there is no colon, 0 that the user name is empty.
    if (colon <= 0) {
      std::fprintf(stderr, "kestrova-dvrsim: --account takes user:password\n");
      return 2;
    }
    config.accounts.push_back({text.left(colon), text.mid(colon + 1)});
    // Names only, for the status line printed after the start; the passwords stay out of it.
    users << text.left(colon);
  }
  QString formatError;
  // Must come after channelNames is set, since a channel field such as "5-8" is checked against
  // their number.
  if (!sim::applyFormatOptions(parser.values(format), config, &formatError)) {
    std::fprintf(stderr, "kestrova-dvrsim: %s\n", qPrintable(formatError));
    return 2;
  }
  config.clientAddress = parser.value(client);
  // 0 stands for no talking, which is why a given value of 0 is refused below. When the option is
  // not set, ok still holds an earlier result, so the check asks isSet first.
  const double talkSeconds = parser.isSet(talk) ? parser.value(talk).toDouble(&ok) : 0;
  if (parser.isSet(talk) && (!ok || talkSeconds <= 0 || talkSeconds > 86400)) {
    std::fprintf(stderr, "kestrova-dvrsim: --talk takes a number of seconds\n");
    return 2;
  }
  // Seconds of an option that takes them, -1 when it is not given, nullopt when it is bad.
  const auto seconds = [&](const QCommandLineOption& o) -> std::optional<double> {
    if (!parser.isSet(o)) return -1.0;
    const double v = parser.value(o).toDouble(&ok);
    if (!ok || v < 0 || v > 86400) return std::nullopt;
    return v;
  };
  const auto greetAfter = seconds(greet);
  const auto outageAfter = seconds(outage);
  // When both are bad, greet is the one named.
  if (!greetAfter || !outageAfter) {
    std::fprintf(stderr, "kestrova-dvrsim: --%s takes a number of seconds\n",
                 greetAfter ? "outage" : "greet");
    return 2;
  }
  // "--greet 0" is stored as 1 ms, so a greeting that was asked for never ends up as 0. When the
  // option is absent the value is -1 and the config keeps its own setting.
  if (*greetAfter >= 0) config.greetAfterMs = std::max(1, static_cast<int>(*greetAfter * 1000));
  // Declared after app and so destroyed before it. The outage callbacks below refer to both, and
  // they run only inside app.exec(), while both exist.
  sim::DvrSim dvr(config);
  // Status 1 sets a failed start apart from the 2 of a bad option.
  if (!dvr.start()) {
    std::fprintf(stderr, "kestrova-dvrsim: %s\n", qPrintable(dvr.error()));
    return 1;
  }
  // One line that people read and the client's demo parses (web host and recording files).
  std::printf(
      "kestrova-dvrsim: %s, %d channels from %s, web host at %s, video ports from %d, name "
      "server on UDP %d, recording files on %d for %s, chat on %d, file transfer on %d\n",
      qPrintable(config.serverName), n, qPrintable(config.channelNames.front()),
      qPrintable(dvr.webUrl()), sim::portOf(dvr.ports(), sim::Port::TCPVideoServerPortBase),
      dvr.nameServerPort(), sim::portOf(dvr.ports(), sim::Port::TCPRemotePlayServerPortBase),
      qPrintable(users.join(QStringLiteral(", "))),
      sim::portOf(dvr.ports(), sim::Port::TCPChatRoomPort),
      sim::portOf(dvr.ports(), sim::Port::TCPSendFilePort));
  // Into a pipe, stdout is buffered in full, so without the flush a program waiting for this line
  // would not see it while the simulator runs.
  std::fflush(stdout);
  if (talkSeconds > 0) dvr.talk(talkSeconds);
  constexpr int kAwayMs = 8000;
  // -1 means no outage was asked for; 0 is valid and takes effect once the event loop runs.
  if (*outageAfter >= 0) {
    QTimer::singleShot(static_cast<int>(*outageAfter * 1000), &app, [&dvr, &app] {
      std::fprintf(stderr, "kestrova-dvrsim: the server goes away for %d s\n", kAwayMs / 1000);
      dvr.goAway();
      // Started only after goAway has returned, so the 8 s count from there: with "--outage 10"
      // the server is back about 18 s after the start. This happens once. If comeBack fails, the
      // error is printed and the program keeps running.
      QTimer::singleShot(kAwayMs, &app, [&dvr] {
        if (!dvr.comeBack()) {
          std::fprintf(stderr, "kestrova-dvrsim: the server could not come back: %s\n",
                       qPrintable(dvr.error()));
        }
      });
    });
  }
  return app.exec();
}
