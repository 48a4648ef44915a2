// The message channel's reply reader and alarm listener over loopback: routing by length, the
// source check, one delivery per datagram, and the bounded queue towards the UI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/alarm_report_sink.h"
#include "net/remote_work_log_receiver.h"
#include "net/udp_message_client.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testsupport::waitUntil;

struct Recorder : TUDPReplyReceiver {
  std::vector<QByteArray> replies;
  void ReplyArrived(const QByteArray& reply) override { replies.push_back(reply); }
};

struct Sink : TAlarmReportSink {
  std::vector<QByteArray> reports;
  void HandleReport(const QByteArray& report) override { reports.push_back(report); }
};

// A scripted server: a UDP socket on loopback that answers whatever it is told to.
struct Peer {
  QUdpSocket socket;
  Peer() { EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0)); }
  int port() const { return socket.localPort(); }
  void send(const QByteArray& d, int toPort) {
    ASSERT_EQ(socket.writeDatagram(d, QHostAddress::LocalHost, static_cast<quint16>(toPort)),
              d.size());
  }
};

QByteArray filled(int length, char c) {
  return QByteArray(length, c);
}

// A little time for anything wrongly delivered to show up.
// Datagrams the kernel dropped before they reached the UDP socket bound to port, from
// /proc/net/udp (the last field of the socket's line; addresses and ports in hex).
std::int64_t kernelDrops(int port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  char local[16];
  std::snprintf(local, sizeof local, ":%04X ", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address;
    fields >> slot >> address;
    if ((address + " ").find(local) == std::string::npos) continue;
    std::string field;
    while (fields >> field) {
    }
    return std::stoll(field);
  }
  ADD_FAILURE() << "no UDP socket on port " << port;
  return 0;
}

