/*
 * Builds the fixture for pad tests: a grid and pad wired to a directory whose one server is a
 * loopback UDP socket. Datagrams the pad sends collect in Peer::received, and decode() or brief()
 * turns them into fields or a short text to compare. Peer's waits work by polling, draining the
 * socket on each round.
 */
#include "tests/ptz/pad_fixture.h"

#include <QNetworkDatagram>
#include <QThread>

#include "tests/support/test_support.h"

namespace padtest {
namespace {

// Reads a length byte and then up to n characters, so a field takes n + 1 bytes: the one at 0 with
// n = 50 ends at 50 and the next starts at 51. A larger length byte is cut to n.
std::string shortString(const QByteArray& d, int at, int n) {
  const int len = std::min(static_cast<int>(static_cast<std::uint8_t>(d[at])), n);
  return d.mid(at + 1, len).toStdString();
}

int byteAt(const QByteArray& d, int at) {
  return static_cast<std::uint8_t>(d[at]);
}

}  // namespace

Wire decode(const QByteArray& d) {
  Wire w;
  // The last field starts at 119 and takes 11 bytes, ending the layout at 130; the check also
  // keeps every fixed offset below in range.
  if (d.size() != 130) {
    w.address = "?";
    return w;
  }
  w.address = shortString(d, 0, 50);
  w.localIp = shortString(d, 51, 50);
  w.channelNo = byteAt(d, 102);
  w.protocol = byteAt(d, 103);
  w.command = byteAt(d, 104);
  w.action = byteAt(d, 105);
  w.argument1 = byteAt(d, 106);
  w.argument2 = byteAt(d, 107);
  w.userName = shortString(d, 108, 10);
  w.password = shortString(d, 119, 10);
  return w;
}

// A datagram of the wrong size decodes to zeros and so reads "start 0 a1=0 a2=0"; use decode() to
// tell it apart.
std::string brief(const QByteArray& d) {
  const Wire w = decode(d);
  return std::string(w.action == 0 ? "start " : "stop ") + std::to_string(w.command) +
         " a1=" + std::to_string(w.argument1) + " a2=" + std::to_string(w.argument2);
}

Peer::Peer() {
  socket_.bind(QHostAddress::LocalHost, 0);
}

void Peer::drain() {
  while (socket_.hasPendingDatagrams()) received.push_back(socket_.receiveDatagram().data());
}

bool Peer::waitFor(std::size_t n, int deadlineMs) {
  return testsupport::waitUntil(
      [&] {
        drain();
        return received.size() >= n;
      },
      std::chrono::milliseconds(deadlineMs));
}

const std::vector<QByteArray>& Peer::settle(int ms) {
  // The condition never holds, so the full time passes and late or surplus datagrams are caught
  // too.
  testsupport::waitUntil(
      [&] {
        drain();
        return false;
      },
      std::chrono::milliseconds(ms));
  drain();
  return received;
}

void fillServer(settings::TNetClientSet& dir, const std::string& address, int messagePort,
                int channels) {
  settings::TPortSet ports;
  settings::TArithmetic::SetDefaultPorts(ports);
  ports.setPort(settings::TPortSet::UDPMessageServerPort, messagePort);
  settings::TGroupRecord group;
  group.setName("DVR");
  group.setAddress(address);
  group.setUserName("admin");
  group.setPassword("pw1");
  group.setPorts(ports);
  group.setId(1);
  std::vector<settings::TChannelRecord> list;
  for (int i = 0; i < channels; ++i) {
    settings::TChannelRecord c;
    c.setEnabled(true);
    c.setName("CH" + std::to_string(i + 1));
    // Numbers count from 0 while names count from 1: CH1 is channel 0.
    c.setChannelNo(i);
    c.setGroupId(1);
    list.push_back(c);
  }
  dir.AssignRecords(settings::packChannels(list), settings::packGroups({group}));
  dir.CountChannels();
}

Pad::Pad(int channels, const std::string& localIp) {
  // The peer is already bound here, so its port can go into the directory before the network
  // objects are built on it.
  fillServer(grid.directory, "127.0.0.1", peer.port(), channels);
  grid.info->Recalculate();
  grid.info->LocalIP = localIp;
  net = std::make_unique<TNetClient>(grid.directory, *grid.info);
  udp = std::make_unique<TUDPMessageClient>();
  grid.build(net.get(), udp.get());
  set = std::make_unique<TYunTaiSet>(grid.info->DataPath);
  pad = std::make_unique<TYunTai>(
      &grid.form, TYunTai::Links{grid.info.get(), &grid.directory, set.get(), grid.preview.get(),
                                 net.get(), udp.get()});
  grid.preview->SetSteering(pad.get());
}

Pad::~Pad() {
  // Detach the pad before destroying it, so the preview keeps no pointer to a dead object. The
  // preview needs an explicit reset because grid is declared before net and would otherwise
  // outlive it.
  grid.preview->SetSteering(nullptr);
  pad.reset();
  grid.preview.reset();  // before the network it is bound to
}

}  // namespace padtest
