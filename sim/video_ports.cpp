/*
 * Serves each channel on its own TCP port, with one session object per connection that checks the
 * login, sends a header and then feeds the stream from a timer. A session draws on a clip stream
 * or on generated null packets. Colour and view changes take another path: each is numbered, drawn
 * on a worker thread, posted back to the owner's thread and given to the open sessions if it is
 * still the newest. Sessions are children of the port object, which finds them through its child
 * list. The config, log and counters are held by reference and must outlive both.
 */
#include "sim/video_ports.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "sim/off_air.h"
#include "sim/stream_login.h"
#include "sim/video/channel_stream.h"
#include "sim/video/test_picture.h"

namespace sim {
namespace {

// Stream bytes waiting in the socket beyond this are not topped up: a client that does not read
// slows the stream down instead of filling the simulator's memory.
constexpr qint64 kMaxQueuedBytes = 2 * 1024 * 1024;
constexpr int kPumpIntervalMs = 10;
constexpr int kTsPacket = 188;

using ClipSource = std::function<std::shared_ptr<const VideoClip>()>;

std::string colorTag(const ColorAdjust& c);

// How a channel's clip is drawn: from where its camera looks, with the simulator's number
// when it has one, in its colours.
ClipVariant clipVariant(int serverNumber, const ColorAdjust& color, const PtzFrame& frame = {}) {
  const bool neutral = color.isNeutral();
  const bool home = frame.isHome();
  if (serverNumber <= 0 && neutral && home) return {};
  // The tag names the cached clip, so whatever changes the picture has to show in it. Server
  // number 3 alone gives "n3"; with brightness 255, contrast 90, saturation 85 and hue 255 it
  // becomes "n3-b255c90s85h255".
  std::string tag = serverNumber > 0 ? "n" + std::to_string(serverNumber) : std::string();
  if (!neutral) tag += (tag.empty() ? "" : "-") + colorTag(color);
  if (!home) tag += (tag.empty() ? "" : "-") + frame.tag();
  // The view is applied first, so the number is stamped on the finished frame and does not move or
  // scale with the camera. Colour comes last and therefore alters the number too.
  return {tag, [serverNumber, color, neutral, frame](const QImage& p) {
            QImage out = applyPtzFrame(p, frame);
            if (serverNumber > 0) out = markWithServerNumber(out, serverNumber);
            return neutral ? out : applyColorAdjust(out, color);
          }};
}

// One client connection. The first request moves state_ from AwaitLogin to Streaming or Refused,
// and nothing leads out of Closed. The session takes over the socket as its child and deletes
// itself through end() once the socket disconnects.
class VideoSession : public QObject {
 public:
  // currentClip: the channel's clip as its colour has made it (null: the plain clip).
  VideoSession(QTcpSocket* socket, int channel, const SimConfig& config, ReceivedLog& log,
               SimCounters& counters, ClipSource currentClip)
      : socket_(socket),
        channel_(channel),
        currentClip_(std::move(currentClip)),
        behaviour_(config.videoOf(channel)),
        config_(config),
        log_(log),
        counters_(counters),
        service_(QStringLiteral("video/%1").arg(channel)),
        peer_(peerText(*socket)) {
    socket_->setParent(this);
    ++counters_.videoConnections;
    ++counters_.videoSessionsOpen;
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onRead(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { end(); });
    pump_.setTimerType(Qt::PreciseTimer);
    pump_.setInterval(kPumpIntervalMs);
    connect(&pump_, &QTimer::timeout, this, [this] { onPump(); });
  }
  ~VideoSession() override {
    // end() may have counted this session out already; this covers one destroyed while still open,
    // for instance together with its owner.
    if (!ended_) --counters_.videoSessionsOpen;
  }

