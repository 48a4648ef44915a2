/*
 * Plays one stream on a thread of its own, from raw bytes to timed pictures and sound. Callers put
 * bytes into a bounded ring and change flags under lock_, then wake the thread; run() takes the
 * bytes apart into queues, decodes each picture when its time stamp falls due and hands it to the
 * display target. The queues, decoder and clock live in PlayState, which only the play thread
 * touches, so the slow work is done with lock_ released. Progress goes back to callers through
 * atomics, and the last decoded frame through pictureLock_. Shutdown joins the thread before it
 * gives up the target.
 */
#include "platform/player/stream_player.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "platform/decoder/alaw.h"
#include "platform/decoder/ffmpeg_handles.h"
#include "platform/decoder/frame_tools.h"
#include "platform/decoder/sound_output.h"
#include "platform/decoder/ts_demuxer.h"
#include "platform/decoder/video_frame_data.h"

namespace platform::player {
namespace {

using Clock = std::chrono::steady_clock;
using decoder::EsKind;
using decoder::EsPacket;

constexpr std::int64_t kTicksPerSecond = 90'000;
constexpr std::int64_t kPtsWrap = std::int64_t{1} << 33;
// A jump in the time stamps larger than this is a cut in the recording, not a pause in it.
constexpr std::int64_t kMaxPtsJump = 10 * kTicksPerSecond;
// How far the play thread takes the stream apart ahead of the picture shown.
constexpr std::size_t kAheadFrames = 50;
constexpr std::size_t kAheadBytes = 8 * 1024 * 1024;
constexpr std::size_t kChunkBytes = 64 * 1024;
// Pictures kept behind the one shown, for stepping back: the group of pictures before the
// current one and the current one, within this many bytes.
constexpr std::size_t kHistoryBytes = 16 * 1024 * 1024;
// Behind the clock by more than this at a high speed, the play thread jumps to the next key
// frame it holds; at normal or slow speed it restarts the clock instead of racing.
constexpr auto kFastLag = std::chrono::milliseconds(300);
constexpr auto kSlowLag = std::chrono::milliseconds(1000);

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Converts a decoded picture to BGRA of `size` into `out` through `sws` (kept between calls).
bool convertPicture(const AVFrame* f, QSize size, ffmpeg::SwsPtr& sws, QImage& out) {
  if (size.isEmpty()) return false;
  const int rowPixels = size.width() + FrameConverter::kRowSlackPixels;
  // The buffer is reused only while nobody else shares it, as a picture already handed out must
  // not be painted over. Rows shorter than the width plus the slack also force a new one.
  if (out.isNull() || out.size() != size || !out.isDetached() ||
      out.bytesPerLine() < rowPixels * 4) {
    out = decoder::makePicture(size, rowPixels);
    if (out.isNull()) return false;
  }
  return convertFrame(f, QRect(), size, out.bits(), out.bytesPerLine(), sws);
}

}  // namespace

// Working state of run(), kept on its stack and used without lock_. Frames move from ahead to
// history as they are shown, so the last history entry is the picture on display; stepBack depends
// on this. The byte totals must follow every push and pop, because they bound the memory held.
struct StreamPlayer::PlayState {
  struct Frame {
    std::vector<std::uint8_t> data;
    std::int64_t pts = 0;
    std::int64_t index = 0;
    bool key = false;
  };
  struct Audio {
    std::vector<std::uint8_t> data;
    std::int64_t pts = 0;
  };

  ffmpeg::CodecContextPtr codec;
  ffmpeg::FramePtr frame;
  ffmpeg::PacketPtr packet;
  ffmpeg::SwsPtr sws;
  std::array<QImage, 3> pool;
  std::size_t nextPicture = 0;

  std::deque<Frame> ahead;
  std::size_t aheadBytes = 0;
  std::deque<Frame> history;
  std::size_t historyBytes = 0;
  std::deque<Audio> audio;

  // 90000 / 25 = 3600 ticks, used until the header supplies a plausible frame rate.
  std::int64_t frameTicks = kTicksPerSecond / 25;
  std::int64_t nextIndex = 0;
  std::int64_t lastRawPts = -1;
  std::int64_t lastPts = -1;  // normalised: continuous and growing
  std::int64_t ptsOffset = 0;
  bool flushed = false;

