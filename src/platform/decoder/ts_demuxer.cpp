#include "platform/decoder/ts_demuxer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/decoder/stream_header.h"

namespace platform::decoder {
namespace {

constexpr int kPatPid = 0x0000;
constexpr int kNullPid = 0x1FFF;
constexpr std::uint8_t kStreamTypeH264 = 0x1B;
constexpr std::uint8_t kStreamTypeH265 = 0x24;
constexpr std::uint8_t kTablePat = 0x00;
constexpr std::uint8_t kTablePmt = 0x02;

std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
    t[i] = c;
  }
  return t;
}

// A table section that lies whole inside one packet's payload, or empty. Longer sections do not
// occur in the streams servers send; they are ignored rather than reassembled.
ConstBytes sectionIn(ConstBytes payload, bool unitStart, std::uint8_t tableId) {
  if (!unitStart || payload.empty()) return {};
  const std::size_t pointer = payload[0];
  if (1 + pointer + 3 > payload.size()) return {};
  ConstBytes s = payload.subspan(1 + pointer);
  if (s[0] != tableId) return {};
  const std::size_t length = ((s[1] & 0x0F) << 8) | s[2];
  // Header fields up to last_section_number plus the CRC.
  if (length < 9 || 3 + length > s.size()) return {};
  s = s.first(3 + length);
  if (mpegCrc32(s) != 0) return {};
  return s;
}

std::int64_t readPts(const std::uint8_t* b) {
  return (static_cast<std::int64_t>(b[0] & 0x0E) << 29) | (static_cast<std::int64_t>(b[1]) << 22) |
         (static_cast<std::int64_t>(b[2] & 0xFE) << 14) | (static_cast<std::int64_t>(b[3]) << 7) |
         (static_cast<std::int64_t>(b[4]) >> 1);
}

bool hasOptionalPesHeader(std::uint8_t streamId) {
  switch (streamId) {
    case 0xBC:  // program stream map
    case 0xBE:  // padding
    case 0xBF:  // private stream 2
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF8:
    case 0xFF:
      return false;
    default:
      return true;
  }
}

// 1 when a packet or a whole stream header starts at `at`, 0 when not, -1 when the data ends
// too soon to tell.
int startsAt(ConstBytes buf, std::size_t at) {
  if (at >= buf.size()) return -1;
  if (buf[at] == kTsSync) return 1;
  if (buf[at] != StreamHeader::kMagic[0]) return 0;
  const std::size_t rest = buf.size() - at;
  if (rest < StreamHeader::kSize) {
    const std::size_t k = std::min<std::size_t>(rest, StreamHeader::kMagic.size());
    return std::equal(StreamHeader::kMagic.begin(), StreamHeader::kMagic.begin() + k,
                      buf.begin() + static_cast<std::ptrdiff_t>(at))
               ? -1
               : 0;
  }
  return StreamHeader::startsWithHeader(buf.subspan(at)) ? 1 : 0;
}

// The first position in [from, to) where a packet or header starts and is followed by another
// start; 0 when there is none, -1 when the data ends too soon to tell.
std::ptrdiff_t confirmedStartWithin(ConstBytes buf, std::size_t from, std::size_t to) {
  for (std::size_t q = from; q < to; ++q) {
    if (buf[q] != kTsSync && buf[q] != StreamHeader::kMagic[0]) continue;
    const int here = startsAt(buf, q);
    if (here < 0) return -1;
    if (here == 0) continue;
    const std::size_t length = buf[q] == kTsSync ? kTsPacketSize : StreamHeader::kSize;
    const int after = startsAt(buf, q + length);
    if (after < 0) return -1;
    if (after > 0) return static_cast<std::ptrdiff_t>(q);
  }
  return 0;
}

}  // namespace

