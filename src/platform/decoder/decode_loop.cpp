#include "platform/decoder/decode_loop.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/decoder/alaw.h"
#include "platform/decoder/decoder_port.h"
#include "platform/decoder/ffmpeg_handles.h"
#include "platform/decoder/frame_tools.h"
#include "platform/decoder/sound_output.h"
#include "platform/decoder/t15dec.h"
#include "platform/decoder/ts_demuxer.h"
#include "platform/decoder/video_frame_data.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/pixdesc.h>
}

namespace platform::decoder {
namespace {

// Pictures larger than D1 go to the window as decoded frames when shown at their own size.
constexpr std::int64_t kLargeSourceArea = 704 * 576;
// One turn of the decode loop takes at most this much, so the input buffer frees up steadily.
constexpr std::size_t kChunkBytes = 128 * 1024;

std::int64_t areaOf(QSize s) {
  return static_cast<std::int64_t>(s.width()) * s.height();
}

}  // namespace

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

// A picture is converted here, while the decoded frame is still in this core's cache, and the
// window copies the result. Converting in the window instead reads the frame back from another
// core: measured in alternating runs, a CIF picture in a 2 x 2 grid or alone in a large panel
// then cost the whole client 3-27 % more, and a D1 picture 10-20 % more. Only a large picture
// shown at its own size (a channel full screen) goes as the frame: converted here, its 8 MB at
// 1080p were copied into the window by the UI thread, 10-15 % of a bare decode and conversion,
// more than the conversion gains from this core's cache.
Handover handoverFor(QSize source, QSize shown) {
  if (areaOf(source) > kLargeSourceArea && shown == source) return Handover::Frame;
  return Handover::Converted;
}

bool smallBeside(QSize shown, std::int64_t pictureArea) {
  return pictureArea > 0 && areaOf(shown) * 4 <= pictureArea;
}

PacketBuffers::~PacketBuffers() {
  av_buffer_pool_uninit(&pool_);
}

bool PacketBuffers::fill(AVPacket* packet, ConstBytes data) {
  if (data.size() > TsDemuxer::kMaxUnitSize) {
    if (data.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
      return false;
    }
    if (av_new_packet(packet, static_cast<int>(data.size())) < 0) return false;
    std::memcpy(packet->data, data.data(), data.size());
    return true;
  }
  const std::size_t need = data.size() + AV_INPUT_BUFFER_PADDING_SIZE;
  if (need > size_) {
    std::size_t size = kSmallest;
    while (size < need) size *= 2;
    // Buffers the decoder still holds go back to the old pool, which frees them then.
    av_buffer_pool_uninit(&pool_);
    pool_ = av_buffer_pool_init(size, nullptr);
    size_ = pool_ != nullptr ? size : 0;
    if (pool_ == nullptr) return false;
  }
  AVBufferRef* buffer = av_buffer_pool_get(pool_);
  if (buffer == nullptr) return false;
  packet->buf = buffer;
  packet->data = buffer->data;
  packet->size = static_cast<int>(data.size());
  std::memcpy(packet->data, data.data(), data.size());
  std::memset(packet->data + data.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return true;
}

// The decode thread's loop and what it owns: FFmpeg state and its copy of the port's bindings.
// Touched by no other thread; it reads the port under the port's lock or through its atomics.
class Port::DecodeLoop {
 public:
  explicit DecodeLoop(Port& port) : port_(port) {}
  void run();

 private:
  struct Converter {
    ffmpeg::SwsPtr sws;
    std::array<QImage, 3> pool;
    std::size_t next = 0;
    // A picture of `size` that nobody else holds, so it can be written in place; one the window
    // still paints is never written.
    QImage* freePicture(QSize size);
  };

  bool takeInput();
  void refreshBindings();
  void chooseLoopFilter(const EsPacket& es);
  bool keepUp(const EsPacket& es);
  bool decodeVideo(const EsPacket& es);
  void picturesOut();
  bool playAudio(const EsPacket& es);
  void hand(const AVFrame* f, const Binding& b, Converter& conv);
  // Bytes the demuxer has taken since the port opened (or since its last reset).
  std::uint64_t demuxedBytes() const;
  bool interrupted() const { return port_.interrupted(currentReset_); }

  Port& port_;
  ffmpeg::CodecContextPtr codec_;
  bool codecFailed_ = false;
  ffmpeg::FramePtr frame_{av_frame_alloc()};
  ffmpeg::PacketPtr packet_{av_packet_alloc()};
  PacketBuffers packetBuffers_;
  Binding main_;
  Binding zoom_;
  std::shared_ptr<SoundOutput> sound_;
  std::uint64_t bindingSerial_ = ~0ull;
  int quality_ = 1;
  bool skippingLoopFilter_ = false;
  bool skippingLate_ = false;
  Converter mainConverter_;
  Converter zoomConverter_;
  std::vector<std::int16_t> pcm_;
  std::vector<std::uint8_t> chunk_;
  std::uint64_t seenReset_ = port_.resetSerial_.load();
  std::uint64_t currentReset_ = seenReset_;
  // Where in the input the demuxer is: the chunk's first byte plus what it has taken of the
  // chunk since (a partial packet carried over is a few hundred bytes of error at most).
  std::uint64_t chunkStart_ = 0;
  std::uint64_t consumedAtChunk_ = 0;
  TsDemuxer demux_{[this](const EsPacket& es) {
                     return es.kind == EsKind::Video ? decodeVideo(es) : playAudio(es);
                   },
                   port_.audio_};
};

void Port::run() {
  char name[16];
  std::snprintf(name, sizeof name, "kdec-%02d", index_);
  pthread_setname_np(pthread_self(), name);
  ffmpeg::configureLogging();
  DecodeLoop(*this).run();
}

QImage* Port::DecodeLoop::Converter::freePicture(QSize size) {
  for (auto& p : pool) {
    if (!p.isNull() && p.size() == size && p.isDetached()) return &p;
  }
  QImage& slot = pool[next++ % pool.size()];
  slot = makePicture(size, size.width() + FrameConverter::kRowSlackPixels);
  return slot.isNull() ? nullptr : &slot;
}

void Port::DecodeLoop::run() {
  if (!frame_ || !packet_) return;
  chunk_.reserve(kChunkBytes);
  while (takeInput()) {
    if (chunk_.empty()) continue;
    demux_.feed(chunk_);
    port_.headersSkipped_.store(demux_.counters().headersSkipped);
    port_.bytesSkipped_.store(demux_.counters().bytesSkipped);
  }
}

// Waits for input (or a reset) and takes the next chunk of it; false once the port stops.
bool Port::DecodeLoop::takeInput() {
  {
    std::unique_lock lock(port_.lock_);
    port_.busy_ = false;
    port_.wake_.wait(lock, [&] {
      return port_.stopped_ || (port_.playing_ && !port_.ring_.empty()) ||
             port_.resetSerial_.load() != seenReset_;
    });
    if (port_.stopped_) return false;
    currentReset_ = port_.resetSerial_.load();
    port_.ring_.take(chunk_, port_.playing_ ? kChunkBytes : 0);
    chunkStart_ = port_.bytesOut_;
    port_.bytesOut_ += chunk_.size();
    port_.busy_ = true;
  }
  consumedAtChunk_ = demuxedBytes();
  if (currentReset_ != seenReset_) {
    // The bytes before the gap are gone: a partial packet or picture must not be glued to what
    // follows, and the next picture that can be shown is the next key frame.
    seenReset_ = currentReset_;
    demux_.reset();
    if (codec_) avcodec_flush_buffers(codec_.get());
  }
  return true;
}

std::uint64_t Port::DecodeLoop::demuxedBytes() const {
  const TsDemuxerCounters& c = demux_.counters();
  return c.packets * kTsPacketSize + c.headersSkipped * StreamHeader::kSize + c.bytesSkipped;
}

void Port::DecodeLoop::refreshBindings() {
  const std::uint64_t serial = port_.bindingSerial_.load(std::memory_order_acquire);
  if (serial == bindingSerial_) return;
  std::lock_guard lock(port_.lock_);
  bindingSerial_ = port_.bindingSerial_.load();
  main_ = port_.main_;
  zoom_ = port_.zoom_;
  sound_ = port_.sound_;
  quality_ = port_.quality_;
}

// In a split screen a D1 picture is shown at a tenth of its area or less, where deblocking
// changes nothing one can see but costs a quarter of the decoding. The filter is left out from a
// key frame on while every window is that small (quality 1 and below), and back in at once when a
// window grows, so a maximised panel never shows the drift.
void Port::DecodeLoop::chooseLoopFilter(const EsPacket& es) {
  const std::int64_t picture =
      static_cast<std::int64_t>(port_.pictureWidth_.load()) * port_.pictureHeight_.load();
  const auto small = [&](const Binding& b) {
    return !b.target || smallBeside(b.target->displaySize(), picture);
  };
  const bool allSmall = quality_ <= 1 && small(main_) && small(zoom_);
  if (!allSmall) {
    skippingLoopFilter_ = false;
  } else if (!skippingLoopFilter_ && startsWithKeyFrame(es.data, port_.header_.videoCodec())) {
    skippingLoopFilter_ = true;
  }
  codec_->skip_loop_filter = skippingLoopFilter_ ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
}

// True when the picture should be decoded; false while pictures are skipped to catch up.
bool Port::DecodeLoop::keepUp(const EsPacket& es) {
  const std::uint64_t position = chunkStart_ + demuxedBytes() - consumedAtChunk_;
  const auto behind = std::chrono::duration_cast<std::chrono::milliseconds>(
                          Clock::now() - port_.arrivalOf(position))
                          .count();
  port_.behindMs_.store(behind, std::memory_order_relaxed);
  if (behind > port_.behindMaxMs_.load(std::memory_order_relaxed)) port_.behindMaxMs_.store(behind);
  if (skippingLate_) {
    if (behind > kResumeBehind.count() ||
        !startsWithKeyFrame(es.data, port_.header_.videoCodec())) {
      port_.picturesSkippedLate_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    skippingLate_ = false;
  } else if (const int bound = liveLatencyBoundMs(); bound > 0 && behind > bound) {
    skippingLate_ = true;
    port_.lateEpisodes_.fetch_add(1, std::memory_order_relaxed);
    port_.picturesSkippedLate_.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr,
                 "kestrova: live picture of port %d is %lld ms behind its input; skipping to the "
                 "next key frame\n",
                 port_.index_, static_cast<long long>(behind));
    return false;
  }
  const std::size_t bucket = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<std::int64_t>(behind, 0) / kBehindBucketMs),
      kBehindBuckets - 1);
  port_.behindHistogram_[bucket].fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool Port::DecodeLoop::decodeVideo(const EsPacket& es) {
  if (!codec_ && !codecFailed_) {
    codec_ = openVideoDecoder(port_.header_.videoCodec());
    codecFailed_ = !codec_;
  }
  if (!codec_ || es.data.empty()) return true;
  if (!keepUp(es)) return !interrupted();
  refreshBindings();
  chooseLoopFilter(es);
  if (!packetBuffers_.fill(packet_.get(), es.data)) return true;
  packet_->pts = es.pts >= 0 ? es.pts : AV_NOPTS_VALUE;
  const int sent = avcodec_send_packet(codec_.get(), packet_.get());
  av_packet_unref(packet_.get());
  if (sent < 0 && sent != AVERROR(EAGAIN)) port_.decodeErrors_.fetch_add(1);
  picturesOut();
  return !interrupted();
}

// Takes every picture the decoder has ready and hands each to the port's windows.
void Port::DecodeLoop::picturesOut() {
  while (avcodec_receive_frame(codec_.get(), frame_.get()) == 0) {
    if (port_.picturesDecoded_.fetch_add(1) == 0) {
      port_.firstPictureNs_.store(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - port_.openedAt_)
              .count());
    }
    if (frame_->decode_error_flags != 0) port_.picturesDamaged_.fetch_add(1);
    if (skippingLoopFilter_) port_.picturesUndeblocked_.fetch_add(1);
    port_.pictureWidth_.store(frame_->width);
    port_.pictureHeight_.store(frame_->height);
    if (!interrupted()) {
      refreshBindings();
      hand(frame_.get(), main_, mainConverter_);
      hand(frame_.get(), zoom_, zoomConverter_);
    }
    av_frame_unref(frame_.get());
  }
}

bool Port::DecodeLoop::playAudio(const EsPacket& es) {
  port_.audioSamples_.fetch_add(es.data.size());
  refreshBindings();
  if (sound_) {
    pcm_.resize(es.data.size());
    expandAlaw(es.data, pcm_);
    sound_->write(pcm_);
  }
  return !interrupted();
}

void Port::DecodeLoop::hand(const AVFrame* f, const Binding& b, Converter& conv) {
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
  if (handoverFor(src.size(), out) == Handover::Frame) {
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
  if (!presented) return;
  port_.picturesShown_.fetch_add(1);
  if (&b == &main_) {
    port_.outputSize_.store(
        static_cast<std::uint64_t>(out.width()) << 32 | static_cast<std::uint32_t>(out.height()),
        std::memory_order_relaxed);
  }
}

}  // namespace platform::decoder