  // The clock: media time anchorPts was due at anchorWall, and runs at 2^speed.
  bool anchored = false;
  std::int64_t anchorPts = 0;
  Clock::time_point anchorWall;
  double rate = 1.0;
  // Compared with clockSerial_ on each pass of run(); a difference drops the anchor and recomputes
  // rate.
  std::uint64_t clockSerial = ~0ull;

  std::unique_ptr<SoundOutput> sound;
  std::vector<std::int16_t> pcm;

  // At speed 1 the rate is 2: a picture 180000 ticks after anchorPts is due 180000 / 90000 / 2 = 1
  // second after anchorWall. At speed -1 the same picture is due after 4 seconds.
  Clock::time_point due(std::int64_t pts) const {
    const double seconds = static_cast<double>(pts - anchorPts) / kTicksPerSecond / rate;
    return anchorWall + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(std::max(seconds, -1e6)));
  }

  // Time stamps made continuous: a missing one follows the last picture, a wrap of the 33-bit
  // clock is undone, and a jump (a cut in the recording) is closed up.
  std::int64_t normalise(std::int64_t raw, bool video) {
    if (raw < 0) return lastPts < 0 ? 0 : lastPts + (video ? frameTicks : 0);
    // A fall of more than half the range counts as a wrap: raw 1000 after 8589934000 adds 2^33 to
    // the offset, so the two stamps end up 1592 ticks apart.
    if (lastRawPts >= 0 && raw + kPtsWrap / 2 < lastRawPts) ptsOffset += kPtsWrap;
    lastRawPts = raw;
    std::int64_t pts = raw + ptsOffset;
    // With lastPts 900000 and frameTicks 3600, a stamp of 4500000 lies beyond the allowed 900000
    // ticks. It becomes 903600, and the offset takes up the difference so that the stamps after it
    // follow on.
    if (lastPts >= 0 && (pts + kMaxPtsJump < lastPts || pts > lastPts + kMaxPtsJump)) {
      ptsOffset += lastPts + frameTicks - pts;
      pts = lastPts + frameTicks;
    }
    // Sound does not move lastPts, and a picture stamped earlier than the one before cannot pull
    // it back.
    if (video) lastPts = std::max(lastPts, pts);
    return pts;
  }

  // Adds a frame just shown and trims the oldest ones. With K P P K P held and a new key frame
  // arriving, the first three go, leaving one complete group before the new one.
  void keep(Frame&& f) {
    if (f.key) {
      // A new group of pictures: only the one before it is kept besides.
      std::size_t keys = 0;
      for (const Frame& h : history) keys += h.key ? 1 : 0;
      while (keys >= 2 && !history.empty()) {
        keys -= history.front().key ? 1 : 0;
        historyBytes -= history.front().data.size();
        history.pop_front();
        while (!history.empty() && !history.front().key) {
          historyBytes -= history.front().data.size();
          history.pop_front();
        }
      }
    }
    historyBytes += f.data.size();
    history.push_back(std::move(f));
    // This limit may cut into a group and leave frames without their key frame, which stepBack
    // checks for. The newest frame stays even if it alone exceeds the limit.
    while (historyBytes > kHistoryBytes && history.size() > 1) {
      historyBytes -= history.front().data.size();
      history.pop_front();
    }
  }

  void forgetHistory() {
    history.clear();
    historyBytes = 0;
  }

  // Prefers a pool image of the right size that nobody else holds. Otherwise it empties a slot in
  // turn and convertPicture allocates afresh; a holder of the old image keeps its own reference to
  // the pixels.
  QImage* freePicture(QSize size) {
    for (auto& p : pool) {
      if (!p.isNull() && p.size() == size && p.isDetached()) return &p;
    }
    QImage& slot = pool[nextPicture++ % pool.size()];
    slot = QImage();
    return &slot;
  }
};

StreamPlayer::StreamPlayer(int index, const StreamHeader& header,
                           std::shared_ptr<VideoTarget> target)
    : index_(index),
      header_(header),
      audio_(header.audioIsAlaw() && header.audioRate() >= 1000 && header.audioRate() <= 48000 &&
             header.audioChannels() >= 1 && header.audioChannels() <= 2),
      target_(std::move(target)),
      ticket_(target_ ? target_->attach() : 0) {
  // Started in the body, when every member is initialised, because run() uses them at once.
  thread_ = std::thread([this] { run(); });
}

