/*
 * Runs the paced decoders with their pictures drawn in Qt widgets, inside a forked child. The
 * child decodes on threads, paints on its main thread and writes the finished result into a pipe;
 * the parent waits for it with a time limit and then reaps the child. A failed pipe, fork or wait
 * gives an all-zero result.
 */
#include "bench/common/bare_shown.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdlib>

#include "bench/common/proc_stats.h"

namespace bench {
namespace {

// One decoder's picture, drawn whole on each paint.
class BarePanel : public QWidget {
 public:
  BarePanel(ShownPicture& picture, QSize size, QWidget* parent)
      : QWidget(parent), picture_(picture) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    picture_.withNewest([&](const std::uint8_t* bits, int stride) {
      // The QImage wraps the decoder's buffer without copying it, so it must not outlive this
      // callback, which runs under the picture's lock.
      p.drawImage(0, 0, QImage(bits, width(), height(), stride, QImage::Format_RGB32));
    });
  }

 private:
  ShownPicture& picture_;
};

double showInWidgets(const std::vector<QSize>& outputs, std::vector<ShownPicture>& newest,
                     const std::atomic<std::size_t>& running) {
  const int n = static_cast<int>(newest.size());
  // A near-square grid: 5 pictures give 3 columns and, rounded up, 2 rows, in cells that fit the
  // largest output.
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  QSize cell;
  for (const QSize& s : outputs) cell = cell.expandedTo(s);
  QWidget window;
  std::vector<BarePanel*> panels;
  for (int i = 0; i < n; ++i) {
    auto* panel = new BarePanel(newest[static_cast<std::size_t>(i)],
                                outputs[static_cast<std::size_t>(i)], &window);
    panel->move(i % columns * cell.width(), i / columns * cell.height());
    panels.push_back(panel);
  }
  window.resize(columns * cell.width(), (n + columns - 1) / columns * cell.height());
  window.show();
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    for (int i = 0; i < n; ++i) {
      // Pictures that arrive within one tick lead to a single repaint, with the newest.
      if (newest[static_cast<std::size_t>(i)].takeNew())
        panels[static_cast<std::size_t>(i)]->update();
    }
    if (running.load() == 0) loop.quit();
  });
  const double c0 = threadCpuSeconds();
  tick.start(10);
  loop.exec();
  return threadCpuSeconds() - c0;
}

}  // namespace

BareResult runBareDecodersShown(const std::vector<ClipUnits>& clips,
                                const std::vector<QSize>& outputs,
                                std::chrono::milliseconds duration, bool skipDeblockingWhenSmall) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return {};
  }
  if (child == 0) {
    close(pipeFds[0]);
    // Has to be set before QApplication is built, which reads it; only the child's environment
    // changes.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "bare_shown";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const BareResult r = runBareDecoders(
        clips, outputs, duration, skipDeblockingWhenSmall,
        [&](std::vector<ShownPicture>& newest, const std::atomic<std::size_t>& running) {
          return showInWidgets(outputs, newest, running);
        });
    (void)!write(pipeFds[1], &r, sizeof r);
    // Skips the exit handlers and stdio buffers inherited from the parent.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early gives end of file at once instead
  // of a wait for the full limit.
  close(pipeFds[1]);
  BareResult r;
  pollfd wait{pipeFds[0], POLLIN, 0};
  const int limitMs = static_cast<int>(duration.count()) + 30000;
  // The struct crosses as raw bytes, so BareResult must stay free of pointers and containers.
  if (poll(&wait, 1, limitMs) != 1 || read(pipeFds[0], &r, sizeof r) != sizeof r) {
    // Without the kill, waitpid() below could block on a child that hangs.
    kill(child, SIGKILL);
    r = {};
  }
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return r;
}

}  // namespace bench
