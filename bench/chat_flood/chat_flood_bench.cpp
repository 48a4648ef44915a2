// chat_flood_bench [seconds per flood=30] [--check]
//   Four hosts (127.0.0.2 .. 127.0.0.5) flood the chat room, each keeping 8 connections busy
//   with 64 KiB messages sent back to back (a new one as soon as the last was answered or
//   turned away), from a child process so the memory measured is the window's alone. Two
//   floods: messages of 80-character lines, then messages that are one 64 KiB line. During
//   each, another host (127.0.0.9) sends an ordinary message once a second from a thread of
//   its own and times its "OK". Reported per flood: the window's peak resident memory (target
//   under 300 MB), the longest the event loop went without running a 20 ms timer (target under
//   1 s), the slowest "OK" of the ordinary messages (target under 3 s, none lost), and how many
//   flood messages were answered and turned away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/flood_watch.h"
#include "bench/common/proc_stats.h"
#include "platform/data_root.h"
#include "platform/gbk.h"
#include "remote/chat_text.h"
#include "remote/net_chat_form.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "sim/chat_peer.h"
#include "sim/received_log.h"

namespace {

bench::Verdicts verdict;

QByteArray floodMessage(bool oneLine) {
  QString text;
  const int size = TNetChatForm::kMaxMessageBytes - 64;
  if (oneLine) {
    text = QString(size, QLatin1Char('f'));
  } else {
    while (text.size() + 82 < size) text += QString(80, QLatin1Char('f')) + QStringLiteral("\r\n");
  }
  return sim::ChatPeer::messageText(QStringLiteral("flood"), text);
}

// The flooding hosts, run as `chat_flood_bench --flood PORT ONE_LINE SECONDS OUT_FD`: they
// write "answered turned-away" to OUT_FD at the end.
int runFlood(char** argv) {
  const auto port = static_cast<quint16>(std::atoi(argv[2]));
  const bool oneLine = std::atoi(argv[3]) != 0;
  const int seconds = std::atoi(argv[4]);
  const int out = std::atoi(argv[5]);
  int argc = 1;
  QCoreApplication app(argc, argv);
  sim::ReceivedLog log;
  sim::ChatPeer peer(log, QByteArrayLiteral("OK"));
  const QByteArray message = floodMessage(oneLine);
  for (int host = 2; host <= 5; ++host) {
    peer.flood(QHostAddress(QStringLiteral("127.0.0.%1").arg(host)), QHostAddress::LocalHost, port,
               message, 8);
  }
  QTimer::singleShot(seconds * 1000, &app, [&] {
    peer.stopFloods();
    const std::string said =
        std::to_string(peer.floodAnswered()) + " " + std::to_string(peer.floodRefused());
    [[maybe_unused]] const ssize_t n = ::write(out, said.data(), said.size());
    app.quit();
  });
  return app.exec();
}

pid_t startFlood(quint16 port, bool oneLine, int seconds, int out) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const std::string args[] = {"--flood", std::to_string(port), oneLine ? "1" : "0",
                              std::to_string(seconds), std::to_string(out)};
  ::execl("/proc/self/exe", "chat_flood_bench", args[0].c_str(), args[1].c_str(), args[2].c_str(),
          args[3].c_str(), args[4].c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

// One ordinary message from 127.0.0.9, the way a peer sends it; the seconds until "OK", or -1.
double ordinaryMessage(quint16 port, const std::string& bytes) {
  const auto started = std::chrono::steady_clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.9", &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  double seconds = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    std::string answer;
    pollfd p{fd, POLLIN, 0};
    while (answer.size() < 2 && ::poll(&p, 1, 10000) == 1) {
      char buffer[8];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (answer == "OK") {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
  }
  ::close(fd);
  return seconds;
}

void floodRound(TNetChatForm& form, const char* name, bool oneLine, int seconds) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return;
  const pid_t child = startFlood(form.listenPort(), oneLine, seconds, pipeFds[1]);
  ::close(pipeFds[1]);

  std::atomic<bool> stop{false};
  std::atomic<bool> senderDone{false};
  std::vector<double> answers;
  const std::string ordinary = [] {
    const QByteArray bytes =
        sim::ChatPeer::messageText(QStringLiteral("值班员"), QStringLiteral("门口有人"));
    return bytes.toStdString();
  }();
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood is under way
    while (!stop.load()) {
      answers.push_back(ordinaryMessage(form.listenPort(), ordinary));
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    senderDone = true;
  });

  const bench::LoopWatch watch;
  QElapsedTimer run;
  run.start();
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (run.elapsed() > (seconds + 20) * 1000) {
      bench::endChild(child);
      break;
    }
  }
  const qint64 longestGapMs = watch.longestGapMs();
  stop = true;
  // The sender may be waiting for an answer only this thread can give.
  while (!senderDone.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  sender.join();
  char said[64] = {};
  [[maybe_unused]] const ssize_t n = ::read(pipeFds[0], said, sizeof said - 1);
  ::close(pipeFds[0]);
  // The connections still open end within the deadline; let them go before the next round.
  QElapsedTimer drain;
  drain.start();
  while (form.incoming() > 0 && drain.elapsed() < 8000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }

  const long highWaterKb = bench::statusKb(::getpid(), "VmHWM:");
  const long nowKb = bench::residentKb();
  double slowest = 0;
  int lost = 0;
  for (double a : answers) {
    if (a < 0) {
      ++lost;
    } else {
      slowest = std::max(slowest, a);
    }
  }
  std::printf("%s, %d s: flood messages answered / turned away: %s\n", name, seconds, said);
  std::printf(
      "  resident memory: highest seen %.1f MB, high-water mark so far %.1f MB, after %.1f "
      "MB (target under 300 MB) %s\n",
      watch.peakKb() / 1024.0, highWaterKb / 1024.0, nowKb / 1024.0,
      verdict(highWaterKb > 0 && highWaterKb < 300 * 1024));
  std::printf("  longest event-loop gap %lld ms (target under 1000 ms) %s\n",
              static_cast<long long>(longestGapMs), verdict(longestGapMs < 1000));
  std::printf(
      "  ordinary messages: %zu sent, %d lost, slowest OK %.0f ms (target under 3000 ms) "
      "%s\n",
      answers.size(), lost, slowest * 1000, verdict(lost == 0 && slowest < 3.0));
  std::printf("  conversation: %d lines\n", form.mm_ShowChatMsg->blockCount());
  std::fflush(stdout);
}

// The UI thread's work for one message of each kind, into a conversation already holding its
// 2,000 lines: preparing the lines and adding them (the median of 200).
void perMessageCost(TNetChatForm& form) {
  for (const bool oneLine : {false, true}) {
    const QByteArray message = floodMessage(oneLine);
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
      QElapsedTimer t;
      t.start();
      const QStringList lines =
          remote::chatDisplayLines(QStringLiteral("[From：127.0.0.2]    "), message);
      form.mm_ShowChatMsg->appendPlainText(lines.join(QLatin1Char('\n')));
      QCoreApplication::processEvents();  // the layout and the paint it causes
      ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    const bench::Spread spread = bench::spreadOf(ms);
    std::printf("UI time per 64 KiB message (%s): median %.2f ms (%.2f-%.2f)\n",
                oneLine ? "one line" : "80-character lines", spread.median, spread.low,
                spread.high);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--flood") return runFlood(argv);
  const auto [check, seconds] = bench::floodArgs(argc, argv, 30, 2);
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("chat_flood_bench." + std::to_string(::getpid()));
  platform::setDataRoot(root);
  QApplication app(argc, argv);
  // The offscreen platform says so at every raise(); one line would hide the report.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (text.contains(QStringLiteral("does not support raise"))) return;
    if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
  });
  {
    settings::TArithmetic arithmetic;
    arithmetic.LocalPorts.setPort(settings::TPortSet::TCPChatRoomPort, 0);
    settings::TNetClientSet servers;
    settings::TSystemInfo systemInfo(servers);
    TNetChatForm form(arithmetic, servers, systemInfo);
    form.show();
    std::printf("chat room on port %d; window %d x %d\n", form.listenPort(), form.width(),
                form.height());
    floodRound(form, "64 KiB messages of 80-character lines", false, seconds);
    floodRound(form, "64 KiB messages on one line", true, seconds);
    perMessageCost(form);
  }
  platform::resetDataRoot();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return verdict.exitStatus(check);
}