  int channel() const { return channel_; }
  // Bytes already queued in the socket are still written before it closes. The disconnected signal
  // then runs end().
  void closeNow() {
    pump_.stop();
    state_ = State::Closed;
    socket_->disconnectFromHost();
  }
  // abort() throws queued bytes away. It can emit disconnected and so run end() before the direct
  // call below; ended_ keeps the open-session counter from dropping twice.
  void resetNow() {
    pump_.stop();
    state_ = State::Closed;
    socket_->abort();
    end();
  }
  // A stalled session keeps its connection and sends nothing; resuming goes on from now, as
  // a server that was stuck does.
  void setStalled(bool stalled) {
    stalled_ = stalled;
    if (stalled) {
      pump_.stop();
    } else if (state_ == State::Streaming && !pump_.isActive()) {
      // A login accepted during the stall left its header here, and it has to precede the stream
      // bytes. The exchange empties the field, so a later resume does not send it again.
      if (!pendingHeader_.isEmpty()) send(std::exchange(pendingHeader_, QByteArray()));
      if (behaviour_.silentAfterHeader || state_ != State::Streaming) return;
      if (stream_) stream_->requestKeyFrame();
      // Clock and byte count restart together. Otherwise a pattern stream of 188000 bytes per
      // second would owe 2000 packets after a stall of two seconds and send them in one burst.
      clock_.restart();
      patternSent_ = 0;
      pump_.start();
    }
  }
  // The channel's colour changed: shown from the stream's next loop on.
  void showClip(const std::shared_ptr<const VideoClip>& clip) {
    if (stream_) stream_->replaceClip(clip);
  }

 private:
  enum class State { AwaitLogin, Streaming, Refused, Closed };

  void end() {
    pump_.stop();
    if (!ended_) {
      ended_ = true;
      --counters_.videoSessionsOpen;
    }
    state_ = State::Closed;
    // Deletion is deferred because this can run inside the socket's own signal, or while the owner
    // is walking its child list.
    deleteLater();
  }

  void onRead() {
    const QByteArray bytes = socket_->readAll();
    if (bytes.isEmpty()) return;
    log_.add(service_, peer_, bytes);
    for (const auto& e : input_.feed(bytes)) {
      // One read can carry several requests, and handling one may close the session through the
      // byte limit in send(); the rest are then dropped.
      if (state_ == State::Closed) return;
      if (e.kind == StreamInput::Event::Stop) {
        ++counters_.stopRequests;
        pump_.stop();
        state_ = State::Closed;
        socket_->disconnectFromHost();
        return;
      }
      if (state_ == State::AwaitLogin) {
        login(e.request);
      } else if (state_ == State::Streaming && e.request.command == QLatin1String("IFrame")) {
        ++counters_.keyFrameRequests;
        if (stream_) stream_->requestKeyFrame();
        // Pumps right away instead of waiting for the next timer tick.
        onPump();
      }
    }
  }

  void login(const StreamRequest& r) {
    if (findAccount(config_.accounts, r.userName, r.password) == nullptr) {
      ++counters_.loginsRefused;
      state_ = State::Refused;
      // The connection stays open after a refusal. Later requests match neither branch in
      // onRead(), but a stop still closes it.
      socket_->write(QByteArray(10, static_cast<char>(0xFF)));
      return;
    }
    ++counters_.loginsAccepted;
    state_ = State::Streaming;
    std::array<std::uint8_t, ChannelStream::kHeaderSize> header =
        makeStreamHeader(behaviour_.format);
    if (behaviour_.source == VideoBehaviour::Source::Clip) {
      stream_ = std::make_unique<ChannelStream>(channel_, behaviour_.format,
                                                clipVariant(config_.serverNumber, ColorAdjust{}));
      stream_->setVideoPesLengths(behaviour_.videoPesLengths);
      if (stream_->valid()) {
        header = stream_->header();
        // Taken before the first packet goes out, so a coloured channel starts coloured.
        if (auto clip = currentClip_()) stream_->replaceClip(std::move(clip));
      } else {
        // Without a valid clip stream the session falls back to null packets and keeps the header
        // made from the format.
        stream_.reset();
      }
    }
    if (behaviour_.badHeader) header[0] = 'X';
    // Overwrites header bytes 8 to 11; the count of 4 leaves out the literal's terminating zero.
    if (behaviour_.unknownCodec) std::copy_n("MJPG", 4, header.begin() + 8);
    const QByteArray headerBytes(reinterpret_cast<const char*>(header.data()), header.size());
    // A stuck server answers nothing at all until it recovers.
    if (stalled_) {
      pendingHeader_ = headerBytes;
      return;
    }
    send(headerBytes);
    // send() may have reached the byte limit and closed the session, so the state is checked again
    // before the pump starts.
    if (behaviour_.silentAfterHeader || state_ != State::Streaming) return;
    clock_.start();
    pump_.start();
  }

