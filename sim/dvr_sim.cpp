#include "sim/dvr_sim.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "sim/alarm_sender.h"
#include "sim/chat_peer.h"
#include "sim/client_check_service.h"
#include "sim/file_peer.h"
#include "sim/file_service.h"
#include "sim/format_option.h"
#include "sim/message_port.h"
#include "sim/name_server.h"
#include "sim/remote_admin.h"
#include "sim/video_ports.h"
#include "sim/voice_sender.h"
#include "sim/web_host.h"

namespace sim {
namespace {

// A TCP port that is free on the listen address right now.
int freeTcpPort(const QHostAddress& at) {
  // Listening on port 0 lets the system pick a free port. The probe lets it go on return, and 0
  // doubles as the failure result.
  QTcpServer probe;
  if (!probe.listen(at, 0)) return 0;
  return probe.serverPort();
}

// The first of `count` consecutive free TCP ports, searched from a spread of bases.
int freeTcpRun(const QHostAddress& at, int count) {
  // The upper bound keeps the run below 50000: with a count of 5 the highest base is 49994 and the
  // last port 49998. After 200 failed bases the search gives up with 0.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int base = QRandomGenerator::global()->bounded(20000, 50000 - count);
    // Holding the ports already tested proves that the whole run is free at the same moment; they
    // are released together at the end of the attempt.
    std::vector<std::unique_ptr<QTcpServer>> held;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      auto s = std::make_unique<QTcpServer>();
      ok = s->listen(at, static_cast<quint16>(base + i));
      held.push_back(std::move(s));
    }
    if (ok) return base;
  }
  return 0;
}

int freeUdpPort(const QHostAddress& at) {
  QUdpSocket probe;
  if (!probe.bind(at, 0)) return 0;
  return probe.localPort();
}

}  // namespace

DvrSim::DvrSim(SimConfig config)
    : config_(std::move(config)), anchor_(std::make_unique<QObject>()) {
  thread_.setObjectName(QStringLiteral("dvr-sim"));
  // An object can only be pushed to another thread from the thread it lives on, so the anchor
  // moves here, before any call is queued to it.
  anchor_->moveToThread(&thread_);
}

// The thread has to end before the members go, since a QThread must not be destroyed while it
// runs.
DvrSim::~DvrSim() {
  stop();
}

QString DvrSim::webUrl() const {
  return QStringLiteral("http://%1:%2/").arg(config_.listenAddress).arg(webPort_);
}

QByteArray DvrSim::announcement() const {
  return buildAnnouncement(ports_, config_.serverName, config_.address, config_.channelNames);
}

bool DvrSim::choosePorts() {
  ports_ = kDefaultPorts;
  nameServerPort_ = config_.nameServerPort;
  if (config_.useDefaultPorts) {
    if (nameServerPort_ == 0) nameServerPort_ = kDefaultNameServerPort;
    if (config_.peerDefaultPorts) return true;
    const QHostAddress at(config_.listenAddress);
    for (Port p : {Port::TCPSendFilePort, Port::TCPChatRoomPort}) {
      if ((portOf(ports_, p) = freeTcpPort(at)) == 0) return false;
    }
    return true;
  }
  if (nameServerPort_ == 0 &&
      (nameServerPort_ = freeUdpPort(QHostAddress(config_.listenAddress))) == 0) {
    return false;
  }
  const QHostAddress at(config_.listenAddress);
  // The client's own listening ports (alarm reports, voice) stay at their fixed numbers.
  const int videoBase = freeTcpRun(at, static_cast<int>(config_.channelNames.size()) + 1);
  if (videoBase == 0) return false;
  portOf(ports_, Port::TCPVideoServerPortBase) = videoBase;
  for (Port p : {Port::TCPRemotePlayServerPortBase, Port::TCPRemoteUpgradePort,
                 Port::TCPClientPowerCheckPort, Port::TCPDS_DCtrlPort, Port::TCPPelco232CtrlPort,
                 Port::TCPSendFilePort, Port::TCPChatRoomPort}) {
    if ((portOf(ports_, p) = freeTcpPort(at)) == 0) return false;
  }
  for (Port p : {Port::UDPRemotePlayServerPort, Port::UDPMessageServerPort}) {
    if ((portOf(ports_, p) = freeUdpPort(at)) == 0) return false;
  }
  return true;
}

