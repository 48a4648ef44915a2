// Makes the simulator's clips with FFmpeg's libraries: the test picture, libx264 for H.264,
// libx265 for H.265, libavcodec's G.711 A-law encoder and libavformat's transport stream muxer.
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "sim/video/test_picture.h"
#include "sim/video/video_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/decoder/ffmpeg_handles.h"

namespace sim {
namespace {

// Freeing the context does not close the file behind pb, so that is done first.
struct OutputFree {
  void operator()(AVFormatContext* f) const {
    if (f->pb != nullptr) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct DictFree {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

using CodecPtr = platform::ffmpeg::CodecContextPtr;
using platform::ffmpeg::FramePtr;
using platform::ffmpeg::PacketPtr;
using platform::ffmpeg::SwsPtr;

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class ClipWriter {
 public:
  ClipWriter(int channel, const VideoFormat& format, const PictureFilter& filter)
      : channel_(channel), format_(format), filter_(filter) {}

  bool write(const std::string& file, std::string* error) {
    if (!openOutput(file) || !openVideo() || (format_.alawAudio && !openAudio()) ||
        !startOutput()) {
      if (error != nullptr) *error = error_;
      return false;
    }
    // The clip is exactly one key frame interval long, so it can be looped from its opening key
    // frame.
    const int frames = kKeyFrameInterval;
    for (int i = 0; i < frames; ++i) {
      // A failed step has set error_, which makes the flushes and the trailer below be skipped.
      if (!encodeVideo(i, frames) || (format_.alawAudio && !encodeAudio(i))) break;
    }
    // The encoders may still hold packets, and these must be written before the trailer.
    if (error_.empty()) flush(video_.get(), videoStream_);
    if (error_.empty() && audio_) flush(audio_.get(), audioStream_);
    if (error_.empty()) {
      const int r = av_write_trailer(out_.get());
      if (r < 0) error_ = "trailer: " + avError(r);
    }
    out_.reset();  // closes the file before it is renamed into place
    if (error != nullptr) *error = error_;
    return error_.empty();
  }

 private:
  // Returns false so that a step can record its error and leave in one statement.
  bool fail(const std::string& what) {
    error_ = what;
    return false;
  }

  bool openOutput(const std::string& file) {
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mpegts", file.c_str()) < 0) {
      return fail("no mpegts muxer");
    }
    // Owned from here on, so a failure to open the file still frees the context.
    out_.reset(raw);
    const int r = avio_open(&out_->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return fail("cannot write " + file + ": " + avError(r));
    return true;
  }

  bool openVideo() {
    const bool hevc = format_.codec == VideoCodec::H265;
    const char* label = hevc ? "H.265" : "H.264";
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (codec == nullptr) codec = avcodec_find_encoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (codec == nullptr) return fail(std::string("no ") + label + " encoder");
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_) return fail("out of memory");
    AVCodecContext* c = video_.get();
    c->width = format_.width;
    c->height = format_.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, kFrameRate};
    c->framerate = {kFrameRate, 1};
    c->gop_size = kKeyFrameInterval;
    c->max_b_frames = 0;
    c->bit_rate = format_.bitRate();
    c->rc_max_rate = format_.bitRate();
    c->rc_buffer_size = format_.bitRate();
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    if (hevc) {
      // Parameter sets before every key frame, as a live sender must; no encoder banner in the
      // stream and none on stderr. x265 takes several cores for a large picture: made once.
      av_opt_set(c->priv_data, "x265-params",
                 "keyint=50:min-keyint=50:scenecut=0:bframes=0:open-gop=0:repeat-headers=1:"
                 "info=0:log-level=error",
                 0);
    } else {
      // One slice per picture, and the same clip on every run.
      c->thread_count = 1;
      av_opt_set(c->priv_data, "profile",
                 format_.profile == VideoProfile::Main ? "main" : "baseline", 0);
      av_opt_set(c->priv_data, "x264-params",
                 "keyint=50:min-keyint=50:scenecut=0:bframes=0:open-gop=0", 0);
    }
    const int r = avcodec_open2(c, codec, nullptr);
    if (r < 0) return fail(std::string(label) + " encoder: " + avError(r));
    videoStream_ = avformat_new_stream(out_.get(), nullptr);
    if (videoStream_ == nullptr) return fail("out of memory");
    videoStream_->time_base = {1, 90000};
    avcodec_parameters_from_context(videoStream_->codecpar, c);
    picture_.reset(av_frame_alloc());
    picture_->format = c->pix_fmt;
    picture_->width = c->width;
    picture_->height = c->height;
    if (av_frame_get_buffer(picture_.get(), 0) < 0) return fail("out of memory");
    toYuv_.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_BGRA, c->width, c->height,
                                AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    return toYuv_ ? true : fail("no converter");
  }

  // The encoder takes 16-bit mono samples and counts time in samples, which is the unit of the pts
  // set in encodeAudio.
  bool openAudio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW);
    if (codec == nullptr) return fail("no A-law encoder");
    audio_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio_.get();
    c->sample_rate = kAlawRate;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&c->ch_layout, &mono);
    c->time_base = {1, kAlawRate};
    const int r = avcodec_open2(c, codec, nullptr);
    if (r < 0) return fail("A-law encoder: " + avError(r));
    audioStream_ = avformat_new_stream(out_.get(), nullptr);
    if (audioStream_ == nullptr) return fail("out of memory");
    audioStream_->time_base = {1, 90000};
    avcodec_parameters_from_context(audioStream_->codecpar, c);
    return true;
  }