  void onPump() {
    if (state_ != State::Streaming || socket_->bytesToWrite() > kMaxQueuedBytes) return;
    out_.clear();
    if (stream_) {
      stream_->readDue(ChannelStream::Clock::now(), out_);
    } else {
      // The clock is not running yet if a key frame request calls this before the pump was ever
      // started; nothing is due then.
      const qint64 due =
          clock_.isValid() ? clock_.elapsed() * behaviour_.patternBytesPerSecond / 1000 : 0;
      // Only whole packets are sent and the remainder carries over. At 100000 bytes per second,
      // 1000 bytes are due after 10 ms: five packets make 940, and the other 60 count towards the
      // next tick. Packets held back by a full socket queue stay due in the same way.
      qint64 n = (due - patternSent_) / kTsPacket;
      for (; n > 0; --n) {
        // Null packets (PID 0x1FFF): a valid transport stream without pictures.
        const std::size_t at = out_.size();
        out_.resize(at + kTsPacket, 0xFF);
        out_[at] = 0x47;
        out_[at + 1] = 0x1F;
        out_[at + 2] = 0xFF;
        // The high nibble 1 marks a packet with payload only. The low nibble is the continuity
        // counter, which runs from 0 to 15; the wrap of cc_ at 256 does not disturb it.
        out_[at + 3] = static_cast<std::uint8_t>(0x10 | (cc_++ & 0x0F));
        patternSent_ += kTsPacket;
      }
    }
    if (!out_.empty())
      send(QByteArray(reinterpret_cast<const char*>(out_.data()),
                      static_cast<qsizetype>(out_.size())));
  }

  // Header and stream bytes both pass through here, so both count towards closeAfterBytes. A
  // negative limit means none. With a limit of 1000 and 900 bytes sent, a 188-byte packet is cut
  // to 100 and the connection closes; a limit of 0 closes it before the header.
  void send(QByteArray bytes) {
    if (behaviour_.closeAfterBytes >= 0) {
      const qint64 room = behaviour_.closeAfterBytes - sent_;
      if (bytes.size() >= room) {
        bytes.truncate(static_cast<qsizetype>(std::max<qint64>(room, 0)));
        socket_->write(bytes);
        keepSent(bytes);
        sent_ += bytes.size();
        pump_.stop();
        state_ = State::Closed;
        socket_->disconnectFromHost();
        return;
      }
    }
    socket_->write(bytes);
    keepSent(bytes);
    sent_ += bytes.size();
  }

  void keepSent(const QByteArray& bytes) {
    if (config_.keepSentVideo) log_.add(QStringLiteral("sent/") + service_, peer_, bytes);
  }

