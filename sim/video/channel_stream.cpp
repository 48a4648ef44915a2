/*
 * Plays a channel's clip as an endless transport stream, handing out the packets that have come
 * due by a given time. next_ is the place in the clip and loopBase_ the clock value at which the
 * current pass began; together they carry the position from one read to the next. Each packet is
 * copied and its counters and time stamps are patched in the copy, so that repeats, jumps and clip
 * changes still read as one continuous stream.
 */
#include "sim/video/channel_stream.h"

#include <cstring>

#include "platform/records.h"

namespace sim {
namespace {

constexpr std::int64_t kTimestampWrap = std::int64_t{1} << 33;

// The 33-bit value is spread over five bytes with a marker bit at the end of the first, third and
// fifth; the top four bits of the first are a prefix and are kept. With prefix 2, adding 90,000 to
// zero gives 21 00 05 BF 21 in hex. delta must not be negative, as the remainder would then be
// too.
void addToTimestamp(std::uint8_t* b, std::int64_t delta) {
  std::int64_t ts = (static_cast<std::int64_t>(b[0] & 0x0E) << 29) |
                    (static_cast<std::int64_t>(b[1]) << 22) |
                    (static_cast<std::int64_t>(b[2] & 0xFE) << 14) |
                    (static_cast<std::int64_t>(b[3]) << 7) | (static_cast<std::int64_t>(b[4]) >> 1);
  ts = (ts + delta) % kTimestampWrap;
  b[0] = static_cast<std::uint8_t>((b[0] & 0xF0) | ((ts >> 29) & 0x0E) | 1);
  b[1] = static_cast<std::uint8_t>(ts >> 22);
  b[2] = static_cast<std::uint8_t>(((ts >> 14) & 0xFE) | 1);
  b[3] = static_cast<std::uint8_t>(ts >> 7);
  b[4] = static_cast<std::uint8_t>(((ts << 1) & 0xFE) | 1);
}

// Only the 33-bit base moves, because delta is in whole 90 kHz ticks. The low seven bits of the
// fifth byte and the byte after it are left alone, which preserves the clock's 27 MHz extension.
void addToPcr(std::uint8_t* b, std::int64_t delta) {
  std::int64_t base = (static_cast<std::int64_t>(b[0]) << 25) | (b[1] << 17) | (b[2] << 9) |
                      (b[3] << 1) | (b[4] >> 7);
  base = (base + delta) % kTimestampWrap;
  b[0] = static_cast<std::uint8_t>(base >> 25);
  b[1] = static_cast<std::uint8_t>(base >> 17);
  b[2] = static_cast<std::uint8_t>(base >> 9);
  b[3] = static_cast<std::uint8_t>(base >> 1);
  b[4] = static_cast<std::uint8_t>((b[4] & 0x7F) | ((base & 1) << 7));
}

}  // namespace

std::array<std::uint8_t, ChannelStream::kHeaderSize> makeStreamHeader(const VideoFormat& format) {
  std::array<std::uint8_t, ChannelStream::kHeaderSize> h{};
  const platform::Bytes b(h);
  const std::uint8_t magic[4] = {'K', 'S', 'T', 'V'};
  const std::uint8_t h264[4] = {'H', '2', '6', '4'};
  const std::uint8_t h265[4] = {'H', '2', '6', '5'};
  const std::uint8_t alaw[4] = {'A', 'L', 'A', 'W'};
  platform::writeBytes(b, 0, magic);
  platform::writeU16(b, 4, 1);
  platform::writeU16(b, 6, 64);
  platform::writeBytes(b, 8, format.codec == VideoCodec::H265 ? h265 : h264);
  platform::writeU16(b, 12, static_cast<std::uint16_t>(format.width));
  platform::writeU16(b, 14, static_cast<std::uint16_t>(format.height));
  platform::writeU32(b, 16, kFrameRate);
  platform::writeU32(b, 20, 1);
  // Without audio, bytes 24 to 33 keep the zeros the array was initialised with.
  if (format.alawAudio) {
    platform::writeBytes(b, 24, alaw);
    platform::writeU32(b, 28, kAlawRate);
    platform::writeU16(b, 32, 1);
  }
  platform::writeU16(b, 34, 1);
  return h;
}

ChannelStream::ChannelStream(int channel, const VideoFormat& format, const ClipVariant& variant)
    : channel_(channel),
      clip_(VideoClip::get(channel, format, variant)),
      header_(makeStreamHeader(format)) {}

// The clip is only set aside here, because next_ indexes the packets of the current one. A second
// call before the loop restarts replaces the waiting clip.
void ChannelStream::replaceClip(std::shared_ptr<const VideoClip> clip) {
  if (!clip_ || !clip || !(clip->format() == clip_->format())) return;
  waitingClip_ = std::move(clip);
}

void ChannelStream::takeWaitingClip() {
  // Both clips last one GOP of the same format, so the loop's clock base fits either.
  if (waitingClip_) clip_ = std::move(waitingClip_);
}

void ChannelStream::jumpToKeyFrame() {
  const auto& packets = clip_->packets();
  if (next_ == 0) return;  // the loop starts with its key frame anyway
  // The key frame takes the slot of the frame that was due next, so timestamps stay evenly
  // spaced; what was left of the loop is not sent.
  std::size_t j = next_;
  while (j < packets.size() && !packets[j].frameStart) ++j;
  // With a base of 90,000 and the next frame due at 7,200, the new pass starts at 97,200. If no
  // frame starts in the rest of the loop, it starts where the next pass would have.
  loopBase_ += j < packets.size() ? packets[j].due : clip_->durationTicks();
  next_ = 0;
}

void ChannelStream::appendPacket(const VideoClip::Packet& info, const std::uint8_t* packet,
                                 std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.insert(out.end(), packet, packet + kTsPacketSize);
  std::uint8_t* p = out.data() + at;
  std::uint8_t& cc = nextCc_[info.pid];
  // The continuity counter advances only on packets with a payload; others repeat the last value,
  // so with 0 up next they carry 15. Counting per PID here, rather than keeping the clip's own
  // numbers, avoids gaps when a pass is cut short.
  if (info.payload) {
    p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | cc);
    cc = (cc + 1) & 0x0F;
  } else {
    p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | ((cc + 15) & 0x0F));
  }
  if (loopBase_ != 0) {
    if (info.pcrAt >= 0) addToPcr(p + info.pcrAt, loopBase_);
    if (info.ptsAt >= 0) addToTimestamp(p + info.ptsAt, loopBase_);
    if (info.dtsAt >= 0) addToTimestamp(p + info.dtsAt, loopBase_);
  }
  if (info.frameStart && !videoPesLengths_ && info.ptsAt >= 9) {
    // The PES header starts 9 bytes before its time stamp; its length is at bytes 4 and 5.
    p[info.ptsAt - 5] = 0;
    p[info.ptsAt - 4] = 0;
  }
  if (info.frameStart) {
    ++framesSent_;
    if (info.keyFrame) ++keyFramesSent_;
  }
}

