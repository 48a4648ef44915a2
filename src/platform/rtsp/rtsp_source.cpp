#include "platform/rtsp/rtsp_source.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/decoder/ffmpeg_handles.h"
#include "platform/decoder/stream_header.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Transport-stream packets handed to the sink at a time, at most.
constexpr int kOutputBufferSize = 188 * 64;

struct InputClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputFree {
  void operator()(AVFormatContext* c) const {
    if (c == nullptr) return;
    if (c->pb != nullptr) {
      av_freep(&c->pb->buffer);
      avio_context_free(&c->pb);
    }
    avformat_free_context(c);
  }
};

bool startsWithNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::char_traits<char>::length(prefix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

std::string percentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// rtsp://[user[:password]@]host[:port][/path] split into the account and the rest.
struct UrlParts {
  bool ok = false;
  std::string account;  // as written, without the '@'
  std::string hostAndPath;
};

UrlParts splitUrl(const std::string& url) {
  UrlParts p;
  constexpr const char* kScheme = "rtsp://";
  if (!startsWithNoCase(url, kScheme)) return p;
  const std::string rest = url.substr(7);
  if (rest.find_first_of(" \t\r\n") != std::string::npos) return p;
  const std::size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  const std::size_t at = authority.rfind('@');
  const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
  if (host.empty() || host[0] == ':') return p;
  p.account = at == std::string::npos ? std::string() : authority.substr(0, at);
  p.hostAndPath = rest.substr(at == std::string::npos ? 0 : at + 1);
  p.ok = true;
  return p;
}

// The RTSP client polls this while it waits: a stop or a passed deadline ends the wait.
struct Interrupt {
  const std::atomic<bool>* stop = nullptr;
  Clock::time_point deadline;
  static int check(void* opaque) {
    const auto* self = static_cast<Interrupt*>(opaque);
    return self->stop->load() || Clock::now() > self->deadline ? 1 : 0;
  }
};

// Collects what the transport-stream muxer writes and hands it on, the header first.
struct Forward {
  const RtspSource::Sink* sink = nullptr;
  std::vector<std::uint8_t> header;
  static int write(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<Forward*>(opaque);
    if (!self->header.empty()) {
      (*self->sink)(ConstBytes(self->header.data(), self->header.size()));
      self->header.clear();
    }
    if (size > 0) (*self->sink)(ConstBytes(buf, static_cast<std::size_t>(size)));
    return size;
  }
};

}  // namespace

const char* rtspStateName(RtspState s) {
  switch (s) {
    case RtspState::Connecting:
      return "connecting";
    case RtspState::Playing:
      return "playing";
    case RtspState::BadAddress:
      return "bad address";
    case RtspState::Unauthorized:
      return "unauthorized";
    case RtspState::Unreachable:
      return "unreachable";
    case RtspState::NoVideo:
      return "no video";
    case RtspState::Lost:
      return "lost";
    case RtspState::Stopped:
      return "stopped";
  }
  return "?";
}

std::string rtspAddressWithAccount(const RtspOptions& options) {
  const UrlParts p = splitUrl(options.url);
  if (!p.ok) return {};
  if (options.user.empty()) {
    return "rtsp://" + (p.account.empty() ? std::string() : p.account + "@") + p.hostAndPath;
  }
  return "rtsp://" + percentEncode(options.user) + ":" + percentEncode(options.password) + "@" +
         p.hostAndPath;
}

std::string rtspAddressForDisplay(const std::string& url) {
  const UrlParts p = splitUrl(url);
  return p.ok ? "rtsp://" + p.hostAndPath : url;
}

RtspSource::RtspSource(RtspOptions options, Sink sink, StateChange onState)
    : options_(std::move(options)), sink_(std::move(sink)), onState_(std::move(onState)) {
  thread_ = std::thread([this] { Run(); });
}

RtspSource::~RtspSource() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void RtspSource::Stop() {
  stop_ = true;
}

void RtspSource::SetState(RtspState s) {
  state_ = s;
  if (onState_) onState_(s);
}