  QTcpSocket* socket_;
  const int channel_;
  const ClipSource currentClip_;
  const VideoBehaviour behaviour_;
  const SimConfig& config_;
  ReceivedLog& log_;
  SimCounters& counters_;
  const QString service_;
  const QString peer_;
  StreamInput input_;
  State state_ = State::AwaitLogin;
  bool ended_ = false;
  bool stalled_ = false;
  QByteArray pendingHeader_;  // the header of a login answered while stalled
  std::unique_ptr<ChannelStream> stream_;
  QTimer pump_;
  QElapsedTimer clock_;
  std::vector<std::uint8_t> out_;
  qint64 sent_ = 0;
  qint64 patternSent_ = 0;
  std::uint8_t cc_ = 0;
};

// "b255c90s85h255": names a coloured clip in the cache.
std::string colorTag(const ColorAdjust& c) {
  return "b" + std::to_string(c.brightness) + "c" + std::to_string(c.contrast) + "s" +
         std::to_string(c.saturation) + "h" + std::to_string(c.hue);
}

}  // namespace

// Makes coloured clips one after another on a thread of its own, so that encoding never stalls
// the simulator's streams, and posts each to the owner's thread.
class VideoPorts::ClipWorker {
 public:
  struct Job {
    ColorAdjust color;
    PtzFrame frame;
    int serverNumber = 0;
    VideoFormat format;
    std::uint64_t generation = 0;
  };