void settle() {
  const auto until = std::chrono::steady_clock::now() + 150ms;
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

TEST(UDPReplyRouting, RoutesByLengthOnlyToTheWindowThatAsked) {
  TUDPMessageClient client;
  Peer server;
  Recorder control, log, disk;
  client.RegisterReceiver(TReplyRoute::RemoteControl, &control);
  client.RegisterReceiver(TReplyRoute::RemoteWorkLog, &log);
  client.RegisterReceiver(TReplyRoute::RemoteDiskView, &disk);
  for (TReplyRoute r :
       {TReplyRoute::RemoteControl, TReplyRoute::RemoteWorkLog, TReplyRoute::RemoteDiskView}) {
    ASSERT_TRUE(client.SendRequest(r, "?", server.port(), "127.0.0.1"));
  }

  struct Case {
    int length;
    Recorder* to;  // null: dropped
  };
  const Case cases[] = {{72, &log},      {1224, &log},    {208, &disk},  {1030, &control},
                        {19, nullptr},   {71, nullptr},   {73, nullptr}, {128, nullptr},
                        {1029, nullptr}, {1225, nullptr}, {207, nullptr}};
  char tag = 'a';
  for (const Case& c : cases) server.send(filled(c.length, tag++), client.SenderPort());
  ASSERT_TRUE(waitUntil(
      [&] { return control.replies.size() + log.replies.size() + disk.replies.size() == 4; }));
  settle();
  tag = 'a';
  std::vector<QByteArray> wantLog, wantDisk, wantControl;
  for (const Case& c : cases) {
    const QByteArray d = filled(c.length, tag++);
    if (c.to == &log) wantLog.push_back(d);
    if (c.to == &disk) wantDisk.push_back(d);
    if (c.to == &control) wantControl.push_back(d);
  }
  EXPECT_EQ(log.replies, wantLog);
  EXPECT_EQ(disk.replies, wantDisk);
  EXPECT_EQ(control.replies, wantControl);
  EXPECT_EQ(client.RejectedReplies(), 7u);
}

TEST(UDPReplyRouting, TakesRepliesOnlyFromTheAddressTheLastRequestWentTo) {
  TUDPMessageClient client;
  Peer asked, otherSocket, later;
  Recorder log;
  // A reply arriving before any request, or for a route nobody registered, goes nowhere.
  client.RegisterReceiver(TReplyRoute::RemoteWorkLog, &log);
  asked.send(filled(72, 'x'), client.SenderPort());
  ASSERT_TRUE(waitUntil([&] { return client.RejectedReplies() == 1; }));
  ASSERT_TRUE(client.SendRequest(TReplyRoute::RemoteWorkLog, "req", asked.port(), "127.0.0.1"));
  ASSERT_TRUE(waitUntil([&] { return asked.socket.hasPendingDatagrams(); }));
  EXPECT_EQ(asked.socket.receiveDatagram().data(), QByteArray("req"));

  // A server that answers from another socket (or through a NAT that maps its port) is heard.
  otherSocket.send(filled(72, 'o'), client.SenderPort());
  asked.send(filled(72, 'a'), client.SenderPort());
  ASSERT_TRUE(waitUntil([&] { return log.replies.size() == 2; }));
  EXPECT_EQ(log.replies, (std::vector<QByteArray>{filled(72, 'o'), filled(72, 'a')}));

  // Once the request has gone to another address, nothing from this one is taken, whatever
  // its port; each is counted.
  ASSERT_TRUE(client.NoteRequest(TReplyRoute::RemoteWorkLog, "127.0.0.2", asked.port()));
  EXPECT_FALSE(client.NoteRequest(TReplyRoute::RemoteWorkLog, "no.such.name", later.port()));
  const std::uint64_t rejectedBefore = client.RejectedReplies();
  asked.send(filled(72, 'b'), client.SenderPort());
  later.send(filled(72, 'b'), client.SenderPort());
  ASSERT_TRUE(waitUntil([&] { return client.RejectedReplies() == rejectedBefore + 2; }));
  EXPECT_EQ(log.replies.size(), 2u);

  ASSERT_TRUE(client.NoteRequest(TReplyRoute::RemoteWorkLog, "127.0.0.1", later.port()));
  later.send(filled(72, 'c'), client.SenderPort());
  ASSERT_TRUE(waitUntil([&] { return log.replies.size() == 3; }));
  settle();
  EXPECT_EQ(log.replies.back(), filled(72, 'c'));
  EXPECT_EQ(log.replies.size(), 3u);

  // Once the window has gone, its replies are dropped, even those already on their way.
  // 'd' is read and posted, not yet delivered, once the reader has turned away the datagram of
  // no route sent after it.
  later.send(filled(72, 'd'), client.SenderPort());
  later.send(filled(5, 'n'), client.SenderPort());
  ASSERT_TRUE(
      testsupport::pollUntil([&] { return client.RejectedReplies() == rejectedBefore + 3; }));
  client.UnregisterReceiver(&log);
  later.send(filled(72, 'e'), client.SenderPort());
  settle();
  EXPECT_EQ(log.replies.size(), 3u);
}

TEST(UDPReplyRouting, HundredRecordsBackToBackArriveEachInOrder) {
  TUDPMessageClient client;
  Peer server;
  Recorder log;
  client.RegisterReceiver(TReplyRoute::RemoteWorkLog, &log);
  ASSERT_TRUE(client.SendRequest(TReplyRoute::RemoteWorkLog, "list", server.port(), "127.0.0.1"));
  std::vector<QByteArray> sent;
  for (int i = 0; i < 100; ++i) {
    QByteArray record(72, '\0');
    record[0] = static_cast<char>(i);
    record[71] = static_cast<char>(255 - i);
    sent.push_back(record);
    server.send(record, client.SenderPort());
  }
  ASSERT_TRUE(waitUntil([&] { return log.replies.size() >= 100; }));
  EXPECT_EQ(log.replies, sent) << "one delivery per record, none overwritten";
  EXPECT_EQ(client.DroppedReplies(), 0u);
}

// The remote work log's record rules, fed through the channel.
struct LogWindow : TRemoteWorkLogReceiver {
  std::vector<std::string> calls;
  bool listing = true;
  void DayIndexArrived(const QByteArray& d) override {
    calls.push_back("days " + std::to_string(d.size()));
  }
  void EndOfListing() override { calls.push_back("end"); }
  bool Listing() const override { return listing; }
  void ClearStatus() override { calls.push_back("clear"); }
  void AddRecord(const TWorkLogRecord& r) override {
    calls.push_back("row " + std::to_string(r.eventCode()));
  }
};

TEST(UDPReplyRouting, WorkLogRecordsClearTheStatusAndListOnlyKnownEvents) {
  struct Case {
    int eventCode;
    bool listing;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0, true, {"clear", "row 0"}}, {74, true, {"clear", "row 74"}},
      {75, true, {"clear"}},  // shown as nothing, but the status is still cleared
      {-1, true, {"clear"}},         {-100, true, {"end", "clear"}},
      {-100, false, {"end"}},        {5, false, {}},  // the window stopped listing: dropped
  };
  for (const Case& c : cases) {
    TUDPMessageClient client;
    Peer server;
    LogWindow window;
    window.listing = c.listing;
    client.RegisterReceiver(TReplyRoute::RemoteWorkLog, &window);
    ASSERT_TRUE(client.SendRequest(TReplyRoute::RemoteWorkLog, "p", server.port(), "127.0.0.1"));
    QByteArray record(72, '\0');
    record[8] = static_cast<char>(c.eventCode);
    server.send(record, client.SenderPort());
    server.send(QByteArray(1224, '\0'), client.SenderPort());
    ASSERT_TRUE(
        waitUntil([&] { return !window.calls.empty() && window.calls.back() == "days 1224"; }));
    window.calls.pop_back();
    EXPECT_EQ(window.calls, c.calls) << "event code " << c.eventCode;
  }
}

