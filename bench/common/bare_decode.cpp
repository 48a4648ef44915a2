/*
 * Decodes looped clips with libavcodec, scales the pictures with libswscale, and measures CPU time
 * and lateness. clipUnits takes a clip apart into access units; runBareDecoders plays such lists
 * in real time, with one thread and one Bare per clip, while bareMsPerPicture runs one without
 * pacing. Each Bare owns its codec and buffers, so threads meet only in counters and, with a
 * display, in the ShownPicture that a decoder fills and the display reads. shrinkFirstPicture
 * stands apart and times the conversion alone.
 */
#include "bench/common/bare_decode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "bench/common/proc_stats.h"
#include "bench/common/stream_phase.h"
#include "platform/decoder/frame_tools.h"
#include "platform/decoder/scale_plan.h"
#include "platform/decoder/ts_demuxer.h"
#include "sim/video/video_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// One bare decoder: codec, frame, scaler and output buffers.
class Bare {
 public:
  Bare(QSize output, bool skipWhenSmall, platform::VideoCodec codec, ShownPicture* shown = nullptr)
      : output_(output), skipWhenSmall_(skipWhenSmall), codec_(codec), shown_(shown) {
    const AVCodec* decoder = avcodec_find_decoder(
        codec == platform::VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(decoder);
    ctx_->thread_count = 1;
    ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx_, decoder, nullptr);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    // Four bytes a pixel, rounded up to a multiple of 64: a width of 350 gives 1400 bytes and a
    // stride of 1408. For an odd width this also leaves room for the extra column convert()
    // writes.
    const int stride = (output.width() * 4 + 63) / 64 * 64;
    for (std::size_t b = 0; b < (shown_ != nullptr ? buffers_.size() : 1); ++b) {
      buffers_[b].resize(static_cast<std::size_t>(stride) * output.height() + 64);
    }
    stride_ = stride;
  }
  ~Bare() {
    sws_freeContext(sws_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }
  Bare(const Bare&) = delete;
  Bare& operator=(const Bare&) = delete;

  // Decodes one unit; returns the pictures that came out.
  int decode(const std::vector<std::uint8_t>& au, std::int64_t pts) {
    // width_ is known only once a picture has come out, so the first key frame keeps the default
    // filter setting. Later key frames decide anew, and the choice holds for the units between
    // them.
    if (skipWhenSmall_ && width_ > 0 && platform::decoder::startsWithKeyFrame(au, codec_)) {
      // The limit is inclusive: 960x540 times 4 equals 1920x1080, so that output still counts as
      // small.
      const bool small = static_cast<std::int64_t>(output_.width()) * output_.height() * 4 <=
                         static_cast<std::int64_t>(width_) * height_;
      ctx_->skip_loop_filter = small ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    }
    // av_new_packet adds the padding libavcodec needs behind the data, which the unit's own vector
    // does not promise. If it fails, the unit is skipped.
    if (av_new_packet(packet_, static_cast<int>(au.size())) < 0) return 0;
    std::memcpy(packet_->data, au.data(), au.size());
    packet_->pts = pts;
    avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    int n = 0;
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
      width_ = frame_->width;
      height_ = frame_->height;
      convert();
      av_frame_unref(frame_);
      ++n;
    }
    return n;
  }

