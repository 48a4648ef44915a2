#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace sim {

// The twelve service ports in the order the web host announces them.
enum class Port {
  TCPVideoServerPortBase,
  TCPRemotePlayServerPortBase,
  TCPRemoteUpgradePort,
  TCPClientPowerCheckPort,
  TCPSendFilePort,
  TCPChatRoomPort,
  TCPDS_DCtrlPort,
  TCPPelco232CtrlPort,
  UDPRemotePlayServerPort,
  UDPMessageClientPort,
  UDPMessageServerPort,
  UDPNetTalkPort,
};
inline constexpr int kPortCount = 12;
using Ports = std::array<int, kPortCount>;

// The ports a real DVR uses; the standalone simulator listens on them with --default-ports.
inline constexpr Ports kDefaultPorts{50000, 51000, 62000, 55000, 60001, 60000,
                                     52100, 52000, 54000, 56000, 57000, 59000};

inline int& portOf(Ports& p, Port which) {
  return p[static_cast<int>(which)];
}
inline int portOf(const Ports& p, Port which) {
  return p[static_cast<int>(which)];
}

struct SimConfig {
  QString serverName = QStringLiteral("模拟DVR");
  QString address = QStringLiteral("127.0.0.1");
  QStringList channelNames = defaultChannelNames(16);
  // Where to listen. webPort 0 takes a free loopback port; with useDefaultPorts false the
  // server ports are free ones too (a free run of ports for the video base), so tests can
  // run side by side.
  int webPort = 0;
  bool useDefaultPorts = false;
  QString listenAddress = QStringLiteral("127.0.0.1");
  // The web host's answer: in one write, or cut in two writes this many ms apart (0: one).
  int announcementSplitMs = 0;
  // Close the web connection after answering (what a web host does); otherwise keep it open.
  bool closeAfterAnnouncement = true;

  static QStringList defaultChannelNames(int count);
};

}  // namespace sim