bool DvrSim::start() {
  if (thread_.isRunning()) return true;
  // A null address would listen on every interface.
  if (QHostAddress(config_.listenAddress).isNull()) {
    error_ = QStringLiteral("\"%1\" is no IP address to listen on").arg(config_.listenAddress);
    return false;
  }
  // Free ports are found by asking for one and letting it go, so a simulator starting beside
  // another (parallel tests) can lose one to it before it listens: it tries again on others.
  prepareLargeClips(config_);
  const bool portsGiven = config_.useDefaultPorts || config_.webPort != 0;
  for (int attempt = 0; attempt < (portsGiven ? 1 : 5); ++attempt) {
    if (startOnce()) return true;
  }
  return false;
}

bool DvrSim::startOnce() {
  if (!choosePorts()) {
    error_ = QStringLiteral("no free ports on %1").arg(config_.listenAddress);
    return false;
  }
  // The thread's event loop must be started before runOnSimThread, whose queued call waits for
  // that loop to run it.
  thread_.start();
  bool ok = false;
  runOnSimThread([&] {
    // Created inside the call so that it belongs to the simulator's thread; a QObject cannot have
    // a parent living on another thread.
    context_ = std::make_unique<QObject>();
    // The announcement is built from ports_, so it is right only once choosePorts has filled them
    // in.
    web_ = new WebHost(config_, announcement(), log_);
    web_->setParent(context_.get());
    ok = web_->listen(config_.listenAddress, config_.webPort);
    // A configured port of 0 means the system chose one, so the real number is read back for
    // webUrl.
    if (ok) webPort_ = web_->port();
    if (!ok) {
      error_ =
          QStringLiteral("cannot listen on %1:%2").arg(config_.listenAddress).arg(config_.webPort);
      // Leaves just this lambda. With ok false, startOnce then calls stop, which deletes whatever
      // had been created so far.
      return;
    }
    video_ = new VideoPorts(config_, log_, counters_);
    video_->setParent(context_.get());
    const int videoBase = portOf(ports_, Port::TCPVideoServerPortBase);
    ok = video_->listen(config_.listenAddress, videoBase,
                        static_cast<int>(config_.channelNames.size()));
    if (!ok) {
      error_ = QStringLiteral("cannot listen on the video ports from %1").arg(videoBase);
      return;
    }
    check_ = new ClientCheckService(config_, log_, counters_);
    check_->setParent(context_.get());
    const int checkPort = portOf(ports_, Port::TCPClientPowerCheckPort);
    ok = check_->listen(config_.listenAddress, checkPort);
    if (!ok) {
      error_ = QStringLiteral("cannot listen on the client check port %1").arg(checkPort);
      return;
    }
    names_ = new NameServer(config_, log_, counters_);
    names_->setParent(context_.get());
    ok = names_->bind(config_.listenAddress, nameServerPort_);
    if (!ok) {
      error_ = QStringLiteral("cannot bind the name server to %1").arg(nameServerPort_);
      return;
    }
    messages_ = new MessagePort(log_, static_cast<int>(config_.channelNames.size()));
    messages_->setParent(context_.get());
    const int messagePort = portOf(ports_, Port::UDPMessageServerPort);
    ok = messages_->listen(config_.listenAddress, messagePort);
    if (!ok) error_ = QStringLiteral("cannot bind the message port %1").arg(messagePort);
    if (ok) {
      fileService_ = new FileService(config_, log_, counters_);
      fileService_->setParent(context_.get());
      const int filesPort = portOf(ports_, Port::TCPRemotePlayServerPortBase);
      ok = fileService_->listen(config_.listenAddress, filesPort);
      if (!ok) error_ = QStringLiteral("cannot listen on the file service port %1").arg(filesPort);
    }
    VideoPorts* video = video_;
    // The callbacks hold plain service pointers. That works because these services share context_
    // as parent and are destroyed in one go on this thread, with no event handled in between.
    messages_->onColorSettled = [video](int channel, const ColorAdjust& color) {
      video->setColor(channel, color);
    };
    alarms_ = std::make_unique<AlarmSender>(config_.address, config_.clientAddress,
                                            config_.clientAlarmPort);
    for (const SimConfig::ScheduledAlarm& a : config_.scheduledAlarms) {
      AlarmSender* sender = alarms_.get();
      // context_ as the timer's context cancels alarms still pending when it is destroyed. stop
      // relies on this: it resets context_ before alarms_, so no timer can reach a deleted sender.
      // A negative delay counts as 0.
      QTimer::singleShot(std::max(0, a.afterMs), context_.get(),
                         [sender, a] { sender->send(a.channel, a.kind, a.area); });
    }
    ptz_ = new PtzView(config_.accounts, static_cast<int>(config_.channelNames.size()));
    ptz_->setParent(context_.get());
    PtzView* ptz = ptz_;
    messages_->onPtzRequest = [ptz](const PtzRequest& r) { ptz->handle(r); };
    admin_ = std::make_unique<RemoteAdmin>(config_.accounts, config_.channelNames, config_.address);
    MessagePort* messages = messages_;
    RemoteAdmin* admin = admin_.get();
    messages_->onOtherDatagram = [messages, admin](const QByteArray& d, const QHostAddress& from,
                                                   quint16 port) {
      // The sender's address and port are copied into the reply callback, so the answer goes back
      // to whoever sent this datagram.
      admin->handle(d, from, port, [messages, from, port](const QByteArray& r) {
        messages->reply(r, from, port);
      });
    };
    ptz_->onFrameChanged = [video](int channel, const PtzFrame& frame) {
      video->setPtzFrame(channel, frame);
    };
    startPeers();
  });
  // Must stay outside the lambda: stop waits for the simulator's thread to finish, which that
  // thread cannot do for itself.
  if (!ok) stop();
  return ok;
}

