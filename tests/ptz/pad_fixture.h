#pragma once

#include <QByteArray>
#include <QUdpSocket>
#include <memory>
#include <string>
#include <vector>

#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "ptz/yuntai.h"
#include "ptz/yuntai_set.h"
#include "tests/view/grid_fixture.h"

namespace padtest {

// What a server reads from a PTZ datagram, decoded here field by field from the wire layout.
struct Wire {
  std::string address;
  std::string localIp;
  int channelNo = 0;
  int protocol = 0;
  int command = 0;
  int action = 0;
  int argument1 = 0;
  int argument2 = 0;
  std::string userName;
  std::string password;
  bool operator==(const Wire&) const = default;
};
// Nothing (address "?") unless the datagram is exactly 130 bytes.
Wire decode(const QByteArray& datagram);
// The short command view of a datagram, "start 2 a1=0 a2=0" style, for sequence checks.
std::string brief(const QByteArray& datagram);

// A scripted server: a UDP socket on loopback that keeps every datagram it gets.
class Peer {
 public:
  Peer();
  quint16 port() const { return socket_.localPort(); }
  // Waits up to the deadline for at least n datagrams in all.
  bool waitFor(std::size_t n, int deadlineMs = 3000);
  // Gives the event loop a moment and reports what arrived (no datagram means none was sent).
  const std::vector<QByteArray>& settle(int ms = 150);
  std::vector<QByteArray> received;
  void clear() { received.clear(); }

 private:
  void drain();
  QUdpSocket socket_;
};

// A directory of one server (user "admin", password "pw1") with `channels` channels whose
// message port is the peer's, the grid, the network objects and the pad on the grid's form.
struct Pad {
  explicit Pad(int channels, const std::string& localIp = "10.1.2.3");
  ~Pad();
  Peer peer;
  gridtest::Grid grid{0};
  std::unique_ptr<TNetClient> net;
  std::unique_ptr<TUDPMessageClient> udp;
  std::unique_ptr<TYunTaiSet> set;
  std::unique_ptr<TYunTai> pad;

  void setPlaying(int panel, bool on) { grid.panel(panel).Playing = on; }
  void select(int panel) { grid.preview->SelectedPanel = panel; }
};

// One server group record with the given address, account and message port, and channel
// records 0..channels-1 on it.
void fillServer(settings::TNetClientSet& dir, const std::string& address, int messagePort,
                int channels);

}  // namespace padtest
