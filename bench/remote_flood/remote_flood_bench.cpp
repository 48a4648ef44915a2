// remote_flood_bench [flood seconds] [--check]
//   A server in a child process answers each remote administration window and then floods it
//   from another port of the same address (which the client accepts, as it must for a server
//   behind a NAT) at 20,000 datagrams a second for `flood seconds` (default 10): channel lists,
//   day indexes claiming 2^31 - 1 records, work-log records without an end, disk states.
//   Reported per flood: the peak resident memory (target under 200 MB) and the longest the
//   event loop went without running a 20 ms timer (target under 1 s). Then the page tree of
//   a day claiming 2^31 - 1 records: the time opening it takes on the UI thread (target under
//   50 ms) and its page count.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "bench/common/flood_watch.h"
#include "net/udp_message_client.h"
#include "platform/oledate.h"
#include "remote/remote_admin_records.h"
#include "remote/remote_ctrl_form.h"
#include "remote/remote_disk_view_form.h"
#include "remote/remote_server_dialog.h"
#include "remote/remote_work_log_form.h"

namespace {

bench::Verdicts verdict;

int loopbackUdp(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Sends `datagram` to the client's port from a socket of its own, 200 every 10 ms, until
// killed.
pid_t startFlood(const QByteArray& datagram, std::uint16_t clientPort) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::uint16_t own = 0;
  const int fd = loopbackUdp(own);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(clientPort);
  for (;;) {
    for (int i = 0; i < 200; ++i) {
      ::sendto(fd, datagram.constData(), static_cast<std::size_t>(datagram.size()), 0,
               reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ::usleep(10000);
  }
}

void put32(QByteArray& b, int offset, std::int32_t v) {
  std::memcpy(b.data() + offset, &v, 4);
}

QByteArray channelList() {
  QByteArray r(remote::kChannelListSize, '\0');
  r[0] = 49;
  for (int i = 0; i < 49; ++i) {
    const QByteArray name = "channel-" + QByteArray::number(i + 1);
    r[1 + 21 * i] = static_cast<char>(name.size());
    r.replace(2 + 21 * i, name.size(), name);
  }
  return r;
}

QByteArray lyingDayIndex() {
  QByteArray r(remote::kWorkLogDayIndexSize, '\0');
  put32(r, 0, 1);
  const double day = platform::toOleDate(QDateTime::currentDateTime());
  std::memcpy(r.data() + 8, &day, 8);
  put32(r, 816, 0);
  put32(r, 1220, INT32_MAX);
  return r;
}

QByteArray record() {
  QByteArray r(72, '\0');
  const double stamp = platform::toOleDate(QDateTime::currentDateTime());
  std::memcpy(r.data(), &stamp, 8);
  r[8] = 12;  // an event code that is listed
  return r;
}

QByteArray diskState() {
  QByteArray r(remote::kDiskInfoReplySize, '\0');
  for (int i = 2; i < 26; ++i) {
    put32(r, 4 * i, 200000);
    put32(r, 104 + 4 * i, 50000);
  }
  return r;
}

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Flood {
  const char* what;
  QByteArray datagram;
  // Connects the window (and asks what the flood answers); the flood starts after it.
  std::function<void()> ask;
  TRemoteServerDialog* window;
};

void run(const Flood& f, TUDPMessageClient& channel, int seconds) {
  f.ask();
  const pid_t flood = startFlood(f.datagram, channel.SenderPort());
  const bench::LoopWatch watch;
  // A loop of its own: quitting the application would close the windows.
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  bench::endChild(flood);
  std::printf(
      "%s: %d s at 20,000/s, %llu dropped by the window, %llu by the channel's bound, %llu "
      "rejected\n",
      f.what, seconds, static_cast<unsigned long long>(f.window->unaskedReplies()),
      static_cast<unsigned long long>(channel.DroppedReplies()),
      static_cast<unsigned long long>(channel.RejectedReplies()));
  watch.report(f.what, 200, 1000, verdict);
}

}  // namespace

int main(int argc, char** argv) {
  const auto [check, seconds] = bench::floodArgs(argc, argv, 10, 1);
  QApplication app(argc, argv);
  std::uint16_t serverPort = 0;
  const int server = loopbackUdp(serverPort);  // where requests go; never read

  TUDPMessageClient channel;
  TRemoteCtrlForm control(&channel, nullptr, QStringLiteral("127.0.0.1"));
  TRemoteWorkLogForm log(&channel, nullptr);
  TRemoteDiskViewForm disks(&channel, nullptr);
  for (TRemoteServerDialog* w :
       {static_cast<TRemoteServerDialog*>(&control), static_cast<TRemoteServerDialog*>(&log),
        static_cast<TRemoteServerDialog*>(&disks)}) {
    w->show();
  }
  for (QComboBox* box : {control.cb_MainAddr, log.cb_MainAddr, disks.cb_MainAddr}) {
    box->setEditText(QStringLiteral("127.0.0.1"));
  }
  for (QSpinBox* port : {control.se_UDPMessageServerPort, log.se_UDPMessageServerPort,
                         disks.se_UDPMessageServerPort}) {
    port->setValue(serverPort);
  }
  std::printf("resident at start %.1f MB\n", bench::residentKb() / 1024.0);

  run({"channel lists", channelList(), [&] { control.sb_Connect->click(); }, &control}, channel,
      seconds);
  run({"day indexes", lyingDayIndex(), [&] { log.sp_Connect->click(); }, &log}, channel, seconds);

  // The day of the lying index, opened: its page tree, then a flood of records for one page.
  QTreeWidgetItem* day = nullptr;
  for (QTreeWidgetItem* i = log.tv_LogDayList->topLevelItem(0); i != nullptr && i->childCount() > 0;
       i = i->child(0)) {
    day = i->child(0);
  }
  if (day != nullptr && day->childCount() == 0 && day->parent() != nullptr &&
      day->parent()->parent() != nullptr) {
    QElapsedTimer t;
    t.start();
    log.tv_LogDayList->setCurrentItem(day);
    const qint64 ms = t.elapsed();
    std::printf("lying day: %d pages built in %lld ms on the UI thread (target < 50 ms) %s\n",
                day->childCount(), static_cast<long long>(ms),
                verdict(ms < 50 && day->childCount() == remote::kMaxDayPages));
    std::printf("lying day: status \"%s\"\n", log.statusText().toUtf8().constData());
    run({"work-log records", record(),
         [&] { log.tv_LogDayList->setCurrentItem(day->child(day->childCount() - 1)); }, &log},
        channel, seconds);
    std::printf("work-log records: %d rows listed for a page of 50\n",
                log.lv_LogRecordList->rowCount());
  } else {
    std::printf("lying day: the day index never arrived FAIL\n");
    verdict.fail();
  }
  run({"disk states", diskState(), [&] { disks.sp_Connect->click(); }, &disks}, channel, seconds);
  spin(100);
  ::close(server);
  return verdict.exitStatus(check);
}
