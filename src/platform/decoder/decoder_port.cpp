#include "platform/decoder/decoder_port.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/decoder/alaw.h"
#include "platform/decoder/ffmpeg_handles.h"
#include "platform/decoder/frame_tools.h"
#include "platform/decoder/sound_output.h"
#include "platform/decoder/t15dec.h"
#include "platform/decoder/ts_demuxer.h"
#include "platform/decoder/video_frame_data.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace platform::decoder {
namespace {

// The region rectangle's picture space, whatever the stream's real size.
constexpr int kRegionSpaceWidth = 352;
constexpr int kRegionSpaceHeight = 288;
// Pictures of at most this many pixels (CIF) may go to the window as decoded frames.
constexpr std::int64_t kDirectSourceArea = 352 * 288;
// One turn of the decode loop takes at most this much, so the input buffer frees up steadily.
constexpr std::size_t kChunkBytes = 128 * 1024;
// Pixels of the decoded picture that a region covers, on chroma-aligned edges; empty when the
// rectangle has no area.
QRect sourcePixels(const QRect& region, int width, int height, const AVPixFmtDescriptor* desc) {
  if (region.isEmpty()) return QRect(0, 0, width, height);
  const int ax = 1 << desc->log2_chroma_w;
  const int ay = 1 << desc->log2_chroma_h;
  const auto scaleDown = [](int v, int size, int space, int align) {
    return static_cast<int>(static_cast<std::int64_t>(v) * size / space) / align * align;
  };
  const auto scaleUp = [](int v, int size, int space, int align) {
    const auto s = (static_cast<std::int64_t>(v) * size + space - 1) / space;
    return static_cast<int>(std::min<std::int64_t>((s + align - 1) / align * align, size));
  };
  const int x0 = scaleDown(region.left(), width, kRegionSpaceWidth, ax);
  const int y0 = scaleDown(region.top(), height, kRegionSpaceHeight, ay);
  const int x1 = scaleUp(region.left() + region.width(), width, kRegionSpaceWidth, ax);
  const int y1 = scaleUp(region.top() + region.height(), height, kRegionSpaceHeight, ay);
  if (x1 <= x0 || y1 <= y0) return {};
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

bool ByteRing::reserve(std::size_t total) {
  if (total <= capacity_) return true;
  std::size_t grown = std::max(capacity_ * 2, kInitialBytes);
  grown = std::max(total, std::min(grown, std::max(limit_, total)));
  std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[grown]);
  if (!bigger) return false;
  const std::size_t first = std::min(size_, capacity_ - head_);
  if (size_ > 0) {
    std::memcpy(bigger.get(), buf_.get() + head_, first);
    std::memcpy(bigger.get() + first, buf_.get(), size_ - first);
  }
  buf_ = std::move(bigger);
  capacity_ = grown;
  head_ = 0;
  return true;
}

bool ByteRing::offer(ConstBytes data) {
  if (size_ + data.size() > limit_ && size_ != 0) return false;
  if (!reserve(size_ + data.size())) return false;
  push(data);
  return true;
}

void ByteRing::push(ConstBytes data) {
  if (data.empty()) return;
  const std::size_t cap = capacity_;
  std::size_t tail = (head_ + size_) % cap;
  const std::size_t first = std::min(data.size(), cap - tail);
  std::memcpy(buf_.get() + tail, data.data(), first);
  if (first < data.size()) std::memcpy(buf_.get(), data.data() + first, data.size() - first);
  size_ += data.size();
}

void ByteRing::take(std::vector<std::uint8_t>& out, std::size_t maxBytes) {
  const std::size_t n = std::min(size_, maxBytes);
  out.resize(n);
  if (n == 0) return;
  const std::size_t cap = capacity_;
  const std::size_t first = std::min(n, cap - head_);
  std::memcpy(out.data(), buf_.get() + head_, first);
  if (first < n) std::memcpy(out.data() + first, buf_.get(), n - first);
  head_ = (head_ + n) % cap;
  size_ -= n;
  if (size_ == 0) {
    head_ = 0;
    // The room a block beyond the limit needed is not kept.
    if (capacity_ > limit_) {
      buf_.reset();
      capacity_ = 0;
    }
  }
}

// What the decode thread owns: FFmpeg state and its copy of the bindings. Touched by no other
// thread.
struct Port::DecodeState {
  struct Converter {
    ffmpeg::SwsPtr sws;
    std::array<QImage, 3> pool;
    std::size_t next = 0;
    // A picture of `size` that nobody else holds, so it can be written in place.
    QImage* freePicture(QSize size) {
      for (auto& p : pool) {
        if (!p.isNull() && p.size() == size && p.isDetached()) return &p;
      }
      QImage& slot = pool[next++ % pool.size()];
      slot = makePicture(size, size.width() + FrameConverter::kRowSlackPixels);
      return slot.isNull() ? nullptr : &slot;
    }
  };

