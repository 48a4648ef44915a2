#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace app {

// A helper program the client starts beside itself (the demo's simulated DVR, its camera) and
// that ends with the client: when this object goes, and also when the client dies without
// running a destructor, because the kernel then sends the child SIGTERM (PR_SET_PDEATHSIG).
// UI thread only; it must stay the thread that started the child, since the kernel ties the
// signal to the thread that forked.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether a start-up line is the one the caller waits for.
  using ReadyLine = std::function<bool(const QString& line)>;

  // Starts program and waits up to timeoutMs for a line on its standard output that ready
  // accepts, which it returns. Empty on failure, with error() saying why. With forwardErrors the
  // child's standard error goes to ours as it comes; without, its last line is kept for error().
  QString start(const QString& program, const QStringList& arguments, bool forwardErrors,
                const ReadyLine& ready, int timeoutMs);
  // Asks the child to end (SIGTERM), waits a moment, then kills it.
  void stop();
  bool running() const { return process_.state() != QProcess::NotRunning; }
  qint64 processId() const { return process_.processId(); }
  // The code the child exited with once it has ended by itself, else -1.
  int exitCode() const {
    return started_ && process_.state() == QProcess::NotRunning &&
                   process_.exitStatus() == QProcess::NormalExit
               ? process_.exitCode()
               : -1;
  }
  QString error() const { return error_; }

 private:
  QString failed(const QString& why);

  QProcess process_;
  QString error_;
  bool started_ = false;
};

}  // namespace app
