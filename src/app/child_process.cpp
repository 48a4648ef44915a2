/*
 * Runs one helper process and turns its start-up into a single blocking call. start() launches the
 * program, then reads its standard output until the caller's test accepts a line, the child ends
 * or the time runs out. Its failures go through failed(), which stores the reason and calls
 * stop().
 */
#include "app/child_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QElapsedTimer>

namespace app {

namespace {

// How long a child has to end by itself after SIGTERM before it is killed.
constexpr int kEndGraceMs = 2000;

}  // namespace

ChildProcess::~ChildProcess() {
  stop();
}

// Reads standard error before stop(), and only when it was not forwarded. Output "a\nb\n" turns
// why into "why (b)". The empty string it returns is start()'s failure result.
QString ChildProcess::failed(const QString& why) {
  QString last;
  if (process_.processChannelMode() != QProcess::ForwardedErrorChannel) {
    const QStringList lines = QString::fromUtf8(process_.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty()) last = lines.back().trimmed();
  }
  error_ = last.isEmpty() ? why : why + QStringLiteral(" (") + last + QLatin1Char(')');
  stop();
  return {};
}

QString ChildProcess::start(const QString& program, const QStringList& arguments,
                            bool forwardErrors, const ReadyLine& ready, int timeoutMs) {
  error_.clear();
  started_ = false;
  process_.setProgram(program);
  process_.setArguments(arguments);
  process_.setProcessChannelMode(forwardErrors ? QProcess::ForwardedErrorChannel
                                               : QProcess::SeparateChannels);
  // Taken before the fork, since getpid() in the child would give the child's own number.
  const pid_t parent = ::getpid();
  process_.setChildProcessModifier([parent] {
    // Between fork and exec: only async-signal-safe calls. A parent gone before the signal
    // was armed would never send it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
  });
  process_.start(QIODevice::ReadWrite);
  if (!process_.waitForStarted(timeoutMs)) {
    return failed(QStringLiteral("%1 did not start: %2").arg(program, process_.errorString()));
  }
  started_ = true;
  QElapsedTimer clock;
  clock.start();
  while (true) {
    // Lines already buffered are tested before the state, so a child that printed its ready line
    // and then ended still succeeds.
    while (process_.canReadLine()) {
      const QString line = QString::fromUtf8(process_.readLine()).trimmed();
      if (ready(line)) return line;
    }
    if (process_.state() == QProcess::NotRunning) {
      return failed(QStringLiteral("%1 ended with code %2").arg(program).arg(process_.exitCode()));
    }
    // With 20000 ms allowed and 19500 gone, the wait below lasts at most 500 ms. The clock starts
    // only after waitForStarted(), which has its own timeoutMs.
    const qint64 left = timeoutMs - clock.elapsed();
    if (left <= 0) {
      return failed(
          QStringLiteral("%1 was not ready after %2 s").arg(program).arg(timeoutMs / 1000));
    }
    process_.waitForReadyRead(static_cast<int>(left));
  }
}

void ChildProcess::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(kEndGraceMs)) {
    process_.kill();
    process_.waitForFinished(kEndGraceMs);
  }
}

}  // namespace app
