/*
 * Passes on a video stream, transport packets behind a stream header, and finds the place where a
 * new output can start on a key frame. In Pass mode Feed hands the bytes through and only counts
 * the position within a packet. Once Await has set a waiting mode, packets are put together and
 * classified, and tables that may lead a key frame are held back. The key frame, or the first
 * packet boundary after the deadline, begins the output with the held packets and returns to Pass.
 */
#include "net/stream_cutter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kSync = 0x47;
constexpr std::uint8_t kMagic[4] = {'K', 'S', 'T', 'V'};
constexpr std::uint8_t kTableAssociation = 0x00;
constexpr std::uint8_t kTableProgramMap = 0x02;
constexpr std::uint8_t kTableServices = 0x42;

// Whether the video unit that starts in this PES payload is a key frame: its first picture
// unit is an IDR picture (H.264) or a random access picture (H.265), or parameter sets lead it.
bool keyUnitIn(const std::uint8_t* pes, std::size_t n, bool hevc) {
  if (n < 9) return false;
  // The ninth PES byte is the length of the optional header fields: with 5 there, the video data
  // starts at byte 14. Only this packet's payload is searched, so a unit starting in a later
  // packet does not count.
  const std::size_t es = 9 + static_cast<std::size_t>(pes[8]);
  for (std::size_t i = es; i + 3 < n; ++i) {
    if (pes[i] != 0 || pes[i + 1] != 0 || pes[i + 2] != 1) continue;
    const std::uint8_t b = pes[i + 3];
    if (hevc) {
      const int type = (b >> 1) & 0x3F;
      if ((type >= 16 && type <= 21) || (type >= 32 && type <= 34)) return true;
      // A slice of an ordinary picture settles the answer, while delimiters and similar units
      // ahead of it are skipped. In H.265, 0x26 gives type 19, a key frame; 0x02 gives type 1,
      // none.
      if (type <= 9) return false;
    } else {
      const int type = b & 0x1F;
      if (type == 5 || type == 7) return true;
      if (type == 1) return false;
    }
    i += 2;
  }
  return false;
}

}  // namespace

// A wait under way goes on into the new stream with its deadline. The packet ids learned so far
// are dropped, because another stream may assign them differently.
void TStreamCutter::StreamBegins(Output* out) {
  if (out != nullptr && mode_ == Mode::AwaitCut) {
    FlushHeld(*out);
    if (partialLength_ > 0) out->write(partial_.data(), partialLength_);
  }
  held_.clear();
  headerLeft_ = kStreamHeaderSize;
  skipHeader_ = false;
  inPacket_ = 0;
  toBoundary_ = 0;
  partialLength_ = 0;
  videoPid_ = -1;
  tablePid_.fill(false);
}

void TStreamCutter::Forget() {
  Cancel(nullptr);
  headerLeft_ = 0;
  skipHeader_ = false;
  inPacket_ = 0;
}

void TStreamCutter::Await(Mode mode) {
  if (mode == Mode::Pass) return;
  if (mode_ == Mode::Pass) {
    // Packets are only read from a boundary on: with 188-byte packets and 100 bytes of one already
    // passed, the next 88 complete it. A change between waiting modes skips this and keeps the
    // held packets and the partial one.
    toBoundary_ = inPacket_ > 0 ? kPacketSize - inPacket_ : 0;
    inPacket_ = 0;
    partialLength_ = 0;
    held_.clear();
  }
  mode_ = mode;
  deadlineArmed_ = false;
  expired_ = false;
}

void TStreamCutter::Cancel(Output* out) {
  if (mode_ == Mode::Pass) return;
  if (out != nullptr && mode_ == Mode::AwaitCut) {
    FlushHeld(*out);
    if (partialLength_ > 0) out->write(partial_.data(), partialLength_);
  }
  held_.clear();
  // Passing goes on counting from where the stream is.
  inPacket_ = toBoundary_ > 0 ? kPacketSize - toBoundary_ : partialLength_;
  toBoundary_ = 0;
  partialLength_ = 0;
  mode_ = Mode::Pass;
  deadlineArmed_ = false;
  expired_ = false;
}

void TStreamCutter::Feed(const std::uint8_t* data, std::size_t length, TimePoint now, Output& out) {
  if (mode_ != Mode::Pass) {
    // The wait is timed from the first data after Await, so a silent connection uses up none of
    // it.
    if (!deadlineArmed_) {
      deadline_ = now + kKeyFrameWait;
      deadlineArmed_ = true;
    } else if (now >= deadline_) {
      expired_ = true;
    }
  }
  while (length > 0) {
    if (mode_ == Mode::Pass) {
      PassTail(data, length, out);
      return;
    }
    // This may use no bytes when the deadline has passed, but the mode is then Pass and the loop
    // still ends.
    const std::size_t used = FeedAwaiting(data, length, out);
    data += used;
    length -= used;
  }
}

void TStreamCutter::PassTail(const std::uint8_t* data, std::size_t length, Output& out) {
  const std::size_t header = std::min(headerLeft_, length);
  if (skipHeader_) {
    out.write(data + header, length - header);
  } else {
    out.write(data, length);
  }
  headerLeft_ -= header;
  if (headerLeft_ == 0) skipHeader_ = false;
  // Packets start after the header, so its bytes are not counted. From position 100, 300 more
  // bytes give 400 % 188 = 24.
  inPacket_ = (inPacket_ + length - header) % kPacketSize;
}