TEST(UDPAlarmListener, OnlyDatagramsOfExactly128BytesReachTheEngine) {
  TUDPMessageClient client(nullptr, 0);
  ASSERT_NE(client.ListenerPort(), 0);
  Sink sink;
  client.SetAlarmSink(&sink);
  Peer server;
  const int lengths[] = {127, 128, 129, 0, 1, 65507, 128};
  char tag = 'a';
  for (int n : lengths) server.send(filled(n, tag++), client.ListenerPort());
  ASSERT_TRUE(waitUntil([&] { return sink.reports.size() >= 2; }));
  settle();
  EXPECT_EQ(sink.reports, (std::vector<QByteArray>{filled(128, 'b'), filled(128, 'g')}));
  // A reply-sized datagram on the sending socket is no alarm.
  server.send(filled(128, 'z'), client.SenderPort());
  settle();
  EXPECT_EQ(sink.reports.size(), 2u);
}

TEST(UDPAlarmListener, AFloodIsCappedAtTheBoundAndTheRestCounted) {
  TUDPMessageClient client(nullptr, 0);
  Sink sink;
  client.SetAlarmSink(&sink);
  Peer server;
  // The UI thread is busy (no events run) while three times the bound arrive. The kernel
  // drops some itself when the reader falls behind on a loaded machine; the flood goes on until
  // that many have come through.
  int sent = 0;
  const auto taken = [&] {
    return static_cast<std::uint64_t>(sent - kernelDrops(client.ListenerPort()));
  };
  const std::uint64_t bound = TUDPMessageClient::kMaxPending;
  for (int burst = 0; taken() < 3 * bound && burst < 300; ++burst) {
    for (int i = 0; i < 100; ++i, ++sent) server.send(filled(128, 'r'), client.ListenerPort());
    std::this_thread::sleep_for(2ms);  // the reader mostly keeps up
  }
  // Every report the kernel let through was either taken, up to the bound, or turned away and
  // counted.
  ASSERT_GE(taken(), 3 * bound);
  EXPECT_TRUE(testsupport::pollUntil([&] {
    return client.DroppedAlarmReports() + bound == taken();
  })) << client.DroppedAlarmReports()
      << " dropped of " << taken();
  settle();
  EXPECT_EQ(sink.reports.size(), static_cast<std::size_t>(TUDPMessageClient::kMaxPending));
  // Once the UI has caught up, new reports are taken again.
  server.send(filled(128, 's'), client.ListenerPort());
  ASSERT_TRUE(waitUntil([&] { return sink.reports.size() == TUDPMessageClient::kMaxPending + 1; }));
}

TEST(UDPReplyRouting, RepliesWaitingForABusyWindowAreBoundedToo) {
  TUDPMessageClient client;
  Peer server;
  Recorder log;
  client.RegisterReceiver(TReplyRoute::RemoteWorkLog, &log);
  ASSERT_TRUE(client.SendRequest(TReplyRoute::RemoteWorkLog, "list", server.port(), "127.0.0.1"));
  int sent = 0;
  const auto taken = [&] {
    return static_cast<std::uint64_t>(sent - kernelDrops(client.SenderPort()));
  };
  const std::uint64_t bound = TUDPMessageClient::kMaxPending;
  for (int burst = 0; taken() < bound + bound / 2 && burst < 300; ++burst) {
    for (int i = 0; i < 100; ++i, ++sent) server.send(filled(72, 'r'), client.SenderPort());
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_GE(taken(), bound + bound / 2);
  EXPECT_TRUE(testsupport::pollUntil([&] { return client.DroppedReplies() + bound == taken(); }))
      << client.DroppedReplies() << " dropped of " << taken();
  settle();
  EXPECT_EQ(log.replies.size(), static_cast<std::size_t>(TUDPMessageClient::kMaxPending));
}

TEST(UDPMessageSend, EverySendTellsOnceWhetherItWentAndANameThatDoesNotResolveDidNot) {
  TUDPMessageClient client;
  Peer server;
  struct Case {
    const char* host;
    bool queued;  // what SendTo returns
    bool sent;    // what it tells afterwards
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},
      {"localhost", true, true},  // a name the hosts file knows
      {"no-such-host.invalid", true, false},
      {"  ", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.host);
    int told = 0;
    bool went = !k.sent;
    EXPECT_EQ(client.SendTo("ping", 4, server.port(), QString::fromUtf8(k.host),
                            [&](bool sent) {
                              ++told;
                              went = sent;
                            }),
              k.queued);
    ASSERT_TRUE(waitUntil([&] { return told > 0; }, 10s));
    settle();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(went, k.sent);
    EXPECT_EQ(server.socket.hasPendingDatagrams(), k.sent);
    while (server.socket.hasPendingDatagrams()) server.socket.receiveDatagram();
  }
}

TEST(UDPAlarmListener, ABusyPortLeavesTheChannelWorkingWithoutAlarms) {
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
  TUDPMessageClient client(nullptr, holder.localPort());
  EXPECT_EQ(client.ListenerPort(), 0);
  Peer server;
  EXPECT_TRUE(client.SendTo("x", 1, server.port(), "127.0.0.1"));
  ASSERT_TRUE(waitUntil([&] { return server.socket.hasPendingDatagrams(); }));
}

}  // namespace
