#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// TStreamCutter: finds where a recording file may begin in the stream a connection receives, so
// that every file plays from its first picture. A file begins at a key frame, together with the
// program tables (and any sound) sent just before it, which a player needs to find the pictures.
//
// It looks at the bytes only while a start or a cut waits (a few packets a second, briefly);
// otherwise it only counts where the transport packets begin. Bytes come in any pieces: a
// packet cut by the end of a block waits for the next one, and the tables before a key frame
// are held back until it is known whether a key frame follows them.
//
// One instance per recording slot; the caller serialises every call (the slot's lock).
class TStreamCutter {
 public:
  static constexpr std::size_t kPacketSize = 188;
  static constexpr std::size_t kStreamHeaderSize = 64;
  // A cut or start that finds no key frame within this time after its first block happens
  // where the stream is, at a packet boundary.
  static constexpr std::chrono::milliseconds kKeyFrameWait{2000};
  // Packets held back at most while tables and sound wait for a key frame (older ones go on).
  static constexpr std::size_t kMaxHeldPackets = 64;

  using TimePoint = std::chrono::steady_clock::time_point;

  // Where the bytes go. Before begin() of a cut they belong to the old file, after it to the
  // new one; a start writes nothing before begin() but the stream headers it meets.
  class Output {
   public:
    virtual ~Output() = default;
    virtual void write(const std::uint8_t* data, std::size_t length) = 0;
    virtual void begin() = 0;
  };

  enum class Mode { Pass, AwaitStart, AwaitCut };

  // H.265 key frames are told by other unit types than H.264's.
  void SetHevc(bool hevc) { hevc_ = hevc; }
  // A new stream begins with the next byte: its header, then packets. What a cut held back of
  // the stream before goes to `out` (the old file's), when given.
  void StreamBegins(Output* out);
  // Where the packets are is not known any more (bytes went by that were not fed): a later
  // start finds them by their sync bytes.
  void Forget();
  // The stream that just began goes on in a file that already holds a stream header: its own
  // header is not written again.
  void SkipStreamHeader() { skipHeader_ = true; }
  // The next file begins at the next key frame: AwaitStart drops the packets before it (a new
  // recording), AwaitCut hands them to the old file (a package cut).
  void Await(Mode mode);
  // Back to passing everything; bytes held for a cut are handed to `out` as the old file's.
  void Cancel(Output* out);
  Mode mode() const { return mode_; }

  // Hands the block on to `out` in order, split where the new file begins.
  void Feed(const std::uint8_t* data, std::size_t length, TimePoint now, Output& out);

 private:
  enum class Kind { KeyFrame, Table, Video, Other };
  Kind Classify(const std::uint8_t* packet);
  // Feeds in a waiting mode; returns the bytes taken (all, or up to where passing resumes).
  std::size_t FeedAwaiting(const std::uint8_t* data, std::size_t length, Output& out);
  void Packet(const std::uint8_t* packet, Output& out);
  // Bytes that are not the new file's: to the old file, or dropped by a start.
  void Before(const std::uint8_t* data, std::size_t length, Output& out);
  void FlushHeld(Output& out);
  void Begin(Output& out);
  void PassTail(const std::uint8_t* data, std::size_t length, Output& out);

  Mode mode_ = Mode::Pass;
  bool hevc_ = false;
  // bytes of a stream header still to come at the start of a stream
  std::size_t headerLeft_ = 0;
  // the header still to come is left out
  bool skipHeader_ = false;
  // Pass: bytes of the current packet already passed (0: at a boundary)
  std::size_t inPacket_ = 0;
  // waiting: bytes to hand on before the next packet boundary
  std::size_t toBoundary_ = 0;
  // waiting: the start of a packet cut by the end of a block
  std::array<std::uint8_t, kPacketSize> partial_{};
  std::size_t partialLength_ = 0;
  // waiting: whole packets from the last table on, held until a key frame shows they begin the
  // new file
  std::vector<std::uint8_t> held_;
  bool deadlineArmed_ = false;
  bool expired_ = false;
  TimePoint deadline_{};
  int videoPid_ = -1;
  std::array<bool, 8192> tablePid_{};
};
