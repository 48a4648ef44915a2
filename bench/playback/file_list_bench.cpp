// file_list_bench [entries] [rounds] [--check]
//   The remote player's file list over a full search: `entries` (default 100,000, the most a
//   search holds) recordings of 16 channels, Manual and Alarm, served by the simulator in a
//   child process. The player connects, every channel and both types are ticked, and the whole
//   list arrives; then each round unticks one type and ticks it again (two filter changes, one
//   rebuild each). Measured: the longest the UI thread stood still in one pass of the event
//   loop while the list arrived and while the filter changed (the rebuild and the paint that
//   follows it), and the client's peak resident memory (the simulator is not in it).
//   Targets: at most 50 ms a pass, at most 200 MB. --check exits 1 when a target fails.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/common/proc_stats.h"
#include "bench/common/verdict.h"
#include "playback/replay_form.h"
#include "sim/dvr_sim.h"

namespace {

constexpr int kChannels = 16;
constexpr double kStallTargetMs = 50;
constexpr double kPeakTargetMb = 200;

// The simulator in a process of its own, so the client's memory is the client's. Returns the
// child and writes the file service's port into `port`; the child ends with its parent.
pid_t startServer(int entries, int& port) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    close(fds[1]);
    if (pid < 0 || read(fds[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) port = 0;
    close(fds[0]);
    return pid;
  }
  close(fds[0]);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  int argc = 1;
  char name[] = "file_list_server";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  sim::SimConfig config;
  config.accounts.push_back({QStringLiteral("admin"), QStringLiteral("admin")});
  std::vector<sim::SimRecording> recs;
  recs.reserve(static_cast<std::size_t>(entries));
  const QDateTime day(QDate::currentDate(), QTime(0, 0));
  for (int i = 0; i < entries; ++i) {
    sim::SimRecording r;
    r.channel = 1 + i % kChannels;
    r.start = day.addSecs(i / kChannels * 5 % 86000);
    r.durationSeconds = 60;
    r.type = i % 3 == 2 ? QStringLiteral("Alarm") : QStringLiteral("Manual");
    r.name = "D:\\DVRDat\\" + std::to_string(i) + ".MPG";
    r.file = "/nonexistent/listed-only.MPG";  // listed, never fetched
    recs.push_back(std::move(r));
  }
  config.files.recordings = std::move(recs);
  sim::DvrSim dvr(config);
  int p = dvr.start() ? sim::portOf(dvr.ports(), sim::Port::TCPRemotePlayServerPortBase) : 0;
  if (write(fds[1], &p, sizeof p) != static_cast<ssize_t>(sizeof p)) _exit(1);
  close(fds[1]);
  if (p == 0) _exit(1);
  app.exec();
  _exit(0);
}

// Runs the event loop until `done` holds (or `limitMs` passed) and returns the longest single
// pass of it in milliseconds: how long the window could not answer the operator.
double longestPass(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer total;
  total.start();
  double longest = 0;
  while (!done() && total.elapsed() < limitMs) {
    QElapsedTimer pass;
    pass.start();
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, static_cast<double>(pass.nsecsElapsed()) / 1e6);
  }
  return longest;
}

// The passes after a change until the list was rebuilt and painted (a quiet spell follows).
double settle(const playback::TReplayForm& form, int rebuildsBefore) {
  QElapsedTimer quiet;
  return longestPass(
      [&] {
        if (form.rebuilds() == rebuildsBefore) return false;
        if (!quiet.isValid()) quiet.start();
        return quiet.elapsed() >= 200;
      },
      30000);
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = bench::takeCheckFlag(argc, argv);
  const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  int port = 0;
  const pid_t server = startServer(entries, port);
  if (server < 0 || port == 0) {
    std::fprintf(stderr, "file_list_bench: the simulator did not start\n");
    return 1;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto form = std::make_unique<playback::TReplayForm>(nullptr);
  form->showMessage = [](const QString&, const QString& text, bool) {
    std::fprintf(stderr, "file_list_bench: the player said %s\n", text.toUtf8().constData());
  };
  form->show();
  const auto child = [&](const char* name) {
    return form->findChild<QWidget*>(QString::fromLatin1(name));
  };
  static_cast<QComboBox*>(child("ComboBox_Remote_IP"))->setEditText(QStringLiteral("127.0.0.1"));
  static_cast<QSpinBox*>(child("SpinEdit_Remote_Port"))->setValue(port);
  static_cast<QLineEdit*>(child("Edit_UserName"))->setText(QStringLiteral("admin"));
  static_cast<QLineEdit*>(child("Edit_Password"))->setText(QStringLiteral("admin"));
  auto* channels = static_cast<QListWidget*>(child("CheckListBox_Channel"));
  auto* types = static_cast<QListWidget*>(child("CheckListBox_FileType"));
  auto* files = static_cast<QAbstractItemView*>(child("ListView_ReplayFile"));
  const auto rows = [&] { return files->model()->rowCount(); };

  QElapsedTimer arrival;
  arrival.start();
  form->Button_ConnectClick();
  longestPass([&] { return channels->count() == kChannels; }, 30000);
  static_cast<QPushButton*>(child("Button_SelectAllChannel"))->click();
  static_cast<QPushButton*>(child("Button_SelectAllType"))->click();
  const double arrivalStall = longestPass([&] { return rows() == entries; }, 120000);
  const double arrivalS = static_cast<double>(arrival.elapsed()) / 1000;
  if (rows() != entries) {
    std::fprintf(stderr, "file_list_bench: %d of %d rows listed\n", rows(), entries);
    return 1;
  }
  const int arrivalRebuilds = form->rebuilds();

  std::vector<double> stalls;
  for (int round = 0; round < rounds; ++round) {
    for (const Qt::CheckState state : {Qt::Unchecked, Qt::Checked}) {
      const int before = form->rebuilds();
      types->item(1)->setCheckState(state);
      stalls.push_back(settle(*form, before));
    }
  }
  const auto spread = bench::spreadOf(stalls);
  const double peakMb = static_cast<double>(bench::statusKb(getpid(), "VmHWM:")) / 1024;
  form.reset();
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);

  bench::Verdicts verdict;
  std::printf("| measure | measured | target | |\n|---|---|---|---|\n");
  std::printf(
      "| longest UI pass while %d entries arrive (%.1f s, %d rebuilds) | %.1f ms | "
      "at most %.0f ms | %s |\n",
      entries, arrivalS, arrivalRebuilds, arrivalStall, kStallTargetMs,
      verdict(arrivalStall <= kStallTargetMs));
  std::printf(
      "| longest UI pass of one filter change, all ticked (median, min-max of %zu) | "
      "%.1f ms (%.1f-%.1f) | at most %.0f ms | %s |\n",
      stalls.size(), spread.median, spread.low, spread.high, kStallTargetMs,
      verdict(spread.median <= kStallTargetMs));
  std::printf("| client's peak resident memory | %.0f MB | at most %.0f MB | %s |\n", peakMb,
              kPeakTargetMb, verdict(peakMb <= kPeakTargetMb));
  return verdict.exitStatus(check);
}