  ffmpeg::CodecContextPtr codec;
  bool codecFailed = false;
  ffmpeg::FramePtr frame;
  ffmpeg::PacketPtr packet;
  Binding main;
  Binding zoom;
  std::shared_ptr<SoundOutput> sound;
  std::uint64_t bindingSerial = ~0ull;
  int quality = 1;
  bool skippingLoopFilter = false;
  Converter mainConverter;
  Converter zoomConverter;
  std::vector<std::int16_t> pcm;
};

Port::Port(int index, const StreamHeader& header)
    : index_(index),
      header_(header),
      audio_(header.audioIsAlaw() && header.audioRate() >= 1000 && header.audioRate() <= 48000 &&
             header.audioChannels() >= 1 && header.audioChannels() <= 2) {
  thread_ = std::thread([this] { run(); });
}

Port::~Port() {
  shutdown();
}

void Port::unbind(Binding& binding, bool clearPicture) {
  if (binding.target) {
    if (clearPicture) {
      binding.target->detach(binding.ticket);
    } else {
      binding.target->attach();  // only invalidates the ticket, the picture stays
    }
  }
  binding = Binding{};
}

void Port::shutdown() {
  std::shared_ptr<SoundOutput> sound;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    stopped_ = true;
    stopFlag_.store(true);
    playing_ = false;
    dropInput();
    unbind(main_, true);
    unbind(zoom_, false);
    sound = std::move(sound_);
    bindingSerial_.fetch_add(1);
  }
  wake_.notify_all();
  if (sound) sound->stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Port::input(ConstBytes data) {
  bool wake = false;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    if (data.empty()) return true;
    wake = ring_.empty() && playing_;
    if (!ring_.offer(data)) {
      ++blocksRefused_;
      return false;
    }
    bytesTaken_ += data.size();
    const Clock::time_point now = Clock::now();
    if (!arrivals_.empty() && now - arrivals_.back().at < kArrivalGrain) {
      arrivals_.back().end = bytesTaken_;
    } else {
      if (arrivals_.size() == kMaxArrivalMarks) arrivals_.pop_front();
      arrivals_.push_back({bytesTaken_, now});
    }
  }
  if (wake) wake_.notify_one();
  return true;
}

void Port::resetSource() {
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    dropInput();
    resetSerial_.fetch_add(1);
  }
  wake_.notify_one();
}

bool Port::play(std::shared_ptr<VideoTarget> target) {
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    if (main_.target != target) {
      unbind(main_, true);
      if (target) main_ = Binding{target, target->attach(), {}, 0};
    }
    playing_ = true;
    bindingSerial_.fetch_add(1);
  }
  wake_.notify_one();
  return true;
}

void Port::stop() {
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    playing_ = false;
    dropInput();
    unbind(main_, true);
    unbind(zoom_, false);
    resetSerial_.fetch_add(1);
    bindingSerial_.fetch_add(1);
  }
  wake_.notify_one();
}

bool Port::setRegion(int region, QRect sourceRect, std::shared_ptr<VideoTarget> target,
                     bool enable) {
  std::lock_guard lock(lock_);
  if (stopped_ || !target) return false;
  if (!enable) {
    if (zoom_.target != target || zoom_.region != region) return false;
    unbind(zoom_, false);
    bindingSerial_.fetch_add(1);
    return true;
  }
  const QRect space(0, 0, kRegionSpaceWidth, kRegionSpaceHeight);
  const QRect clipped = sourceRect.normalized().intersected(space);
  if (clipped.isEmpty()) return false;
  if (zoom_.target != target) {
    unbind(zoom_, false);
    zoom_.target = target;
    zoom_.ticket = target->attach();
  }
  zoom_.sourceRect = clipped;
  zoom_.region = region;
  bindingSerial_.fetch_add(1);
  return true;
}

