/*
 * Builds the command lines of the two demo helpers and waits for each to report where it listens.
 * Both are started through ChildProcess::start() with a callback that parses each output line and
 * keeps the result in a local variable. The simulator yields a SimStartLine, the camera script a
 * port that becomes an RTSP URL. On failure the caller gets nullopt and a reason in *why, which
 * must not be null.
 */
#include "app/demo_server.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace app {

namespace {

// The simulator encodes its clips at first use: a minute for the default ones on these machines,
// more for many large H.265 channels.
constexpr int kServerReadyMs = 300'000;
// GStreamer's server listens in well under a second; a loaded machine may take longer.
constexpr int kCameraReadyMs = 20'000;
// The interpreter that has GStreamer's bindings (python3-gi), not a user's own Python first in
// PATH.
constexpr const char* kSystemPython = "/usr/bin/python3";

}  // namespace

QString demoServerProgram() {
  return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kDemoServerName);
}

std::optional<SimStartLine> parseSimStartLine(const QString& line) {
  static const QRegularExpression pattern(QStringLiteral(
      "^kestrova-dvrsim: .* channels from (\\S+), web host at (\\S+), .*recording files on "
      "(\\d+)"));
  const QRegularExpressionMatch m = pattern.match(line);
  if (!m.hasMatch()) return std::nullopt;
  SimStartLine s;
  s.firstChannel = m.captured(1);
  s.webUrl = m.captured(2);
  s.address = QUrl(s.webUrl).host();
  bool ok = false;
  // toInt() clears ok when the digits overflow an int; a number such as 70000 converts but fails
  // the range test below.
  s.filesPort = m.captured(3).toInt(&ok);
  if (s.address.isEmpty() || !ok || s.filesPort <= 0 || s.filesPort > 65535) return std::nullopt;
  return s;
}

QStringList demoServerArguments(const DemoServerSettings& settings) {
  QStringList a{QStringLiteral("--web-port"),    QStringLiteral("0"),
                QStringLiteral("--channels"),    QString::number(settings.channels),
                QStringLiteral("--alarm"),       QStringLiteral("1:motion"),
                QStringLiteral("--alarm-after"), QStringLiteral("20"),
                QStringLiteral("--greet"),       QStringLiteral("2")};
  if (!settings.user.isEmpty()) {
    a << QStringLiteral("--account") << settings.user + QLatin1Char(':') + settings.password;
  }
  for (const QString& f : settings.formats) a << QStringLiteral("--format") << f;
  // 0 is a valid delay and is passed on; the default of -1 leaves the option out.
  if (settings.outageAfterSeconds >= 0) {
    a << QStringLiteral("--outage") << QString::number(settings.outageAfterSeconds);
  }
  return a;
}

std::optional<SimStartLine> startDemoServer(const DemoServerSettings& settings, ChildProcess& child,
                                            QString* why, const QString& given) {
  const QString program = given.isEmpty() ? demoServerProgram() : given;
  if (!QFileInfo(program).isExecutable()) {
    *why =
        QStringLiteral("--demo needs the simulated DVR %1 beside this program, and there is none")
            .arg(program);
    return std::nullopt;
  }
  std::optional<SimStartLine> started;
  const QString line = child.start(
      program, demoServerArguments(settings), true,
      [&started](const QString& l) {
        // start() returns at the first accepted line, so started still holds that line's values
        // afterwards. Rejected lines set it back to nullopt.
        started = parseSimStartLine(l);
        return started.has_value();
      },
      kServerReadyMs);
  if (line.isEmpty()) {
    *why = QStringLiteral("the simulated DVR did not start: ") + child.error();
    return std::nullopt;
  }
  return started;
}

std::optional<QString> startDemoCamera(ChildProcess& child, QString* why, const QString& given) {
  const QString script =
      given.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/rtsp_camera.py")
                      : given;
  if (!QFileInfo::exists(script)) {
    *why = QStringLiteral("no %1").arg(script);
    return std::nullopt;
  }
  // The anchors make the whole trimmed line count: "ready 8554" matches, "ready 8554 ok" does not.
  static const QRegularExpression ready(QStringLiteral("^ready (\\d+)$"));
  int port = 0;
  // Standard error is not forwarded here, unlike the simulator's, so child.error() can quote the
  // script's last message in *why. Port 0 is only the request; the port in use comes from the
  // ready line.
  const QString line = child.start(
      QLatin1String(kSystemPython), {script, QStringLiteral("--port"), QStringLiteral("0")}, false,
      [&port](const QString& l) {
        const QRegularExpressionMatch m = ready.match(l);
        // Set anew for each line, so a rejected line leaves no usable port behind. Digits too
        // large for an int give 0 and are refused too.
        port = m.hasMatch() ? m.captured(1).toInt() : 0;
        return port > 0 && port <= 65535;
      },
      kCameraReadyMs);
  if (line.isEmpty()) {
    *why = QStringLiteral(
               "GStreamer's RTSP server did not start (python3-gi and "
               "gir1.2-gst-rtsp-server-1.0: scripts/install-deps): ") +
           child.error();
    return std::nullopt;
  }
  return QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(port);
}

}  // namespace app