  explicit ClipWorker(VideoPorts* owner) : owner_(owner), thread_([this] { run(); }) {}
  // Waits for the clip in the making (a fraction of a second); jobs not started are dropped.
  // The owner's posted results die with the owner's QObject.
  ~ClipWorker() {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // Owner's thread: a channel's job not yet started is replaced, as it is stale.
  void add(int channel, const Job& job) {
    {
      std::lock_guard lock(lock_);
      jobs_[channel] = job;
    }
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(lock_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      // Copies the entry, since the erase below destroys the original. The map is ordered, so the
      // lowest waiting channel goes first.
      const auto [channel, job] = *jobs_.begin();
      jobs_.erase(jobs_.begin());
      // The lock is released while the clip is made; otherwise add() would block the owner's
      // thread for the whole encoding.
      lock.unlock();
      std::shared_ptr<const VideoClip> clip = make(channel, job);
      VideoPorts* owner = owner_;
      QMetaObject::invokeMethod(
          owner,
          [owner, channel = channel, generation = job.generation, clip] {
            owner->onClipMade(channel, generation, clip);
          },
          Qt::QueuedConnection);
      lock.lock();
    }
  }

  static std::shared_ptr<const VideoClip> make(int channel, const Job& job) {
    // Clamping comes before the tag is built, so an out-of-range colour shares the cached clip of
    // its clamped value.
    return VideoClip::get(channel, job.format,
                          clipVariant(job.serverNumber, job.color.clamped(), job.frame));
  }

  VideoPorts* const owner_;
  std::mutex lock_;
  std::condition_variable wake_;
  // guarded by lock_
  bool stopping_ = false;
  // guarded by lock_; per channel the newest job not yet started
  std::map<int, Job> jobs_;
  std::thread thread_;  // last: starts once the rest is built
};

VideoPorts::VideoPorts(const SimConfig& config, ReceivedLog& log, SimCounters& counters)
    : config_(config), log_(log), counters_(counters) {}

VideoPorts::~VideoPorts() = default;

void VideoPorts::setColor(int channel, const ColorAdjust& color) {
  // The tables are empty until listen() has succeeded, so earlier calls are ignored as well.
  if (channel < 0 || static_cast<std::size_t>(channel) >= colorGeneration_.size()) return;
  colors_[static_cast<std::size_t>(channel)] = color;
  remake(channel);
}

void VideoPorts::setPtzFrame(int channel, const PtzFrame& frame) {
  if (channel < 0 || static_cast<std::size_t>(channel) >= colorGeneration_.size()) return;
  frames_[static_cast<std::size_t>(channel)] = frame;
  remake(channel);
}

// Sends the worker the latest colour and view together, so changing one keeps the other. The
// worker thread is created with the first change to a clip channel.
void VideoPorts::remake(int channel) {
  const VideoBehaviour& behaviour = config_.videoOf(channel);
  if (behaviour.source != VideoBehaviour::Source::Clip) return;
  const auto at = static_cast<std::size_t>(channel);
  const std::uint64_t generation = ++colorGeneration_[at];
  if (!worker_) worker_ = std::make_unique<ClipWorker>(this);
  worker_->add(channel,
               {colors_[at], frames_[at], config_.serverNumber, behaviour.format, generation});
}

void VideoPorts::onClipMade(int channel, std::uint64_t generation,
                            std::shared_ptr<const VideoClip> clip) {
  const auto at = static_cast<std::size_t>(channel);
  // A newer colour is on its way, or the clip could not be made: keep showing what we have.
  if (generation != colorGeneration_[at] || !clip) return;
  // Stored for sessions that log in later; the loop below serves those already open.
  clips_[at] = clip;
  for (QObject* child : children()) {
    if (auto* session = dynamic_cast<VideoSession*>(child);
        session && session->channel() == channel)
      session->showClip(clip);
  }
}

std::shared_ptr<const VideoClip> VideoPorts::clipOf(int channel) const {
  return clips_[static_cast<std::size_t>(channel)];
}

template <typename Fn>
void VideoPorts::forEachSession(int channel, Fn fn) {
  for (QObject* child : children()) {
    if (auto* session = dynamic_cast<VideoSession*>(child);
        session && (channel < 0 || session->channel() == channel))
      fn(*session);
  }
}

void VideoPorts::closeConnections(int channel) {
  forEachSession(channel, [](VideoSession& s) { s.closeNow(); });
}

void VideoPorts::setStalled(int channel, bool stalled) {
  // Remembered per channel as well, because connections accepted later have to start stalled.
  for (std::size_t n = 0; n < stalled_.size(); ++n) {
    if (channel < 0 || static_cast<int>(n) == channel) stalled_[n] = stalled;
  }
  forEachSession(channel, [stalled](VideoSession& s) { s.setStalled(stalled); });
}

void VideoPorts::goAway() {
  // Accepting stops before the resets, so a client that reconnects at once does not get a new
  // session.
  for (auto& server : servers_) takeOffAir(*server);
  forEachSession(-1, [](VideoSession& s) { s.resetNow(); });
}

bool VideoPorts::comeBack() {
  bool ok = true;
  // The call stands before "&& ok" so that one failing port does not keep the others from being
  // tried.
  for (auto& server : servers_) ok = bringBackOnAir(*server) && ok;
  return ok;
}

bool VideoPorts::listen(const QString& address, int basePort, int channelCount) {
  for (int n = 0; n < channelCount; ++n) {
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress(address), static_cast<quint16>(basePort + n))) return false;
    connect(server.get(), &QTcpServer::newConnection, this, [this, n] { onConnection(n); });
    servers_.push_back(std::move(server));
  }
  // One entry per server, indexed by channel. New connections are reported from the event loop, so
  // these are filled before onConnection() reads them.
  colorGeneration_.assign(servers_.size(), 0);
  colors_.assign(servers_.size(), ColorAdjust{});
  frames_.assign(servers_.size(), PtzFrame{});
  stalled_.assign(servers_.size(), false);
  clips_.assign(servers_.size(), nullptr);
  return true;
}

void VideoPorts::onConnection(int channel) {
  QTcpServer* server = servers_[static_cast<std::size_t>(channel)].get();
  // One signal can stand for several waiting connections, so the queue is emptied.
  while (QTcpSocket* s = server->nextPendingConnection()) {
    // The clip is looked up through the callback at login, not now, so a colour finished in
    // between is still picked up.
    auto* session = new VideoSession(s, channel, config_, log_, counters_,
                                     [this, channel] { return clipOf(channel); });
    session->setParent(this);
    if (stalled_[static_cast<std::size_t>(channel)]) session->setStalled(true);
  }
}

}  // namespace sim