StreamPlayer::~StreamPlayer() {
  shutdown();
}

// May be called repeatedly; the destructor calls it too. The flag is set under lock_ so that the
// play thread cannot miss it between its test and its wait, and the lock is released before the
// join because run() needs it to leave. A call from the play thread itself skips the join, which
// could never finish.
void StreamPlayer::shutdown() {
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    stopped_ = true;
    ring_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  // Comes after the join, so the play thread no longer presents pictures with this ticket.
  if (target_) target_->detach(ticket_);
}

// False means the data was not taken: the player is stopped, the end was marked, or the ring has
// no room. Only the last of these counts as a refused write.
bool StreamPlayer::write(ConstBytes data) {
  bool wake = false;
  {
    std::lock_guard lock(lock_);
    if (stopped_ || ended_) return false;
    if (data.empty()) return true;
    if (!showing_) return true;  // stopped: nothing more is shown, the bytes go nowhere
    // Only the change from empty to filled needs a wake-up. With bytes already waiting, the play
    // thread is either on its way to them or held back by a full ahead queue.
    wake = ring_.empty();
    if (!ring_.offer(data)) {
      ++writesRefused_;
      return false;
    }
    bytesTaken_ += data.size();
  }
  if (wake) wake_.notify_one();
  return true;
}

void StreamPlayer::markEnd() {
  {
    std::lock_guard lock(lock_);
    ended_ = true;
  }
  wake_.notify_one();
}

// Only records the request; the play thread acts on it at its next pass. False means an unknown
// command, a speed out of range or a stopped player.
bool StreamPlayer::control(int command, int value) {
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    switch (command) {
      case kPlayPlay:
      case kPlayResume:
        paused_ = false;
        speed_ = 0;
        showing_ = true;
        // Makes the play thread anchor its clock anew; otherwise the time spent paused would count
        // as lag.
        ++clockSerial_;
        break;
      case kPlayPause:
        // Needs no new serial, because each command that ends a pause raises it.
        paused_ = true;
        break;
      case kPlayStop:
        showing_ = false;
        paused_ = true;
        ring_.clear();
        break;
      case kPlayFast:
      case kPlaySlow:
        // Both commands share this check, so the sign of value, not the command, decides between
        // fast and slow.
        if (value < kMinSpeed || value > kMaxSpeed) return false;
        // A new speed plays at it, also from a pause or a single step.
        speed_ = value;
        paused_ = false;
        ++clockSerial_;
        break;
      case kPlayStepForward:
        paused_ = true;
        // Steps are counted, so several quick requests are carried out one by one.
        ++stepsForward_;
        break;
      case kPlayStepBack:
        paused_ = true;
        ++stepsBack_;
        break;
      default:
        return false;
    }
  }
  if (command == kPlayStop && target_) target_->detach(ticket_);
  wake_.notify_one();
  return true;
}

void StreamPlayer::setSound(bool on, int volume) {
  {
    std::lock_guard lock(lock_);
    soundOn_ = on;
    // 65534 is full volume, at which releaseAudio leaves the samples unscaled.
    volume_ = std::clamp(volume & 0xFFFF, 0, 65534);
  }
  wake_.notify_one();
}

// Measured between the time stamps of the first and the latest picture shown and rounded down, so
// it falls again when stepping back.
std::int32_t StreamPlayer::playedSeconds() const {
  const std::int64_t first = firstPts_.load();
  const std::int64_t last = lastPts_.load();
  if (first < 0 || last < first) return 0;
  return static_cast<std::int32_t>((last - first) / kTicksPerSecond);
}

std::int32_t StreamPlayer::playedFrames() const {
  return static_cast<std::int32_t>(playedFrames_.load());
}

std::int32_t StreamPlayer::totalFrames() const {
  return static_cast<std::int32_t>(totalFrames_.load());
}