 private:
  void convert() {
    const int w = (output_.width() + 1) & ~1;
    const auto plan = platform::decoder::planScale(QSize(frame_->width, frame_->height),
                                                   QSize(w, output_.height()), true);
    // Reuses the scaler while sizes, format and filter stay the same; otherwise the old context is
    // freed, so sws_ must take the result.
    sws_ = sws_getCachedContext(
        sws_, frame_->width, plan.sourceRows, static_cast<AVPixelFormat>(frame_->format), w,
        output_.height(), AV_PIX_FMT_BGRA,
        plan.filter == platform::decoder::ScalePlan::Filter::Area ? SWS_AREA : SWS_BILINEAR,
        nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return;
    int lines[4] = {};
    // A longer line step skips rows without copying: with a rowStep of 2 and 1920-byte lines the
    // scaler moves 3840 bytes at a time and reads rows 0, 2, 4 and so on.
    for (int i = 0; i < 4; ++i) lines[i] = frame_->linesize[i] * plan.rowStep;
    // A shown picture stays put while the display copies it: the next goes into the next buffer.
    if (shown_ != nullptr) writing_ = (writing_ + 1) % static_cast<int>(buffers_.size());
    // With a display the index runs 1, 2, 0, 1, so a published buffer is written again only by the
    // third conversion after it. Newer pictures must be published before that, and publish() waits
    // for a drawing in progress.
    std::uint8_t* dst[4] = {buffers_[static_cast<std::size_t>(writing_)].data(), nullptr, nullptr,
                            nullptr};
    const int dstStride[4] = {stride_, 0, 0, 0};
    sws_scale(sws_, frame_->data, lines, 0, plan.sourceRows, dst, dstStride);
    if (shown_ != nullptr) shown_->publish(dst[0], stride_);
  }

  QSize output_;
  bool skipWhenSmall_;
  platform::VideoCodec codec_;
  ShownPicture* shown_;
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  std::array<std::vector<std::uint8_t>, 3> buffers_;
  int writing_ = 0;
  int stride_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

// Keeps the pointer, not a copy, so the buffer must outlive its use by the display.
void ShownPicture::publish(const std::uint8_t* bits, int stride) {
  std::lock_guard lock(lock_);
  bits_ = bits;
  stride_ = stride;
  ++serial_;
}

// Pictures published between two calls count as one: if serial_ went from 5 to 8, this call
// returns true and the next returns false.
bool ShownPicture::takeNew() {
  std::lock_guard lock(lock_);
  const bool fresh = serial_ != taken_;
  taken_ = serial_;
  return fresh;
}

// Draws with the lock held, so `draw` must not call back into this object, and a slow one holds up
// the decoder's publish().
void ShownPicture::withNewest(const std::function<void(const std::uint8_t*, int)>& draw) {
  std::lock_guard lock(lock_);
  if (bits_ != nullptr) draw(bits_, stride_);
}

// Splits the name at the first dash: "d1-h265" gives the size "d1" and the suffix "h265". An
// unknown size falls back to cif, and an unknown suffix to the main profile.
sim::VideoFormat formatNamed(const std::string& name) {
  const auto dash = name.find('-');
  const std::string size = name.substr(0, dash);
  const std::string profile = dash == std::string::npos ? "" : name.substr(dash + 1);
  const auto p = profile.empty() || profile == "baseline" ? sim::VideoProfile::Baseline
                                                          : sim::VideoProfile::Main;
  const sim::VideoFormat f = size == "d1"      ? sim::VideoFormat::d1(p)
                             : size == "720p"  ? sim::VideoFormat::hd720(p)
                             : size == "1080p" ? sim::VideoFormat::hd1080(p)
                             : size == "1440p" ? sim::VideoFormat::qhd1440(p)
                                               : sim::VideoFormat::cif(p);
  return profile == "h265" ? f.withCodec(sim::VideoCodec::H265) : f;
}

// Without a clip the size and codec are still filled in and the unit list stays empty, which
// runBareDecoders accepts as nothing to decode.
ClipUnits clipUnits(int channel, const sim::VideoFormat& format) {
  ClipUnits out;
  out.width = format.width;
  out.height = format.height;
  out.codec = format.codec == sim::VideoCodec::H265 ? platform::VideoCodec::H265
                                                    : platform::VideoCodec::H264;
  const auto clip = sim::VideoClip::get(channel, format);
  if (!clip) return out;
  platform::decoder::TsDemuxer demux(
      [&](const platform::decoder::EsPacket& es) {
        if (es.kind == platform::decoder::EsKind::Video) {
          out.units.emplace_back(es.data.begin(), es.data.end());
        }
        return true;
      },
      false);
  demux.feed(clip->bytes());
  // The clip's last picture ends where the loop starts over: feed its start once more.
  const std::size_t before = out.units.size();
  demux.feed(platform::ConstBytes(clip->bytes().data(),
                                  std::min<std::size_t>(clip->bytes().size(), 188 * 8)));
  // The list ends up exactly kKeyFrameInterval units long. If the first feed gave one unit too
  // few, the second completes it; whatever else that feed added is cut off, so looping the list
  // does not play the clip's start twice.
  out.units.resize(std::max(before, static_cast<std::size_t>(sim::kKeyFrameInterval)));
  if (out.units.size() > static_cast<std::size_t>(sim::kKeyFrameInterval)) {
    out.units.resize(sim::kKeyFrameInterval);
  }
  return out;
}

BareResult runBareDecoders(const std::vector<ClipUnits>& clips, const std::vector<QSize>& outputs,
                           std::chrono::milliseconds duration, bool skipDeblockingWhenSmall,
                           const BareDisplay& display) {
  const std::size_t n = std::min(clips.size(), outputs.size());
  std::vector<std::thread> threads;
  std::vector<ShownPicture> newest(display ? n : 0);
  // A display returns when this reaches 0, so every way out of a decoder thread has to decrement
  // it.
  std::atomic<std::size_t> running{n};
  std::vector<double> cpu(n, 0);
  std::atomic<std::uint64_t> pictures{0};
  std::vector<std::vector<float>> late(n);
  // Starting 50 ms ahead gives the threads time to open their decoders before the first picture is
  // due.
  const auto start = Clock::now() + std::chrono::milliseconds(50);
  const auto end = start + duration;
  for (std::size_t i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      Bare bare(outputs[i], skipDeblockingWhenSmall, clips[i].codec,
                display ? &newest[i] : nullptr);
      const auto& units = clips[i].units;
      if (units.empty()) {
        --running;
        return;
      }
      const double c0 = threadCpuSeconds();
      std::uint64_t shown = 0;
      std::int64_t k = 0;
      const auto phase = streamPhase(i, n);
      // The due time advances by a fixed interval, not from the current time. A decoder that falls
      // behind finds its next due time already past, does not sleep and so catches up, while its
      // full lateness is recorded.
      for (auto due = start + phase; due < end; due += kPictureInterval, ++k) {
        std::this_thread::sleep_until(due);
        // The index wraps but the timestamp keeps rising: with 50 units, k = 60 plays unit 10 with
        // pts 216000.
        shown += static_cast<std::uint64_t>(
            bare.decode(units[static_cast<std::size_t>(k) % units.size()], k * 3600));
        late[i].push_back(std::chrono::duration<float, std::milli>(Clock::now() - due).count());
      }
      cpu[i] = threadCpuSeconds() - c0;
      pictures += shown;
      --running;
    });
  }
  const double displayCpu = display && n > 0 ? display(newest, running) : 0;
  for (auto& t : threads) t.join();
  BareResult r;
  r.displayCpuSeconds = displayCpu;
  for (double c : cpu) r.cpuSeconds += c;
  // Decoders that fell behind finish after the planned end: their time counts.
  r.wallSeconds = std::max(std::chrono::duration<double>(duration).count(),
                           std::chrono::duration<double>(Clock::now() - start).count());
  r.pictures = pictures.load();
  std::vector<float> all;
  for (const auto& l : late) all.insert(all.end(), l.begin(), l.end());
  if (!all.empty()) {
    // With 1000 samples the index is 0.99 * 999, cut to 989. nth_element puts the right value
    // there without sorting the rest.
    const auto at = all.begin() + static_cast<std::ptrdiff_t>(0.99 * (all.size() - 1));
    std::nth_element(all.begin(), at, all.end());
    r.lateP99Ms = *at;
    r.lateMaxMs = *std::max_element(all.begin(), all.end());
  }
  return r;
}

