#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "settings/arithmetic.h"
#include "sim/accounts.h"
#include "sim/recording_library.h"
#include "sim/video/video_format.h"

namespace sim {

// The twelve service ports, in the order the web host announces them: the client's own port
// record, so both sides name and order them alike.
using Port = settings::TPortSet::Port;
inline constexpr int kPortCount = settings::TPortSet::kPortCount;
using Ports = std::array<int, kPortCount>;

// The ports a real DVR uses; the standalone simulator listens on them with --default-ports.
inline constexpr Ports kDefaultPorts = [] {
  Ports p{};
  for (int i = 0; i < kPortCount; ++i)
    p[static_cast<std::size_t>(i)] = settings::TPortSet::kDefaults[static_cast<std::size_t>(i)];
  return p;
}();

// The ports as the client stores them for a server, to point a directory at the simulator.
inline settings::TPortSet toPortSet(const Ports& ports) {
  settings::TPortSet p;
  for (int i = 0; i < kPortCount; ++i) {
    p.setPort(static_cast<Port>(i), ports[static_cast<std::size_t>(i)]);
  }
  return p;
}

// The name server's port on a real installation.
inline constexpr int kDefaultNameServerPort = 43000;

inline int& portOf(Ports& p, Port which) {
  return p[static_cast<int>(which)];
}
inline int portOf(const Ports& p, Port which) {
  return p[static_cast<int>(which)];
}

// How a video port serves a channel once the login was accepted.
struct VideoBehaviour {
  enum class Source {
    Clip,     // the channel's clip, paced in real time
    Pattern,  // a valid stream header, then filler packets at patternBytesPerSecond (no video)
  };
  Source source = Source::Clip;
  VideoFormat format = VideoFormat::cif();
  int patternBytesPerSecond = 500'000;
  // Sends a header no decoder opens (wrong magic).
  bool badHeader = false;
  // Sends a header of ours naming a video codec no client decodes ("MJPG"), then the clip.
  bool unknownCodec = false;
  // Sends the header, then nothing more (the connection stays open).
  bool silentAfterHeader = false;
  // Closes the connection after this many bytes of stream (header included); -1 never.
  qint64 closeAfterBytes = -1;
  // Video PES packets carry their length; false sends 0 there, as many encoders do, so each
  // picture ends only where the next one starts.
  bool videoPesLengths = true;
};

// What the recording file service offers and how it misbehaves for tests.
struct FileServiceConfig {
  // nullopt: a day of recordings made from the channels' clips, today, in the video format.
  std::optional<std::vector<SimRecording>> recordings;
  // After this many replies with data a fetch gets no answer (the connection stays open), or
  // the connection is dropped; -1 never.
  int stallAfterReplies = -1;
  int closeAfterReplies = -1;
};

struct SimConfig {
  QString serverName = QStringLiteral("模拟DVR");
  QString address = QStringLiteral("127.0.0.1");
  // Drawn into every picture when above 0, so two simulators' channels tell apart.
  int serverNumber = 0;
  QStringList channelNames = defaultChannelNames(16);
  // Where to listen. webPort 0 takes a free loopback port; with useDefaultPorts false the
  // server ports are free ones too (a free run of ports for the video base), so tests can
  // run side by side.
  int webPort = 0;
  bool useDefaultPorts = false;
  // With useDefaultPorts the chat and file peers still take free ports (announced like the
  // others), because 60000 and 60001 are where a client on this computer listens for peers;
  // true takes them as well, for a simulator on a machine of its own.
  bool peerDefaultPorts = false;
  QString listenAddress = QStringLiteral("127.0.0.1");
  // The web host's answer: in one write, or cut in two writes this many ms apart (0: one).
  int announcementSplitMs = 0;
  // Close the web connection after answering (what a web host does); otherwise keep it open.
  bool closeAfterAnnouncement = true;

  // Who may log in on the video ports, and what the client check grants each.
  std::vector<Account> accounts = defaultAccounts();
  VideoBehaviour video;
  // Logs every byte the video ports send, per channel under "sent/video/<n>", so a test can
  // compare what a client stored with what it was sent.
  bool keepSentVideo = false;
  // Channels that behave differently from `video`.
  std::map<int, VideoBehaviour> videoPerChannel;
  // The client check's answer to every request instead of the computed one (empty: computed).
  QByteArray clientCheckReply;

  // The name server: UDP, this port (0 takes a free one; with useDefaultPorts 0 means 43000).
  // It answers "name (20) address (20)" for names in its table, and only requests carrying
  // this user name and password.
  int nameServerPort = 0;
  QMap<QString, QString> nameTable;
  QString nameServerUser;
  QString nameServerPassword;

  FileServiceConfig files;
  // Alarm reports go to the client's alarm port at clientAddress. scheduledAlarms are sent by
  // themselves, each afterMs after start (the demo's motion alarm, --alarm).
  struct ScheduledAlarm {
    int channel = 0;  // from 0
    char kind = '>';
    int area = 0;  // from 0
    int afterMs = 0;
  };
  int clientAlarmPort = 56000;
  std::vector<ScheduledAlarm> scheduledAlarms;
  // The peer services: how the chat room and the file transfer window answer ("OK" takes a
  // message or a file; anything else, or empty, does not).
  QByteArray chatAnswer = QByteArrayLiteral("OK");
  QByteArray fileAnswer = QByteArrayLiteral("OK");
  // The client's own listeners, where the simulator talks and sends its chat messages.
  QString clientAddress = QStringLiteral("127.0.0.1");
  int clientTalkPort = 59000;
  int clientChatPort = 60000;
  // The demo's greeting: this many ms after start the simulator talks for greetTalkSeconds
  // and sends one chat message (0: no greeting).
  int greetAfterMs = 0;
  double greetTalkSeconds = 3;

  const VideoBehaviour& videoOf(int channel) const {
    auto it = videoPerChannel.find(channel);
    return it != videoPerChannel.end() ? it->second : video;
  }

  static QStringList defaultChannelNames(int count);
};

}  // namespace sim