// Takes a reference to the frame under pictureLock_ and converts it after letting go, so the play
// thread is not held up. It uses its own scaler because st.sws belongs to that thread.
QImage StreamPlayer::currentPicture() const {
  std::shared_ptr<const void> held;
  {
    std::lock_guard lock(pictureLock_);
    held = lastFrame_;
  }
  if (!held) return {};
  const auto* f = static_cast<const AVFrame*>(held.get());
  ffmpeg::SwsPtr sws;
  QImage out;
  if (!convertPicture(f, QSize(f->width, f->height), sws, out)) return {};
  return out.copy();
}

// The first group is one consistent snapshot; the atomics after it are read singly and may be a
// picture apart.
PlayerPortStats StreamPlayer::stats() const {
  PlayerPortStats s;
  {
    std::lock_guard lock(lock_);
    s.open = !stopped_;
    s.speed = speed_;
    s.paused = paused_;
    s.bytesTaken = bytesTaken_;
    s.writesRefused = writesRefused_;
  }
  s.framesDemuxed = framesDemuxed_.load();
  s.framesDecoded = framesDecoded_.load();
  s.framesShown = framesShown_.load();
  s.framesSkipped = framesSkipped_.load();
  s.audioSamples = audioSamples_.load();
  s.lastPts = lastPts_.load();
  return s;
}