// Skipping the deblocking filter is switched on here, as it is an option in runBareDecoders.
// Returns 0 when no picture came out.
double bareMsPerPicture(const ClipUnits& clip, QSize output, int loops) {
  Bare bare(output, true, clip.codec);
  const double c0 = threadCpuSeconds();
  std::uint64_t pictures = 0;
  std::int64_t k = 0;
  for (int l = 0; l < loops; ++l) {
    for (const auto& au : clip.units)
      pictures += static_cast<std::uint64_t>(bare.decode(au, k++ * 3600));
  }
  return pictures == 0 ? 0 : (threadCpuSeconds() - c0) * 1000.0 / static_cast<double>(pictures);
}

// Returns a null image, and leaves `usPerConversion` untouched, when the clip is empty or its
// first unit yields no picture.
QImage shrinkFirstPicture(const ClipUnits& clip, QSize output, bool planned,
                          double* usPerConversion) {
  if (clip.units.empty()) return {};
  const AVCodec* decoder = avcodec_find_decoder(
      clip.codec == platform::VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(decoder);
  ctx->thread_count = 1;
  avcodec_open2(ctx, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  QImage out;
  av_new_packet(packet, static_cast<int>(clip.units[0].size()));
  std::memcpy(packet->data, clip.units[0].data(), clip.units[0].size());
  avcodec_send_packet(ctx, packet);
  avcodec_send_packet(ctx, nullptr);  // drain: the one picture comes out
  if (avcodec_receive_frame(ctx, frame) == 0) {
    const auto plan =
        platform::decoder::planScale(QSize(frame->width, frame->height), output, true);
    const int rowStep = planned ? plan.rowStep : 1;
    const int rows = planned ? plan.sourceRows : frame->height;
    const int flags = planned && plan.filter == platform::decoder::ScalePlan::Filter::Area
                          ? SWS_AREA
                          : SWS_BILINEAR;
    SwsContext* sws = sws_getContext(frame->width, rows, static_cast<AVPixelFormat>(frame->format),
                                     output.width(), output.height(), AV_PIX_FMT_BGRA, flags,
                                     nullptr, nullptr, nullptr);
    out = QImage(output, QImage::Format_RGB32);
    int lines[4] = {};
    for (int i = 0; i < 4; ++i) lines[i] = frame->linesize[i] * rowStep;
    std::uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
    std::vector<double> us;
    // An odd number of runs has a true middle: after sorting, us[150] has 150 values on either
    // side. A median keeps a few disturbed runs from moving the result.
    for (int k = 0; k < 301; ++k) {
      const double c0 = threadCpuSeconds();
      sws_scale(sws, frame->data, lines, 0, rows, dst, dstStride);
      us.push_back((threadCpuSeconds() - c0) * 1e6);
    }
    std::sort(us.begin(), us.end());
    if (usPerConversion != nullptr) *usPerConversion = us[us.size() / 2];
    sws_freeContext(sws);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return out;
}

}  // namespace bench