// Runs on the simulator's thread, as the last step of startOnce, because the sockets and timers
// made here must belong to it.
void DvrSim::startPeers() {
  voice_ = new VoiceSender();
  voice_->setParent(context_.get());
  chat_ = new ChatPeer(log_, config_.chatAnswer);
  chat_->setParent(context_.get());
  files_ = new FilePeer(log_, config_.fileAnswer);
  files_->setParent(context_.get());
  // The client on this computer may hold the peer ports already; the simulator then goes on
  // without that peer rather than without the server.
  if (!chat_->listen(config_.listenAddress, portOf(ports_, Port::TCPChatRoomPort))) {
    std::fprintf(stderr, "kestrova-sim: chat port %d is taken\n",
                 portOf(ports_, Port::TCPChatRoomPort));
  }
  if (!files_->listen(config_.listenAddress, portOf(ports_, Port::TCPSendFilePort))) {
    std::fprintf(stderr, "kestrova-sim: file transfer port %d is taken\n",
                 portOf(ports_, Port::TCPSendFilePort));
  }
  if (config_.greetAfterMs > 0) {
    QTimer::singleShot(config_.greetAfterMs, context_.get(), [this] {
      if (voice_ != nullptr) {
        voice_->talk(QHostAddress(config_.clientAddress),
                     static_cast<quint16>(config_.clientTalkPort), config_.greetTalkSeconds);
      }
    });
    // Follows the voice greeting by one second: with greetAfterMs at 2000, talking starts at 2000
    // ms and the chat message goes at 3000 ms. sendChat is already on the right thread here, so it
    // runs directly.
    QTimer::singleShot(config_.greetAfterMs + 1000, context_.get(), [this] {
      sendChat(config_.serverName, QStringLiteral("你好，这里是%1。").arg(config_.serverName));
    });
  }
}