bool Port::setSound(bool on) {
  std::shared_ptr<SoundOutput> old;
  std::shared_ptr<SoundOutput> fresh;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    if (on && sound_) return true;
  }
  if (on && audio_) {
    fresh = std::make_shared<SoundOutput>(static_cast<int>(header_.audioRate()),
                                          header_.audioChannels());
  }
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    if (on && sound_) return true;
    old = std::move(sound_);
    sound_ = std::move(fresh);
    bindingSerial_.fetch_add(1);
  }
  // The decode thread may still hold the old output until its next audio; silence it now.
  if (old) old->stop();
  // A stream without audio has nothing to switch; the call still succeeds, as silence.
  return true;
}

void Port::setQuality(int quality) {
  std::lock_guard lock(lock_);
  quality_ = quality;
  bindingSerial_.fetch_add(1);
}

DecoderPortStats Port::stats() const {
  DecoderPortStats s;
  {
    std::lock_guard lock(lock_);
    s.open = !stopped_;
    s.playing = playing_;
    s.soundOn = sound_ != nullptr;
    s.bytesTaken = bytesTaken_;
    s.blocksRefused = blocksRefused_;
    s.bytesBuffered = ring_.size();
  }
  s.picturesDecoded = picturesDecoded_.load();
  s.picturesDamaged = picturesDamaged_.load();
  s.picturesShown = picturesShown_.load();
  s.picturesUndeblocked = picturesUndeblocked_.load();
  s.decodeErrors = decodeErrors_.load();
  s.audioSamples = audioSamples_.load();
  s.headersSkipped = headersSkipped_.load();
  s.bytesSkipped = bytesSkipped_.load();
  s.behindMs = behindMs_.load();
  s.behindMaxMs = behindMaxMs_.load();
  s.picturesSkippedLate = picturesSkippedLate_.load();
  s.lateEpisodes = lateEpisodes_.load();
  for (std::size_t i = 0; i < kBehindBuckets; ++i) {
    s.behindHistogram[i] = behindHistogram_[i].load(std::memory_order_relaxed);
  }
  s.openMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - openedAt_).count();
  if (const auto first = firstPictureNs_.load(); first >= 0) s.firstPictureMs = first / 1'000'000;
  const std::uint64_t output = outputSize_.load(std::memory_order_relaxed);
  s.outputWidth = static_cast<int>(output >> 32);
  s.outputHeight = static_cast<int>(output & 0xFFFFFFFFu);
  s.pictureWidth = pictureWidth_.load();
  s.pictureHeight = pictureHeight_.load();
  return s;
}

bool Port::idle() const {
  std::lock_guard lock(lock_);
  return !stopped_ && !busy_ && (ring_.empty() || !playing_);
}

namespace {
std::atomic<int> latencyBoundMs{static_cast<int>(Port::kMaxBehind.count())};
}  // namespace

int liveLatencyBoundMs() {
  return latencyBoundMs.load(std::memory_order_relaxed);
}

void setLiveLatencyBoundMs(int ms) {
  latencyBoundMs.store(ms);
}

void Port::dropInput() {
  ring_.clear();
  bytesOut_ = bytesTaken_;
  arrivals_.clear();
}

Port::Clock::time_point Port::arrivalOf(std::uint64_t position) {
  std::lock_guard lock(lock_);
  while (!arrivals_.empty() && arrivals_.front().end <= position) arrivals_.pop_front();
  // Past the last mark (its bytes were dropped meanwhile): it is as new as anything.
  return arrivals_.empty() ? Clock::now() : arrivals_.front().at;
}

bool Port::interrupted(std::uint64_t resetSerial) const {
  return stopFlag_.load(std::memory_order_relaxed) ||
         resetSerial_.load(std::memory_order_relaxed) != resetSerial;
}

