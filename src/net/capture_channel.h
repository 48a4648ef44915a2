#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/stream_cutter.h"
#include "platform/unique_fd.h"

// TCaptureChannel: the recording state of one slot (0..48), shared by the recorder, which opens
// and cuts files, and the slot's live stream connection, which appends every block it reads to
// the open file. The recorder owns 49 of them and binds each to its slot with
// TNetClient::BindCapture; they outlive every connection.
//
// The file. Every byte the connection reads while Recording is set goes, in order, into at most
// one file: the one in FileHandle when the block is written under Lock. Every file begins, after
// its headers, where a player can start: at a key frame with the tables before it. So a new
// recording drops what comes before its first key frame, and a package cut makes the next file
// at once (NextFileHandle) but goes on writing into the old one until the key frame, within
// TStreamCutter::kKeyFrameWait; a block is split there, and nothing is lost or doubled. A
// stream that comes back after a loss begins a new file (one file, one continuous stream).
//
// Locking: Lock is the slot's recording lock. Whoever opens, switches or closes the file, and
// the connection while it writes one block, holds it, so a block is never written to a file
// that was closed or switched. The flags are atomics so that the receive thread can test them
// per block without the lock; they change together with the file only under the lock.
struct TCaptureChannel;

// The recorder's side of what the connection meets while it writes. Called on the receive thread
// with the channel's Lock held: it must not take that lock nor wait for another thread.
class TCaptureFileSink {
 public:
  virtual ~TCaptureFileSink() = default;
  // The first failed or short write of each recording file (reported to the operator).
  virtual void CaptureWriteFailed(const TCaptureChannel& channel) = 0;
  // The stream came back after a loss while a file was recording: sets NextFileName and
  // NextFileHandle to a new file, or leaves them (the current file goes on when the new name
  // would be the same; no file when none can be made, which the sink reports and settles).
  virtual void OpenFileForNewStream(TCaptureChannel& channel) = 0;
};

struct TCaptureChannel {
  static constexpr int kHeaderCapacity = 104;
  static constexpr int kStreamHeaderSize = 64;

  std::mutex Lock;
  // A recording file is open (or being opened) for this slot.
  std::atomic<bool> Recording{false};
  // The header has been written to the current file and the file is registered.
  std::atomic<bool> Started{false};
  // guarded by Lock: full path of the current file, empty when none
  std::string FileName;
  // guarded by Lock: the open file's descriptor, -1 when none
  int FileHandle = -1;
  // guarded by Lock: kind of the current file (0 "CC" ... 3 "RB")
  std::int32_t Kind = 0;
  // The stream header, stored by the connection the first time a stream of this slot delivers
  // one: Header and HeaderLength are written once, before HeaderValid is set (release), and
  // only read after HeaderValid was seen set (acquire). HeaderValid then stays set.
  std::array<std::uint8_t, kHeaderCapacity> Header{};
  std::int32_t HeaderLength = 0;
  std::atomic<bool> HeaderValid{false};
  std::atomic<std::int32_t> ElapsedMinutes{0};
  // The slot this state belongs to; set by the recorder.
  int Slot = 0;
  // guarded by Lock: a write to the current file has failed and was reported; cleared when a new
  // file is set
  bool WriteFailureReported = false;
  // Set by the recorder before the channel is bound; null reports nothing and makes no file.
  std::atomic<TCaptureFileSink*> Sink{nullptr};
  // guarded by Lock: the file of a package cut, waiting for the key frame where the current file
  // ends; -1 and empty when none
  std::string NextFileName;
  int NextFileHandle = -1;
  // guarded by Lock: stream bytes written to the current file
  std::int64_t StreamBytes = 0;
  // guarded by Lock: a stream began while the current file held an earlier one; the next block
  // begins a new file
  bool CutAtStreamStart = false;
  // guarded by Lock: the slot's drive had no room; the recording waits without a file until the
  // package pass finds room
  bool WaitingForRoom = false;
  // guarded by Lock: where the stream's packets are and where the next file may begin
  TStreamCutter Cutter;
};

// How many bytes of Header a file begins with: none until a header is stored.
inline std::size_t storedHeaderLength(const TCaptureChannel& c) {
  if (!c.HeaderValid.load(std::memory_order_acquire)) return 0;
  return static_cast<std::size_t>(
      std::clamp<int>(c.HeaderLength, 0, TCaptureChannel::kHeaderCapacity));
}

// Appends one block to a recording file; false when not all of it was written.
inline bool appendToCaptureFile(int fileHandle, const std::uint8_t* data, std::size_t length) {
  if (fileHandle < 0) return false;
  while (length > 0) {
    const ssize_t n = ::write(fileHandle, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Appends one block to the channel's current file (nothing when there is none). A failed or
// short write is reported once per file and the stream goes on: the next block is tried again.
// Caller holds c.Lock.
inline void appendToCaptureFileLocked(TCaptureChannel& c, const std::uint8_t* data,
                                      std::size_t length) {
  if (c.FileHandle < 0 || length == 0) return;
  if (appendToCaptureFile(c.FileHandle, data, length) || c.WriteFailureReported) return;
  c.WriteFailureReported = true;
  if (TCaptureFileSink* sink = c.Sink.load()) sink->CaptureWriteFailed(c);
}

// A finished recording file stays on disk as it is; only its descriptor is closed.
inline void closeCaptureFile(int fileHandle) {
  platform::UniqueFd(fileHandle).reset();
}

// Takes the file out of the channel (handle -1, name empty) and keeps it, with what a waiting
// cut had held back for it; a cut's next file, which holds no stream, is removed. Caller holds
// Lock.
void takeAndKeepCaptureFileLocked(TCaptureChannel& c);
// Closes and removes the file a cut made, if any. Caller holds Lock.
void dropNextCaptureFileLocked(TCaptureChannel& c);
// One block of the stream into the recording: the file's first block writes the stored header
// (the file then counts as started: Started is set), and a waiting start or cut finds its key
// frame. True when a recording or a package began a file with this block (a stream back after a
// loss goes on in a new file without it). Caller holds Lock, with Recording set.
bool recordCaptureBlockLocked(TCaptureChannel& c, const std::uint8_t* data, std::size_t length);
// The connection's next bytes begin a new stream (its header first). Takes Lock. Blocks are
// handed to recordCaptureBlockLocked only while Recording is set.
void captureStreamBegins(TCaptureChannel& c);