void StreamPlayer::run() {
  // Linux thread names hold 15 characters and the terminator; snprintf cuts anything longer.
  char name[16];
  std::snprintf(name, sizeof name, "kplay-%02d", index_);
  pthread_setname_np(pthread_self(), name);
  ffmpeg::configureLogging();

  PlayState st;
  if (header_.frameRateNum() > 0 && header_.frameRateDen() > 0) {
    const double fps = static_cast<double>(header_.frameRateNum()) / header_.frameRateDen();
    // 50 frames a second give 1800 ticks; a rate outside 1 to 120 leaves the default of 3600.
    if (fps >= 1 && fps <= 120) st.frameTicks = static_cast<std::int64_t>(kTicksPerSecond / fps);
  }
  st.frame.reset(av_frame_alloc());
  st.packet.reset(av_packet_alloc());
  // One core per stream: sixteen windows play side by side.
  st.codec = decoder::openVideoDecoder(header_.videoCodec());
  if (!st.frame || !st.packet || !st.codec) {
    // Nothing can be shown; the port still takes (and drops) data until it is closed.
    std::unique_lock lock(lock_);
    while (!stopped_) {
      ring_.clear();
      wake_.wait(lock);
    }
    return;
  }

  // The callback runs inside feed() and flush() on the play thread, so it fills the queues without
  // lock_.
  decoder::TsDemuxer demux(
      [&](const EsPacket& es) {
        if (es.data.empty()) return true;
        if (es.kind == EsKind::Video) {
          PlayState::Frame f;
          f.data.assign(es.data.begin(), es.data.end());
          f.pts = st.normalise(es.pts, true);
          f.key = decoder::startsWithKeyFrame(es.data, header_.videoCodec());
          f.index = st.nextIndex++;
          st.aheadBytes += f.data.size();
          st.ahead.push_back(std::move(f));
          framesDemuxed_.fetch_add(1);
        } else {
          PlayState::Audio a;
          a.data.assign(es.data.begin(), es.data.end());
          a.pts = st.normalise(es.pts, false);
          st.audio.push_back(std::move(a));
        }
        return true;
      },
      audio_);

  // Decodes one access unit; the picture it yields is shown when `show` is set.
  const auto decode = [&](const PlayState::Frame& f, bool show) {
    // The data is copied into a packet from av_new_packet because FFmpeg decoders need padding
    // after the input.
    if (av_new_packet(st.packet.get(), static_cast<int>(f.data.size())) < 0) return;
    std::memcpy(st.packet->data, f.data.data(), f.data.size());
    st.packet->pts = f.pts;
    avcodec_send_packet(st.codec.get(), st.packet.get());
    av_packet_unref(st.packet.get());
    // One access unit may yield no picture or several, so the decoder is drained each time.
    while (avcodec_receive_frame(st.codec.get(), st.frame.get()) == 0) {
      framesDecoded_.fetch_add(1);
      if (show) {
        // The clone shares the decoder's buffers rather than copying pixels, and keeps them alive
        // after the unref below. It is stored even when the target has no size, so
        // currentPicture() still works.
        std::shared_ptr<AVFrame> kept(av_frame_clone(st.frame.get()), FrameDeleter{});
        if (kept) {
          std::lock_guard lock(pictureLock_);
          lastFrame_ = std::move(kept);
        }
        const QSize size = target_ ? target_->displaySize() : QSize();
        QImage* picture = st.freePicture(size);
        // Without a target the size is empty, and the test stops before target_ is used.
        if (!size.isEmpty() && convertPicture(st.frame.get(), size, st.sws, *picture) &&
            target_->present(ticket_, *picture)) {
          framesShown_.fetch_add(1);
        }
      }
      av_frame_unref(st.frame.get());
    }
    // The position follows the access unit passed in, even if the decoder gave no picture for it.
    if (show) {
      if (firstPts_.load() < 0) firstPts_.store(f.pts);
      lastPts_.store(f.pts);
      playedFrames_.store(f.index + 1);
      if (auto* hook = AfterShowForTests.load()) hook(index_, f.index);
    }
  };

  // Needs a non-empty ahead queue. The frame goes to history after decoding, where a later step
  // back finds it.
  const auto playNext = [&] {
    PlayState::Frame f = std::move(st.ahead.front());
    st.ahead.pop_front();
    st.aheadBytes -= f.data.size();
    decode(f, true);
    st.keep(std::move(f));
  };

  // Shows the picture before the current one by decoding again from its key frame. With K0 P1 P2
  // P3 held, P3 returns to the front of ahead, K0 and P1 are decoded unseen and P2 is shown. If
  // the current picture is itself a key frame, the group before it is used.
  const auto stepBack = [&] {
    if (st.history.size() < 2) return;
    PlayState::Frame current = std::move(st.history.back());
    st.history.pop_back();
    st.historyBytes -= current.data.size();
    std::size_t key = st.history.size();
    for (std::size_t i = st.history.size(); i-- > 0;) {
      if (st.history[i].key) {
        key = i;
        break;
      }
    }
    // The key frame has been trimmed away: the current picture goes back and nothing changes.
    if (key == st.history.size()) {
      st.historyBytes += current.data.size();
      st.history.push_back(std::move(current));
      return;
    }
    st.aheadBytes += current.data.size();
    st.ahead.push_front(std::move(current));
    // Clears the references to later pictures, so decoding can start over at the key frame.
    avcodec_flush_buffers(st.codec.get());
    for (std::size_t i = key; i < st.history.size(); ++i) {
      decode(st.history[i], i + 1 == st.history.size());
    }
  };

  // Sound whose time has come goes out at normal speed while the sound is on; otherwise it is
  // dropped, as it would be heard at the wrong pitch.
  const auto releaseAudio = [&](Clock::time_point now, bool audible, int volume) {
    while (!st.audio.empty() && st.anchored && st.due(st.audio.front().pts) <= now) {
      const PlayState::Audio& a = st.audio.front();
      if (audible) {
        if (!st.sound) {
          st.sound = std::make_unique<SoundOutput>(static_cast<int>(header_.audioRate()),
                                                   header_.audioChannels());
        }
        st.pcm.resize(a.data.size());
        expandAlaw(a.data, st.pcm);
        if (volume < 65534) {
          // A sample of 10000 at volume 32767 becomes 5000. The largest product, 32768 * 65533,
          // still fits in an int.
          for (auto& s : st.pcm) s = static_cast<std::int16_t>(s * volume / 65534);
        }
        st.sound->write(st.pcm);
        audioSamples_.fetch_add(a.data.size());
      }
      st.audio.pop_front();
    }
    if (!audible && st.sound) {
      st.sound->stop();
      st.sound.reset();
    }
  };

  std::vector<std::uint8_t> chunk;
  chunk.reserve(kChunkBytes);
  std::unique_lock lock(lock_);
  // Each pass starts with lock_ held, does at most one piece of work with it released, and then
  // reads the flags again. The order sets the priority: stop, fill the queues, steps, then timed
  // play.
  for (;;) {
    if (stopped_) break;
    const bool paused = paused_;
    const int speed = speed_;
    const bool audible = soundOn_ && speed == 0 && !paused && showing_;
    const int volume = volume_;
    if (clockSerial_ != st.clockSerial) {
      st.clockSerial = clockSerial_;
      st.anchored = false;
      st.rate = std::ldexp(1.0, speed);
    }
    if (!showing_) {
      ring_.clear();
      wake_.wait(lock);
      continue;
    }
    // One chunk a pass keeps commands prompt. This runs while paused too, so pictures are ready
    // for a step, and the last chunk may carry the queue past its limits.
    if (!ring_.empty() && st.ahead.size() < kAheadFrames && st.aheadBytes < kAheadBytes) {
      ring_.take(chunk, kChunkBytes);
      lock.unlock();
      demux.feed(chunk);
      lock.lock();
      continue;
    }
    // Runs once. write() refuses data after the end mark and the ring is empty, so once flush()
    // has released what the demuxer held, nextIndex is the final count.
    if (ended_ && ring_.empty() && !st.flushed) {
      lock.unlock();
      demux.flush();
      st.flushed = true;
      totalFrames_.store(st.nextIndex);
      lock.lock();
      continue;
    }
    if (stepsBack_ > 0) {
      --stepsBack_;
      lock.unlock();
      stepBack();
      // The clock stood still for the step; playing on starts it afresh from the next picture.
      st.anchored = false;
      lock.lock();
      continue;
    }
    // A step forward stays pending until a picture has arrived.
    if (stepsForward_ > 0 && !st.ahead.empty()) {
      --stepsForward_;
      lock.unlock();
      playNext();
      st.anchored = false;
      lock.lock();
      continue;
    }
    if (paused || st.ahead.empty()) {
      // With no picture queued, sound that falls due still goes out; the 40 ms wait below sets how
      // often it is checked.
      if (!paused && st.anchored && !st.audio.empty()) {
        lock.unlock();
        releaseAudio(Clock::now(), audible, volume);
        lock.lock();
      }
      wake_.wait_for(lock, std::chrono::milliseconds(paused ? 1000 : 40));
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (!st.anchored) {
      st.anchored = true;
      st.anchorPts = st.ahead.front().pts;
      st.anchorWall = now;
    }
    Clock::time_point due = st.due(st.ahead.front().pts);
    if (now - due > (speed > 0 ? Clock::duration(kFastLag) : Clock::duration(kSlowLag))) {
      lock.unlock();
      // The search starts after the front frame, since jumping to that one would gain nothing. The
      // queue is not empty here, so begin() + 1 is valid.
      auto key = std::find_if(st.ahead.begin() + 1, st.ahead.end(),
                              [](const PlayState::Frame& f) { return f.key; });
      if (speed > 0 && key != st.ahead.end()) {
        // Too slow for this speed: the pictures up to the next key frame are passed over.
        const auto skipped = static_cast<std::uint64_t>(key - st.ahead.begin());
        for (auto it = st.ahead.begin(); it != key; ++it) st.aheadBytes -= it->data.size();
        st.ahead.erase(st.ahead.begin(), key);
        framesSkipped_.fetch_add(skipped);
        // After the jump the history no longer adjoins the next picture, and the decoder's
        // references belong to frames left behind.
        st.forgetHistory();
        avcodec_flush_buffers(st.codec.get());
      }
      // Also reached without a jump: the front picture then counts as due now, and the lost time
      // is not made up.
      st.anchorPts = st.ahead.front().pts;
      st.anchorWall = now;
      due = now;
      lock.lock();
      continue;
    }
    if (due > now) {
      Clock::time_point until = due;
      // Sleeps until the picture or the sound is due, whichever is first; a command wakes it
      // sooner. If only sound is due, control falls through and the picture waits for a later
      // pass.
      if (!st.audio.empty()) until = std::min(until, st.due(st.audio.front().pts));
      if (until > now) {
        wake_.wait_until(lock, until);
        continue;
      }
    }
    lock.unlock();
    releaseAudio(now, audible, volume);
    if (due <= now) playNext();
    lock.lock();
  }
  // The loop leaves with lock_ held, and it is released before the sound output is stopped.
  lock.unlock();
  if (st.sound) st.sound->stop();
}

}  // namespace platform::player
