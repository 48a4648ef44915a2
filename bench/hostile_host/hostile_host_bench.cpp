// hostile_host_bench [flood seconds] [--check]
//   1. Flood: a web host in a child process answers "GI" with an announcement whose channel
//      names never end, as fast as the socket takes them. The client (a whole offscreen form)
//      runs for `flood seconds` (default 20); reported are its peak resident memory (target
//      under 100 MB) and the longest its event loop went without running a 20 ms timer
//      (target under 250 ms: the window keeps painting).
//   2. A 1 MB answer of channel names (about 110,000): the time from start-up to the directory
//      shown on the grid (target under 1 s).
//   3. The panel menu rebuilt for a stored directory of 15,000 and of 150,000 channels in one
//      group, alternating, 5 rounds each: the ratio of the medians (target under 15; a rebuild
//      that grows with the square of the count gives about 100).
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/flood_watch.h"
#include "bench/common/proc_stats.h"
#include "host/kestrova_form.h"
#include "platform/data_root.h"
#include "settings/net_client_set.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "view/preview.h"

namespace {

std::string announcement(int channels) {
  std::string text;
  for (int i = 0; i < 12; ++i) {
    char field[8];
    std::snprintf(field, sizeof field, "%5d", 40000 + i);
    text += field;
  }
  text += "Bench/127.0.0.1|";
  for (int c = 0; c < channels; ++c) text += "ch" + std::to_string(c) + ";";
  return text;
}

// A web host in a child process on a free loopback port: sends `head`, then `chunk` for ever
// (when not empty), then holds the connection until the parent kills it.
pid_t startHost(const std::string& head, const std::string& chunk, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 4);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(listener);
    return pid;
  }
  ::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) continue;
    char gi[2];
    if (::recv(peer, gi, 2, MSG_WAITALL) == 2) {
      ::send(peer, head.data(), head.size(), 0);
      while (!chunk.empty() && ::send(peer, chunk.data(), chunk.size(), 0) > 0) {
      }
      if (chunk.empty()) ::pause();
    }
    ::close(peer);
  }
}

QString urlFor(int port) {
  return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

bench::Verdicts verdict;

void flood(int seconds) {
  std::string flood;
  while (flood.size() < 64 * 1024) flood += "flooded;";
  int port = 0;
  const pid_t host = startHost(announcement(0), flood, port);
  {
    TKestrovaIE_ZK form(urlFor(port));
    form.show();
    const bench::LoopWatch watch([&] { form.update(); });
    QTimer::singleShot(seconds * 1000, [] { QApplication::quit(); });
    QApplication::exec();
    std::printf("flood: %d s, announcement taken %s, %zu channels stored\n", seconds,
                gNetClientSet->Servers.empty() ? "no" : "yes", gNetClientSet->Channels.size());
    bench::endChild(host);
    watch.report("flood", 100, 250, verdict);
  }
}

void megabyteOfNames() {
  std::string text = announcement(0);
  for (int c = 0; text.size() < 1024 * 1024; ++c) text += "name" + std::to_string(c) + ";";
  int port = 0;
  const pid_t host = startHost(text, {}, port);
  QElapsedTimer clock;
  clock.start();
  qint64 shownMs = -1;
  {
    TKestrovaIE_ZK form(urlFor(port));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (gSystemInfo != nullptr && gSystemInfo->ChannelCount > 0 && shownMs < 0) {
        shownMs = clock.elapsed();
        QApplication::quit();
      }
    });
    poll.start(1);
    QTimer::singleShot(20000, [] { QApplication::quit(); });
    QApplication::exec();
  }
  bench::endChild(host);
  std::printf(
      "1 MB of channel names (%zu bytes): directory shown after %lld ms "
      "(target < 1000 ms) %s\n",
      text.size(), static_cast<long long>(shownMs), verdict(shownMs >= 0 && shownMs < 1000));
}

// The menu rebuild for `channels` stored channels of one group.
double menuRebuildMs(TKestrovaIE_ZK& /*form*/, int channels) {
  std::vector<settings::TGroupRecord> groups(1);
  groups[0].setId(7);
  std::vector<settings::TChannelRecord> list(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    list[static_cast<std::size_t>(c)].setGroupId(7);
    list[static_cast<std::size_t>(c)].setChannelNo(c % 49);
  }
  settings::TNetClientSet::SaveGroups(groups);
  settings::TNetClientSet::SaveChannels(list);
  gNetClientSet->Reload();
  QElapsedTimer clock;
  clock.start();
  gPreview->BindPanels();
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void menuLinearity() {
  TKestrovaIE_ZK form{QString()};
  std::vector<double> small;
  std::vector<double> large;
  for (int round = 0; round < 5; ++round) {
    small.push_back(menuRebuildMs(form, 15000));
    large.push_back(menuRebuildMs(form, 150000));
  }
  const bench::Spread a = bench::spreadOf(small);
  const bench::Spread b = bench::spreadOf(large);
  const double ratio = b.median / a.median;
  std::printf(
      "menu rebuild: 15,000 channels %.1f ms (%.1f-%.1f), 150,000 channels %.1f ms "
      "(%.1f-%.1f), ratio %.1f (target < 15) %s\n",
      a.median, a.low, a.high, b.median, b.low, b.high, ratio, verdict(ratio < 15));
}

}  // namespace

int main(int argc, char** argv) {
  const auto [check, seconds] = bench::floodArgs(argc, argv, 20, 1);
  QApplication app(argc, argv);
  flood(seconds);
  megabyteOfNames();
  menuLinearity();
  return verdict.exitStatus(check);
}