void Port::run() {
  char name[16];
  std::snprintf(name, sizeof name, "kdec-%02d", index_);
  pthread_setname_np(pthread_self(), name);
  ffmpeg::configureLogging();

  DecodeState st;
  st.frame.reset(av_frame_alloc());
  st.packet.reset(av_packet_alloc());
  if (!st.frame || !st.packet) return;

  std::uint64_t seenReset = resetSerial_.load();
  std::uint64_t currentReset = seenReset;

  const auto refreshBindings = [&] {
    const std::uint64_t serial = bindingSerial_.load(std::memory_order_acquire);
    if (serial == st.bindingSerial) return;
    std::lock_guard lock(lock_);
    st.bindingSerial = bindingSerial_.load();
    st.main = main_;
    st.zoom = zoom_;
    st.sound = sound_;
    st.quality = quality_;
  };

  // In a split screen a D1 picture is shown at a tenth of its area or less, where deblocking
  // changes nothing one can see but costs a quarter of the decoding. The filter is left out
  // from a key frame on while every window is that small (quality 1 and below), and back in at
  // once when a window grows, so a maximised panel never shows the drift.
  const auto chooseLoopFilter = [&](const EsPacket& es) {
    const std::int64_t picture =
        static_cast<std::int64_t>(pictureWidth_.load()) * pictureHeight_.load();
    const auto small = [&](const Binding& b) {
      if (!b.target) return true;
      const QSize s = b.target->displaySize();
      return picture > 0 && static_cast<std::int64_t>(s.width()) * s.height() * 4 <= picture;
    };
    const bool allSmall = st.quality <= 1 && small(st.main) && small(st.zoom);
    if (!allSmall) {
      st.skippingLoopFilter = false;
    } else if (!st.skippingLoopFilter && startsWithKeyFrame(es.data, header_.videoCodec())) {
      st.skippingLoopFilter = true;
    }
    st.codec->skip_loop_filter = st.skippingLoopFilter ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
  };

  // A small picture shown at half its size or more goes to the window as the decoded frame
  // itself (a reference, not a copy), which the window converts straight into its pixels when
  // it draws it, so the bytes written on the way are those on screen: measured against
  // converting here and copying the result, a CIF picture in a 2 x 2 grid or alone costs the
  // client 10-15 % less. Anything else is converted here, while the decoded frame is still in
  // this core's cache: a picture shrunk further leaves a small result for the window to copy,
  // and a D1 picture converted by the UI thread at its own size cost 10-20 % more (its 600 KB
  // frame read back from another core).
  const auto hand = [&](const AVFrame* f, const Binding& b, DecodeState::Converter& conv) {
    if (!b.target) return;
    const QSize out = b.target->displaySize();
    if (out.isEmpty()) return;
    const auto* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return;
    QRect src(0, 0, f->width, f->height);
    if (!b.sourceRect.isEmpty()) {
      if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR)) return;
      src = sourcePixels(b.sourceRect, f->width, f->height, desc);
      if (src.isEmpty()) return;
    }
    bool presented = false;
    const std::int64_t sourceArea = static_cast<std::int64_t>(src.width()) * src.height();
    if (sourceArea <= kDirectSourceArea &&
        2 * static_cast<std::int64_t>(out.width()) * out.height() >= sourceArea) {
      auto frame = std::make_shared<VideoFrame>();
      frame->frame.reset(av_frame_clone(f));
      if (!frame->frame) return;
      frame->source = src;
      frame->shownAt = out;
      presented = b.target->present(b.ticket, std::shared_ptr<const VideoFrame>(std::move(frame)));
    } else {
      QImage* picture = conv.freePicture(out);
      if (picture == nullptr ||
          !convertFrame(f, src, out, picture->bits(), picture->bytesPerLine(), conv.sws)) {
        return;
      }
      presented = b.target->present(b.ticket, *picture);
    }
    if (presented) {
      picturesShown_.fetch_add(1);
      if (&b == &st.main) {
        outputSize_.store(static_cast<std::uint64_t>(out.width()) << 32 |
                              static_cast<std::uint32_t>(out.height()),
                          std::memory_order_relaxed);
      }
    }
  };

  // Where in the input the demuxer is: the chunk's first byte plus what it has taken of the
  // chunk since (a partial packet carried over is a few hundred bytes of error at most).
  std::uint64_t chunkStart = 0;
  std::uint64_t consumedAtChunk = 0;
  bool skippingLate = false;
  const auto demuxedBytes = [](const TsDemuxerCounters& c) {
    return c.packets * kTsPacketSize + c.headersSkipped * StreamHeader::kSize + c.bytesSkipped;
  };
  const TsDemuxer* demuxer = nullptr;

  // True when the picture should be decoded; false while pictures are skipped to catch up.
  const auto keepUp = [&](const EsPacket& es) -> bool {
    const std::uint64_t position = chunkStart + demuxedBytes(demuxer->counters()) - consumedAtChunk;
    const auto behind =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - arrivalOf(position))
            .count();
    behindMs_.store(behind, std::memory_order_relaxed);
    if (behind > behindMaxMs_.load(std::memory_order_relaxed)) behindMaxMs_.store(behind);
    if (skippingLate) {
      if (behind > kResumeBehind.count() || !startsWithKeyFrame(es.data, header_.videoCodec())) {
        picturesSkippedLate_.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      skippingLate = false;
    } else if (const int bound = liveLatencyBoundMs(); bound > 0 && behind > bound) {
      skippingLate = true;
      lateEpisodes_.fetch_add(1, std::memory_order_relaxed);
      picturesSkippedLate_.fetch_add(1, std::memory_order_relaxed);
      std::fprintf(stderr,
                   "kestrova: live picture of port %d is %lld ms behind its input; skipping "
                   "to the next key frame\n",
                   index_, static_cast<long long>(behind));
      return false;
    }
    const std::size_t bucket = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<std::int64_t>(behind, 0) / kBehindBucketMs),
        kBehindBuckets - 1);
    behindHistogram_[bucket].fetch_add(1, std::memory_order_relaxed);
    return true;
  };

  const auto decodeVideo = [&](const EsPacket& es) -> bool {
    if (!st.codec && !st.codecFailed) {
      st.codec = openVideoDecoder(header_.videoCodec());
      st.codecFailed = !st.codec;
    }
    if (!st.codec || es.data.empty()) return true;
    if (es.data.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
      return true;
    }
    if (!keepUp(es)) return !interrupted(currentReset);
    refreshBindings();
    chooseLoopFilter(es);
    if (av_new_packet(st.packet.get(), static_cast<int>(es.data.size())) < 0) return true;
    std::memcpy(st.packet->data, es.data.data(), es.data.size());
    st.packet->pts = es.pts >= 0 ? es.pts : AV_NOPTS_VALUE;
    const int sent = avcodec_send_packet(st.codec.get(), st.packet.get());
    av_packet_unref(st.packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) decodeErrors_.fetch_add(1);
    for (;;) {
      const int got = avcodec_receive_frame(st.codec.get(), st.frame.get());
      if (got != 0) break;
      if (picturesDecoded_.fetch_add(1) == 0) {
        firstPictureNs_.store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - openedAt_).count());
      }
      if (st.frame->decode_error_flags != 0) picturesDamaged_.fetch_add(1);
      if (st.skippingLoopFilter) picturesUndeblocked_.fetch_add(1);
      pictureWidth_.store(st.frame->width);
      pictureHeight_.store(st.frame->height);
      if (!interrupted(currentReset)) {
        refreshBindings();
        hand(st.frame.get(), st.main, st.mainConverter);
        hand(st.frame.get(), st.zoom, st.zoomConverter);
      }
      av_frame_unref(st.frame.get());
    }
    return !interrupted(currentReset);
  };

  const auto playAudio = [&](const EsPacket& es) -> bool {
    audioSamples_.fetch_add(es.data.size());
    refreshBindings();
    if (st.sound) {
      st.pcm.resize(es.data.size());
      expandAlaw(es.data, st.pcm);
      st.sound->write(st.pcm);
    }
    return !interrupted(currentReset);
  };

  TsDemuxer demux(
      [&](const EsPacket& es) {
        return es.kind == EsKind::Video ? decodeVideo(es) : playAudio(es);
      },
      audio_);
  demuxer = &demux;

  std::vector<std::uint8_t> chunk;
  chunk.reserve(kChunkBytes);
  for (;;) {
    {
      std::unique_lock lock(lock_);
      busy_ = false;
      wake_.wait(lock, [&] {
        return stopped_ || (playing_ && !ring_.empty()) || resetSerial_.load() != seenReset;
      });
      if (stopped_) break;
      currentReset = resetSerial_.load();
      ring_.take(chunk, playing_ ? kChunkBytes : 0);
      chunkStart = bytesOut_;
      bytesOut_ += chunk.size();
      busy_ = true;
    }
    consumedAtChunk = demuxedBytes(demux.counters());
    if (currentReset != seenReset) {
      // The bytes before the gap are gone: a partial packet or picture must not be glued to
      // what follows, and the next picture that can be shown is the next key frame.
      seenReset = currentReset;
      demux.reset();
      if (st.codec) avcodec_flush_buffers(st.codec.get());
    }
    if (chunk.empty()) continue;
    demux.feed(chunk);
    headersSkipped_.store(demux.counters().headersSkipped);
    bytesSkipped_.store(demux.counters().bytesSkipped);
  }
}

}  // namespace platform::decoder