std::size_t TStreamCutter::FeedAwaiting(const std::uint8_t* data, std::size_t length, Output& out) {
  std::size_t at = 0;
  while (at < length && mode_ != Mode::Pass) {
    const std::uint8_t* p = data + at;
    const std::size_t n = length - at;
    if (headerLeft_ > 0) {
      // A stream's own header is kept: a recording-only stream's file holds the server's.
      const std::size_t k = std::min(headerLeft_, n);
      if (!skipHeader_) out.write(p, k);
      headerLeft_ -= k;
      if (headerLeft_ == 0) skipHeader_ = false;
      at += k;
      continue;
    }
    if (toBoundary_ > 0) {
      const std::size_t k = std::min(toBoundary_, n);
      Before(p, k, out);
      toBoundary_ -= k;
      at += k;
      continue;
    }
    if (partialLength_ > 0) {
      const std::size_t k = std::min(kPacketSize - partialLength_, n);
      std::memcpy(partial_.data() + partialLength_, p, k);
      partialLength_ += k;
      at += k;
      if (partialLength_ < kPacketSize) return at;
      partialLength_ = 0;
      Packet(partial_.data(), out);
      continue;
    }
    if (expired_) {
      // No key frame in time: the new file begins here, at a packet boundary.
      Begin(out);
      return at;
    }
    // A packet starts with the sync byte, and so does the one after it: a recording begun in
    // the middle of a stream finds the packets again this way.
    const bool synced =
        p[0] == kSync && (n <= kPacketSize || p[kPacketSize] == kSync ||
                          (n >= kPacketSize + 4 && std::memcmp(p + kPacketSize, kMagic, 4) == 0));
    if (!synced) {
      FlushHeld(out);
      if (n >= 4 && std::memcmp(p, kMagic, 4) == 0) {
        headerLeft_ = kStreamHeaderSize;
        skipHeader_ = false;
      } else {
        Before(p, 1, out);
        ++at;
      }
      continue;
    }
    // The block ends inside a packet; its start waits in partial_ for the next Feed.
    if (n < kPacketSize) {
      std::memcpy(partial_.data(), p, n);
      partialLength_ = n;
      return length;
    }
    Packet(p, out);
    at += kPacketSize;
  }
  return at;
}

void TStreamCutter::Packet(const std::uint8_t* packet, Output& out) {
  const Kind kind = Classify(packet);
  switch (kind) {
    case Kind::KeyFrame:
      Begin(out);
      out.write(packet, kPacketSize);
      return;
    case Kind::Table:
    case Kind::Other:
      // Bounds the memory a stream without key frames can take. An Other packet arriving now finds
      // nothing held and is not held itself.
      if (held_.size() >= kMaxHeldPackets * kPacketSize) FlushHeld(out);
      // Sound and tables between the last table and the key frame go with the key frame;
      // without a table before them there is nothing to hold.
      if (held_.empty() && kind == Kind::Other) break;
      held_.insert(held_.end(), packet, packet + kPacketSize);
      return;
    case Kind::Video:
      // The held tables led no key frame, so they belong to what comes before the cut.
      FlushHeld(out);
      break;
  }
  Before(packet, kPacketSize, out);
}

TStreamCutter::Kind TStreamCutter::Classify(const std::uint8_t* packet) {
  const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
  const bool unitStart = (packet[1] & 0x40) != 0;
  const int control = (packet[3] >> 4) & 0x03;
  std::size_t payload = 4;
  bool randomAccess = false;
  if ((control & 0x02) != 0) {
    const std::size_t adaptation = packet[4];
    // The adaptation length byte is the fifth, so a larger value would put the payload beyond the
    // packet.
    if (adaptation > kPacketSize - 5) return Kind::Other;
    randomAccess = adaptation > 0 && (packet[5] & 0x40) != 0;
    payload = 5 + adaptation;
  }
  if (unitStart && (control & 0x01) != 0 && payload + 4 <= kPacketSize) {
    const std::uint8_t* p = packet + payload;
    if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
      if (p[3] < 0xE0 || p[3] > 0xEF) return Kind::Other;
      videoPid_ = pid;
      return randomAccess || keyUnitIn(p, kPacketSize - payload, hevc_) ? Kind::KeyFrame
                                                                        : Kind::Video;
    }
    // The first payload byte says how far ahead the table starts; with 0, its id is the very next
    // byte.
    const std::size_t table = payload + 1 + p[0];
    if (table < kPacketSize) {
      const std::uint8_t id = packet[table];
      if (id == kTableAssociation || id == kTableProgramMap || id == kTableServices) {
        tablePid_[static_cast<std::size_t>(pid)] = true;
        return Kind::Table;
      }
    }
  }
  // Packets that continue a table or a picture carry no start of their own and are recognised by
  // the id learned from an earlier one.
  if (pid == 0 || tablePid_[static_cast<std::size_t>(pid)]) return Kind::Table;
  return pid == videoPid_ ? Kind::Video : Kind::Other;
}

void TStreamCutter::Before(const std::uint8_t* data, std::size_t length, Output& out) {
  // In the other waiting mode, bytes ahead of the start are dropped.
  if (mode_ == Mode::AwaitCut) out.write(data, length);
}

void TStreamCutter::FlushHeld(Output& out) {
  if (held_.empty()) return;
  Before(held_.data(), held_.size(), out);
  held_.clear();
}

// Called only at a packet boundary, which is why the count restarts at 0. Held packets go to the
// new output alone; the caller writes the key frame after them.
void TStreamCutter::Begin(Output& out) {
  out.begin();
  if (!held_.empty()) out.write(held_.data(), held_.size());
  held_.clear();
  mode_ = Mode::Pass;
  inPacket_ = 0;
  deadlineArmed_ = false;
  expired_ = false;
}