std::uint32_t mpegCrc32(ConstBytes bytes) {
  static const std::array<std::uint32_t, 256> table = makeCrcTable();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

TsDemuxer::TsDemuxer(Sink sink, bool wantAudio) : sink_(std::move(sink)), wantAudio_(wantAudio) {
  carry_.reserve(kMaxCarry + 64 * 1024);
}

void TsDemuxer::reset() {
  synced_ = false;
  carry_.clear();
  pmtPid_ = -1;
  video_ = Unit{};
  audio_ = Unit{};
}

bool TsDemuxer::flush() {
  bool keepGoing = true;
  for (auto [unit, kind] : {std::pair{&video_, EsKind::Video}, std::pair{&audio_, EsKind::Audio}}) {
    if (keepGoing && unit->active && !unit->data.empty()) keepGoing = deliver(*unit, kind);
    unit->active = false;
    unit->data.clear();
  }
  return keepGoing;
}

bool TsDemuxer::feed(ConstBytes input) {
  // Bytes held back from the last call are joined to the new ones; otherwise the input is read
  // where it lies and only its cut tail is copied.
  ConstBytes buf = input;
  if (!carry_.empty()) {
    carry_.insert(carry_.end(), input.begin(), input.end());
    buf = carry_;
  }
  const std::size_t n = buf.size();
  std::size_t pos = 0;
  bool keepGoing = true;
  while (pos < n && keepGoing) {
    const std::size_t rest = n - pos;
    const std::uint8_t b = buf[pos];
    if (b == kTsSync) {
      if (rest < kTsPacketSize) break;
      // A packet is taken only when what follows it starts a packet or a header too; after junk,
      // the next two must, since a lone 0x47 inside junk proves nothing.
      int next = startsAt(buf, pos + kTsPacketSize);
      if (!synced_ && next > 0 && buf[pos + kTsPacketSize] == kTsSync) {
        next = startsAt(buf, pos + 2 * kTsPacketSize);
      }
      if (next < 0) {
        // In sync, a packet that ends exactly where the data ends is taken now when it goes on
        // with what came before (a known stream, its next counter): a sender writes whole
        // packets, and waiting for the next one to confirm it would hold the last packet of
        // every picture back until the next picture is sent.
        if (!(synced_ && rest == kTsPacketSize && continuesStream(buf.data() + pos))) {
          break;  // wait for the bytes that decide
        }
        next = 1;
      }
      if (next == 0 && synced_) {
        // The boundary is where a packet should start, but the packet does not end where the
        // next one starts: either junk that begins with 0x47 stands in front of a packet, or
        // junk follows this good packet. A confirmed start within this packet's span tells.
        const std::ptrdiff_t junkAhead = confirmedStartWithin(buf, pos + 1, pos + kTsPacketSize);
        if (junkAhead < 0) break;
        if (junkAhead > 0) {
          const std::size_t start = static_cast<std::size_t>(junkAhead);
          counters_.bytesSkipped += start - pos;
          pos = start;
          continue;
        }
        next = 1;  // take this packet; what follows it is junk
        synced_ = false;
      } else if (next == 0) {
        ++pos;
        ++counters_.bytesSkipped;
        continue;
      } else {
        synced_ = true;
      }
      ++counters_.packets;
      keepGoing = packet(buf.data() + pos);
      pos += kTsPacketSize;
      continue;
    }
    if (b == StreamHeader::kMagic[0]) {
      const int header = startsAt(buf, pos);
      if (header < 0) break;  // may be a header cut by the end of this block
      if (header > 0) {
        pos += StreamHeader::kSize;
        ++counters_.headersSkipped;
        continue;
      }
    }
    synced_ = false;
    ++pos;
    ++counters_.bytesSkipped;
    while (pos < n && buf[pos] != kTsSync && buf[pos] != StreamHeader::kMagic[0]) {
      ++pos;
      ++counters_.bytesSkipped;
    }
  }
  if (!keepGoing) {
    carry_.clear();
    return false;
  }
  if (buf.data() == carry_.data()) {
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(pos));
  } else {
    carry_.assign(buf.begin() + static_cast<std::ptrdiff_t>(pos), buf.end());
  }
  return true;
}

bool TsDemuxer::continuesStream(const std::uint8_t* p) const {
  if (p[1] & 0x80) return false;
  const int pid = ((p[1] & 0x1F) << 8) | p[2];
  const int cc = p[3] & 0x0F;
  const auto next = [&](const Unit& u) { return u.lastCc < 0 || cc == ((u.lastCc + 1) & 0x0F); };
  if (pid == video_.pid) return next(video_);
  if (wantAudio_ && pid == audio_.pid) return next(audio_);
  return pid == kPatPid || pid == pmtPid_ || pid == kNullPid;
}

bool TsDemuxer::packet(const std::uint8_t* p) {
  if (p[1] & 0x80) return true;  // transport error indicator: the sender knows it is broken
  const bool unitStart = (p[1] & 0x40) != 0;
  const int pid = ((p[1] & 0x1F) << 8) | p[2];
  const int adaptation = (p[3] >> 4) & 0x3;
  const int cc = p[3] & 0x0F;
  if (pid == kNullPid) return true;
  std::size_t offset = 4;
  bool discontinuityFlag = false;
  if (adaptation & 0x2) {
    const std::size_t length = p[4];
    if (length > kTsPacketSize - 5) return true;
    if (length > 0) discontinuityFlag = (p[5] & 0x80) != 0;
    offset = 5 + length;
  }
  if (!(adaptation & 0x1) || offset >= kTsPacketSize) return true;  // no payload
  const ConstBytes payload(p + offset, kTsPacketSize - offset);

  if (pid == kPatPid) {
    programAssociation(payload, unitStart);
    return true;
  }
  if (pid == pmtPid_) {
    programMap(payload, unitStart);
    return true;
  }
  if (pid == video_.pid) {
    return unitPayload(video_, EsKind::Video, p, payload, unitStart, cc, discontinuityFlag);
  }
  if (wantAudio_ && pid == audio_.pid) {
    return unitPayload(audio_, EsKind::Audio, p, payload, unitStart, cc, discontinuityFlag);
  }
  return true;
}

