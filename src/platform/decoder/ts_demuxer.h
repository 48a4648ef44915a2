#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/records.h"

// The transport stream behind the stream header, taken apart without FFmpeg so that the decode
// thread never blocks inside a library callback and every length read from the stream is checked
// here first. Single-threaded: one instance belongs to one decode thread.
namespace platform::decoder {

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::uint8_t kTsSync = 0x47;

enum class EsKind { Video, Audio };

// One elementary-stream unit: for video the access unit of one PES packet, for audio one PES
// payload. `data` is valid only during the callback.
struct EsPacket {
  EsKind kind;
  ConstBytes data;
  std::int64_t pts = -1;  // 90 kHz, -1 when the PES carried none
  bool damaged = false;   // a packet of this unit was lost or the unit was cut
};

struct TsDemuxerCounters {
  std::uint64_t packets = 0;          // whole 188-byte packets taken
  std::uint64_t headersSkipped = 0;   // stream headers met at the start or between packets
  std::uint64_t bytesSkipped = 0;     // junk bytes dropped while looking for packet sync
  std::uint64_t discontinuities = 0;  // continuity counter jumps on the video or audio PID
  std::uint64_t unitsDropped = 0;     // PES packets too large or malformed to keep
};

class TsDemuxer {
 public:
  // Returns false to make feed() stop at once (the rest of that call's data is dropped).
  using Sink = std::function<bool(const EsPacket&)>;

  // `wantAudio`: pass the audio elementary stream on (the stream header says whether there is
  // one; the transport stream itself marks G.711 only as private data).
  TsDemuxer(Sink sink, bool wantAudio);

  // Takes any number of bytes: stream headers at packet boundaries are skipped, junk between
  // packets is dropped until two packets confirm the sync, and a packet cut at the end of `data`
  // waits for the next call. Returns false when the sink asked to stop.
  bool feed(ConstBytes data);
  // Forgets partial packets, PES units and program tables (after a gap in the data).
  void reset();
  // At the end of the data: hands on the units still open (whose end only the next unit start
  // would have marked). Returns false when the sink asked to stop.
  bool flush();

  const TsDemuxerCounters& counters() const { return counters_; }
  // The largest number of bytes a partial packet can hold back between calls.
  static constexpr std::size_t kMaxCarry = 2 * kTsPacketSize + 64;
  // PES units beyond this are broken input, not video.
  static constexpr std::size_t kMaxUnitSize = 4 * 1024 * 1024;

 private:
  struct Unit {
    int pid = -1;
    bool active = false;
    bool damaged = false;
    int lastCc = -1;
    std::array<std::uint8_t, kTsPacketSize> lastPacket{};  // to tell a repeat from a wrap
    std::int64_t pts = -1;
    std::size_t expected = 0;  // payload bytes the PES header announced; 0 = until the next unit
    std::vector<std::uint8_t> data;
  };

  bool packet(const std::uint8_t* p);
  // Whether `p` looks like the next packet of a stream already seen (its counter follows on).
  bool continuesStream(const std::uint8_t* p) const;
  void programAssociation(ConstBytes payload, bool unitStart);
  void programMap(ConstBytes payload, bool unitStart);
  bool unitPayload(Unit& unit, EsKind kind, const std::uint8_t* packet, ConstBytes payload,
                   bool unitStart, int cc, bool discontinuityFlag);
  bool deliver(Unit& unit, EsKind kind);

  Sink sink_;
  bool wantAudio_;
  bool synced_ = false;
  std::vector<std::uint8_t> carry_;
  int pmtPid_ = -1;
  Unit video_;
  Unit audio_;
  TsDemuxerCounters counters_;
};

// CRC-32/MPEG-2 over `bytes`, as program tables carry it.
std::uint32_t mpegCrc32(ConstBytes bytes);

}  // namespace platform::decoder