  bool startOutput() {
    AVDictionary* raw = nullptr;
    // Audio goes out one frame per PES packet instead of being gathered for a third of a
    // second: the decoder can play it as soon as it arrives.
    av_dict_set(&raw, "pes_payload_size", "0", 0);
    // Video PES packets carry their length (the muxer leaves it out of frames above 65535
    // bytes), so a receiver can decode a picture as soon as its last byte arrives instead of
    // waiting for the next picture to begin.
    av_dict_set(&raw, "omit_video_pes_length", "0", 0);
    std::unique_ptr<AVDictionary, DictFree> opts(raw);
    // avformat_write_header frees the dictionary it is given and puts back one holding the options
    // it did not use. Ownership is therefore released before the call and taken again after it,
    // even when it fails.
    AVDictionary* o = opts.release();
    const int r = avformat_write_header(out_.get(), &o);
    opts.reset(o);
    if (r < 0) return fail("mpegts header: " + avError(r));
    return true;
  }

  // Draws the picture, lets the filter change it, converts it to YUV 4:2:0 and sends it to the
  // encoder.
  bool encodeVideo(int index, int frames) {
    QImage rgb = drawTestPicture(channel_, index, frames, format_.width, format_.height);
    if (filter_) {
      // The converter below reads 32-bit pixels of exactly this size, whatever the filter gives.
      rgb = filter_(rgb).convertToFormat(QImage::Format_RGB32);
      if (rgb.size() != QSize(format_.width, format_.height)) return fail("filter changed size");
    }
    // The encoder may still refer to the previous picture's buffer; this gives the frame a fresh
    // one in that case, so the conversion does not overwrite it.
    if (av_frame_make_writable(picture_.get()) < 0) return fail("frame not writable");
    const std::uint8_t* src[1] = {rgb.constBits()};
    const int srcStride[1] = {static_cast<int>(rgb.bytesPerLine())};
    sws_scale(toYuv_.get(), src, srcStride, 0, format_.height, picture_->data, picture_->linesize);
    picture_->pts = index;
    return send(video_.get(), picture_.get(), videoStream_);
  }

  bool encodeAudio(int index) {
    // One video frame's worth of sound: at 8000 samples and 25 frames a second it would be 320.
    const int samples = kAlawRate / kFrameRate;
    FramePtr f(av_frame_alloc());
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = kAlawRate;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&f->ch_layout, &mono);
    f->nb_samples = samples;
    if (av_frame_get_buffer(f.get(), 0) < 0) return fail("out of memory");
    auto* pcm = reinterpret_cast<std::int16_t*>(f->data[0]);
    for (int i = 0; i < samples; ++i) {
      // Time counts from the start of the clip, not of this frame, so the sine runs on without a
      // click between frames.
      const double t = static_cast<double>(index * samples + i) / kAlawRate;
      pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * kToneHz * t));
    }
    f->pts = static_cast<std::int64_t>(index) * samples;
    return send(audio_.get(), f.get(), audioStream_);
  }

  // Gives the encoder one frame and writes every packet it has ready, which may be none. A null
  // frame tells it that no more input follows.
  bool send(AVCodecContext* c, AVFrame* f, AVStream* st) {
    int r = avcodec_send_frame(c, f);
    if (r < 0) return fail("encode: " + avError(r));
    PacketPtr pkt(av_packet_alloc());
    while ((r = avcodec_receive_packet(c, pkt.get())) == 0) {
      pkt->stream_index = st->index;
      // From encoder ticks to the stream's: at 25 frames a second, pts 1 becomes 3600 in a 1/90000
      // time base.
      av_packet_rescale_ts(pkt.get(), c->time_base, st->time_base);
      // Takes over the packet's data and leaves pkt blank, so the loop can use it again.
      r = av_interleaved_write_frame(out_.get(), pkt.get());
      if (r < 0) return fail("mux: " + avError(r));
    }
    // EAGAIN means that the encoder wants more input and EOF that it is drained; both end the loop
    // normally.
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) return fail("encode: " + avError(r));
    return true;
  }

  // The result is dropped because write looks at error_ afterwards.
  void flush(AVCodecContext* c, AVStream* st) { send(c, nullptr, st); }

  int channel_;
  VideoFormat format_;
  // A reference, so the caller's filter must outlive the writer.
  const PictureFilter& filter_;
  std::string error_;
  std::unique_ptr<AVFormatContext, OutputFree> out_;
  CodecPtr video_;
  CodecPtr audio_;
  // Both streams belong to out_ and are freed with it.
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  FramePtr picture_;
  SwsPtr toYuv_;
};

}  // namespace

// libx265 leaves one small allocation of its own behind after an encoder is closed (1168 bytes
// here), which the sanitizer build would report at exit of every process that made an H.265
// clip; the hook is only read by LeakSanitizer.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}

bool makeClipFile(int channel, const VideoFormat& format, const std::filesystem::path& file,
                  std::string* error, const PictureFilter& filter) {
  // The log level is global to the process; it is only ever made quieter here.
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  std::error_code ec;
  // A failure here is not reported by itself; it shows up when the file cannot be opened.
  std::filesystem::create_directories(file.parent_path(), ec);
  // Written beside the final name and renamed into place, so that two processes making the same
  // clip at once never read a half-written file.
  std::random_device rd;
  // The process id and a random number keep parallel writers apart, and staying in the same
  // directory keeps the rename within one file system.
  const std::filesystem::path temp =
      file.string() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(rd());
  ClipWriter writer(channel, format, filter);
  if (!writer.write(temp.string(), error)) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    if (error != nullptr) *error = "cannot rename into " + file.string();
    return false;
  }
  return true;
}

}  // namespace sim