void TsDemuxer::programAssociation(ConstBytes payload, bool unitStart) {
  const ConstBytes s = sectionIn(payload, unitStart, kTablePat);
  if (s.empty()) return;
  for (std::size_t i = 8; i + 4 <= s.size() - 4; i += 4) {
    const int program = (s[i] << 8) | s[i + 1];
    const int pid = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
    if (program == 0) continue;  // network information table
    if (pid != pmtPid_) {
      pmtPid_ = pid;
      video_ = Unit{};
      audio_ = Unit{};
    }
    return;
  }
}

void TsDemuxer::programMap(ConstBytes payload, bool unitStart) {
  const ConstBytes s = sectionIn(payload, unitStart, kTablePmt);
  if (s.size() < 12 + 4) return;
  const std::size_t infoLength = ((s[10] & 0x0F) << 8) | s[11];
  const std::size_t end = s.size() - 4;
  int videoPid = -1;
  int audioPid = -1;
  for (std::size_t i = 12 + infoLength; i + 5 <= end;) {
    const std::uint8_t type = s[i];
    const int pid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
    const std::size_t esInfo = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
    const bool video = type == kStreamTypeH264 || type == kStreamTypeH265;
    if (video && videoPid < 0) {
      videoPid = pid;
    } else if (!video && audioPid < 0) {
      // G.711 travels as private data; which codec it is comes from the stream header.
      audioPid = pid;
    }
    i += 5 + esInfo;
  }
  if (videoPid != video_.pid) {
    video_ = Unit{};
    video_.pid = videoPid;
  }
  if (audioPid != audio_.pid) {
    audio_ = Unit{};
    audio_.pid = audioPid;
  }
}

bool TsDemuxer::unitPayload(Unit& unit, EsKind kind, const std::uint8_t* packet, ConstBytes payload,
                            bool unitStart, int cc, bool discontinuityFlag) {
  if (unit.lastCc >= 0 && !discontinuityFlag) {
    // A sender may repeat a packet once; the same counter on different bytes is a new stream
    // whose counter happens to meet the old one.
    if (cc == unit.lastCc && std::equal(unit.lastPacket.begin(), unit.lastPacket.end(), packet)) {
      return true;
    }
    if (cc != ((unit.lastCc + 1) & 0x0F)) {
      ++counters_.discontinuities;
      unit.damaged = true;
    }
  }
  unit.lastCc = cc;
  std::copy_n(packet, kTsPacketSize, unit.lastPacket.begin());

  bool keepGoing = true;
  if (unitStart) {
    if (unit.active && !unit.data.empty()) keepGoing = deliver(unit, kind);
    unit.active = false;
    unit.damaged = false;
    unit.data.clear();
    unit.pts = -1;
    unit.expected = 0;
    if (payload.size() < 6 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) {
      ++counters_.unitsDropped;
      return keepGoing;
    }
    const std::uint8_t streamId = payload[3];
    const std::size_t pesLength = (payload[4] << 8) | payload[5];
    std::size_t headerEnd = 6;
    if (hasOptionalPesHeader(streamId)) {
      if (payload.size() < 9) {
        ++counters_.unitsDropped;
        return keepGoing;
      }
      const std::size_t headerLength = payload[8];
      headerEnd = 9 + headerLength;
      if (headerEnd > payload.size()) {
        ++counters_.unitsDropped;
        return keepGoing;
      }
      if ((payload[7] & 0x80) && headerLength >= 5) unit.pts = readPts(payload.data() + 9);
    }
    if (pesLength != 0) {
      if (pesLength + 6 < headerEnd) {
        ++counters_.unitsDropped;
        return keepGoing;
      }
      unit.expected = pesLength + 6 - headerEnd;
    }
    unit.active = true;
    payload = payload.subspan(headerEnd);
  }
  if (!unit.active) return keepGoing;
  if (unit.data.size() + payload.size() > kMaxUnitSize) {
    ++counters_.unitsDropped;
    unit.active = false;
    unit.data.clear();
    return keepGoing;
  }
  unit.data.insert(unit.data.end(), payload.begin(), payload.end());
  if (unit.expected != 0 && unit.data.size() >= unit.expected) {
    unit.data.resize(unit.expected);
    if (keepGoing) keepGoing = deliver(unit, kind);
    unit.active = false;
    unit.data.clear();
  }
  return keepGoing;
}

bool TsDemuxer::deliver(Unit& unit, EsKind kind) {
  EsPacket es{kind, unit.data, unit.pts, unit.damaged};
  return sink_(es);
}

}  // namespace platform::decoder