void RtspSource::Run() {
  ffmpeg::configureLogging();
  const std::string address = rtspAddressWithAccount(options_);
  if (address.empty()) {
    SetState(RtspState::BadAddress);
    return;
  }
  SetState(RtspState::Connecting);
  Interrupt interrupt{&stop_, Clock::now() + std::chrono::milliseconds(options_.connectTimeoutMs)};

  AVFormatContext* rawIn = avformat_alloc_context();
  if (rawIn == nullptr) {
    SetState(RtspState::Unreachable);
    return;
  }
  rawIn->interrupt_callback = {&Interrupt::check, &interrupt};
  AVDictionary* rawOptions = nullptr;
  av_dict_set(&rawOptions, "rtsp_transport", options_.udp ? "udp" : "tcp", 0);
  av_dict_set(&rawOptions, "allowed_media_types", "video", 0);
  av_dict_set_int(&rawOptions, "timeout",
                  static_cast<std::int64_t>(options_.connectTimeoutMs) * 1000, 0);
  const int opened = avformat_open_input(&rawIn, address.c_str(), nullptr, &rawOptions);
  av_dict_free(&rawOptions);
  if (opened < 0) {
    // avformat_open_input has freed the context.
    if (stop_.load()) {
      SetState(RtspState::Stopped);
    } else if (opened == AVERROR_HTTP_UNAUTHORIZED) {
      SetState(RtspState::Unauthorized);
    } else {
      SetState(RtspState::Unreachable);
    }
    return;
  }
  std::unique_ptr<AVFormatContext, InputClose> in(rawIn);
  // The picture size goes into the stream header; a camera's description rarely names it, so
  // the first packets are looked at (they stay queued for reading, none is lost).
  rawIn->max_analyze_duration = 1'000'000;
  if (avformat_find_stream_info(rawIn, nullptr) < 0 && stop_.load()) {
    SetState(RtspState::Stopped);
    return;
  }
  int video = -1;
  for (unsigned i = 0; i < rawIn->nb_streams; ++i) {
    const AVCodecID id = rawIn->streams[i]->codecpar->codec_id;
    if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC) {
      video = static_cast<int>(i);
      break;
    }
  }
  if (video < 0) {
    SetState(RtspState::NoVideo);
    return;
  }
  const AVStream* source = rawIn->streams[video];

  AVFormatContext* rawOut = nullptr;
  if (avformat_alloc_output_context2(&rawOut, nullptr, "mpegts", nullptr) < 0) {
    SetState(RtspState::Unreachable);
    return;
  }
  std::unique_ptr<AVFormatContext, OutputFree> out(rawOut);
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kOutputBufferSize));
  Forward forward{&sink_, {}};
  rawOut->pb = buffer == nullptr ? nullptr
                                 : avio_alloc_context(buffer, kOutputBufferSize, 1, &forward,
                                                      nullptr, &Forward::write, nullptr);
  if (rawOut->pb == nullptr) {
    av_free(buffer);
    SetState(RtspState::Unreachable);
    return;
  }
  AVStream* sink = avformat_new_stream(rawOut, nullptr);
  if (sink == nullptr || avcodec_parameters_copy(sink->codecpar, source->codecpar) < 0) {
    SetState(RtspState::Unreachable);
    return;
  }
  sink->codecpar->codec_tag = 0;
  sink->time_base = AVRational{1, 90000};

  StreamHeader header = StreamHeader::make();
  const AVRational rate = source->avg_frame_rate.num > 0 ? source->avg_frame_rate
                          : source->r_frame_rate.num > 0 ? source->r_frame_rate
                                                         : AVRational{25, 1};
  header.setVideo(
      static_cast<std::uint16_t>(std::clamp(source->codecpar->width, 0, 65535)),
      static_cast<std::uint16_t>(std::clamp(source->codecpar->height, 0, 65535)),
      static_cast<std::uint32_t>(rate.num), static_cast<std::uint32_t>(rate.den),
      source->codecpar->codec_id == AV_CODEC_ID_HEVC ? VideoCodec::H265 : VideoCodec::H264);
  forward.header.assign(header.bytes().begin(), header.bytes().end());
  if (avformat_write_header(rawOut, nullptr) < 0) {
    SetState(RtspState::Unreachable);
    return;
  }

  ffmpeg::PacketPtr packet(av_packet_alloc());
  std::int64_t base = AV_NOPTS_VALUE;
  std::int64_t lastDts = AV_NOPTS_VALUE;
  bool playing = false;
  for (;;) {
    interrupt.deadline =
        Clock::now() +
        std::chrono::milliseconds(playing ? options_.stallTimeoutMs : options_.connectTimeoutMs);
    const int rc = av_read_frame(rawIn, packet.get());
    if (rc < 0) {
      if (rc == AVERROR(EAGAIN)) continue;
      break;
    }
    if (packet->stream_index != video || packet->pts == AV_NOPTS_VALUE ||
        (base == AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_KEY))) {
      // Until the first key frame nothing can be shown or recorded usefully.
      av_packet_unref(packet.get());
      continue;
    }
    av_packet_rescale_ts(packet.get(), source->time_base, sink->time_base);
    if (base == AV_NOPTS_VALUE) base = packet->pts;
    packet->pts -= base;
    packet->dts = packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts - base;
    // The muxer needs rising decode times; a camera's clock that jumps back is smoothed over.
    if (lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts) packet->dts = lastDts + 1;
    if (packet->pts < packet->dts) packet->pts = packet->dts;
    lastDts = packet->dts;
    packet->stream_index = 0;
    packet->pos = -1;
    const int written = av_write_frame(rawOut, packet.get());
    av_packet_unref(packet.get());
    if (written < 0) break;
    avio_flush(rawOut->pb);
    packets_.fetch_add(1);
    if (!playing) {
      playing = true;
      SetState(RtspState::Playing);
    }
  }
  if (stop_.load()) {
    SetState(RtspState::Stopped);
  } else {
    SetState(playing ? RtspState::Lost : RtspState::Unreachable);
  }
}

}  // namespace platform