void DvrSim::talk(double seconds) {
  runOnSimThread([&] {
    if (voice_ != nullptr) {
      voice_->talk(QHostAddress(config_.clientAddress),
                   static_cast<quint16>(config_.clientTalkPort), seconds);
    }
  });
}

int DvrSim::datagramsTalked() const {
  return voice_ != nullptr ? voice_->datagramsSent() : 0;
}

void DvrSim::sendChat(const QString& nickname, const QString& text) {
  sendChatBytes(config_.clientChatPort, ChatPeer::messageText(nickname, text));
}

void DvrSim::sendChatBytes(int port, const QByteArray& bytes, int splitMs) {
  runOnSimThread([&] {
    if (chat_ != nullptr) {
      chat_->send(QHostAddress(config_.clientAddress), static_cast<quint16>(port), bytes, splitMs);
    }
  });
}

int DvrSim::chatsAnswered() const {
  return chat_ != nullptr ? chat_->answered() : 0;
}

// Call it from another thread. Pointers are nulled and services deleted on the simulator's thread
// first, then the alarm sender goes, and only then does the loop quit, since the deletion needs it
// running. anchor_ is kept, so start can be called again. admin_ is kept too, so remoteAdmin still
// gives its results afterwards.
void DvrSim::stop() {
  if (!thread_.isRunning()) return;
  runOnSimThread([&] {
    voice_ = nullptr;
    chat_ = nullptr;
    files_ = nullptr;
    web_ = nullptr;
    video_ = nullptr;
    check_ = nullptr;
    names_ = nullptr;
    messages_ = nullptr;
    fileService_ = nullptr;
    ptz_ = nullptr;
    context_.reset();
  });
  alarms_.reset();
  thread_.quit();
  thread_.wait();
}

const std::vector<SimRecording>& DvrSim::recordings() const {
  // Static, so the returned reference stays valid when there is no file service.
  static const std::vector<SimRecording> kNone;
  return fileService_ != nullptr ? fileService_->recordings() : kNone;
}

bool DvrSim::sendAlarm(int channel, char kind, int area, int boxAddress) {
  return alarms_ != nullptr && alarms_->send(channel, kind, area, boxAddress);
}

PtzFrame DvrSim::ptzFrame(int channel) {
  PtzFrame f;
  // A blocking call to a thread without an event loop would not return, so a stopped simulator
  // gives the default frame here.
  if (!thread_.isRunning()) return f;
  runOnSimThread([&] {
    if (ptz_ != nullptr) f = ptz_->frame(channel);
  });
  return f;
}

void DvrSim::closeVideoConnections(int channel) {
  runOnSimThread([&] {
    if (video_ != nullptr) video_->closeConnections(channel);
  });
}

void DvrSim::stallVideo(int channel, bool stalled) {
  runOnSimThread([&] {
    if (video_ != nullptr) video_->setStalled(channel, stalled);
  });
}

void DvrSim::goAway() {
  runOnSimThread([&] {
    if (video_ != nullptr) video_->goAway();
    if (check_ != nullptr) check_->goAway();
  });
}

bool DvrSim::comeBack() {
  bool ok = false;
  runOnSimThread([&] {
    if (video_ == nullptr || check_ == nullptr) return;
    // The check port is tried only after the video ports are back; the result is true only when
    // both succeed.
    ok = video_->comeBack() && check_->comeBack();
  });
  return ok;
}

void DvrSim::runOnSimThread(const std::function<void()>& fn) {
  // A blocking queued call to one's own thread would deadlock, so code already on it, such as a
  // timer handler, runs fn at once.
  if (QThread::currentThread() == &thread_) {
    fn();
    return;
  }
  // The target is anchor_ and not context_, because context_ is itself created and destroyed
  // inside such calls. As the caller waits, fn may capture its local variables by reference.
  QMetaObject::invokeMethod(anchor_.get(), fn, Qt::BlockingQueuedConnection);
}

}  // namespace sim
