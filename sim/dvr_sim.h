#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

#include "sim/ptz_view.h"
#include "sim/received_log.h"
#include "sim/sim_config.h"
#include "sim/sim_counters.h"

namespace sim {

class WebHost;
class VideoPorts;
class ClientCheckService;
class NameServer;
class MessagePort;
class FileService;
class AlarmSender;
class VoiceSender;
class ChatPeer;
class FilePeer;
class RemoteAdmin;

// The simulated DVR: every service runs on one thread of its own with its own event loop, so a
// test may talk to it with blocking sockets and the demo's user interface never serves it.
class DvrSim {
 public:
  explicit DvrSim(SimConfig config = {});
  ~DvrSim();
  DvrSim(const DvrSim&) = delete;
  DvrSim& operator=(const DvrSim&) = delete;

  // Chooses the ports and starts listening; false (and a reason in error()) when a port
  // cannot be had.
  bool start();
  void stop();

  const SimConfig& config() const { return config_; }
  const Ports& ports() const { return ports_; }
  int webPort() const { return webPort_; }
  // The URL the client is started with: "http://127.0.0.1:<web port>/".
  QString webUrl() const;
  QByteArray announcement() const;
  // The name server's UDP port (not part of the announced port set).
  int nameServerPort() const { return nameServerPort_; }
  ReceivedLog& log() { return log_; }
  // The recordings the file service offers (empty before start()).
  const std::vector<SimRecording>& recordings() const;
  const SimCounters& counters() const { return counters_; }
  QString error() const { return error_; }

  // Sends an alarm report now (channel and area from 0, kind '=', '>' or '?'), from any thread;
  // false before start or when it could not be sent. alarms() sends other bytes too.
  bool sendAlarm(int channel, char kind, int area = 0, int boxAddress = 0);
  AlarmSender* alarms() { return alarms_.get(); }
  // Where channel's camera looks now (home before any PTZ command).
  PtzFrame ptzFrame(int channel);
  // Misbehaviour on demand, for tests and benchmarks (channel -1: every channel). Closes the
  // channel's open stream connections in order.
  void closeVideoConnections(int channel);
  // Stops sending on the channel's stream connections without closing them (and on new ones),
  // or resumes.
  void stallVideo(int channel, bool stalled);
  // The server goes away (its video and client check ports refuse connections, open streams
  // are reset) and comes back on the same ports, which it keeps meanwhile.
  void goAway();
  bool comeBack();

  // The peers: talking to the client's voice port, chatting, offering files. Any thread.
  void talk(double seconds);
  int datagramsTalked() const;
  void sendChat(const QString& nickname, const QString& text);
  // To any chat port, as bytes, optionally cut in two writes splitMs apart.
  void sendChatBytes(int port, const QByteArray& bytes, int splitMs = 0);
  int chatsAnswered() const;
  FilePeer* filePeer() const { return files_; }
  // Lives on the simulator's thread: use it in runOnSimThread.
  ChatPeer* chatPeer() const { return chat_; }
  // Remote administration on the message port: commands seen, channel states, the work log.
  RemoteAdmin* remoteAdmin() const { return admin_.get(); }

  // Runs fn on the simulator's thread and waits for it to finish.
  void runOnSimThread(const std::function<void()>& fn);

 private:
  bool choosePorts();
  bool startOnce();
  void startPeers();

  SimConfig config_;
  Ports ports_{};
  int webPort_ = 0;
  int nameServerPort_ = 0;
  QString error_;
  ReceivedLog log_;
  SimCounters counters_;
  QThread thread_;
  std::unique_ptr<QObject> anchor_;      // lives on thread_; runOnSimThread's target
  std::unique_ptr<QObject> context_;     // lives on thread_; parent of every service object
  WebHost* web_ = nullptr;               // owned by context_
  VideoPorts* video_ = nullptr;          // owned by context_
  ClientCheckService* check_ = nullptr;  // owned by context_
  MessagePort* messages_ = nullptr;      // owned by context_
  PtzView* ptz_ = nullptr;               // owned by context_
  NameServer* names_ = nullptr;          // owned by context_
  FileService* fileService_ = nullptr;   // owned by context_
  std::unique_ptr<AlarmSender> alarms_;
  VoiceSender* voice_ = nullptr;  // owned by context_
  ChatPeer* chat_ = nullptr;      // owned by context_
  FilePeer* files_ = nullptr;     // owned by context_
  std::unique_ptr<RemoteAdmin> admin_;
};

}  // namespace sim