std::size_t ChannelStream::readUntil(std::chrono::microseconds elapsed,
                                     std::vector<std::uint8_t>& out) {
  if (!clip_) return 0;
  const std::size_t before = out.size();
  // Microseconds to 90 kHz ticks: 40,000 becomes 3,600.
  const std::int64_t now = elapsed.count() * 9 / 100;
  // Clearing the flag as it is read merges requests made since the last read into one jump.
  if (keyFrameRequested_.exchange(false)) jumpToKeyFrame();
  for (;;) {
    if (next_ == clip_->packets().size()) {
      next_ = 0;
      loopBase_ += clip_->durationTicks();
    }
    // Must come before the reference below is taken, since the swap can release the old clip and
    // its packets.
    if (next_ == 0) takeWaitingClip();
    const VideoClip::Packet& info = clip_->packets()[next_];
    if (loopBase_ + info.due > now) break;
    appendPacket(info, clip_->bytes().data() + next_ * kTsPacketSize, out);
    ++next_;
  }
  return out.size() - before;
}

std::size_t ChannelStream::readDue(Clock::time_point now, std::vector<std::uint8_t>& out) {
  if (!start_) start_ = now;
  return readUntil(std::chrono::duration_cast<std::chrono::microseconds>(now - *start_), out);
}

std::optional<ChannelStream::Clock::time_point> ChannelStream::nextDue() const {
  if (!clip_ || !start_) return std::nullopt;
  const auto& packets = clip_->packets();
  // After the last packet next_ stays at the end until the next read wraps it, so the time asked
  // for is the start of the next pass.
  const std::int64_t due =
      next_ == packets.size() ? loopBase_ + clip_->durationTicks() : loopBase_ + packets[next_].due;
  return *start_ + std::chrono::microseconds(due * 100 / 9);
}

}  // namespace sim
