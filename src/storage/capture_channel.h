#pragma once

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

// TCaptureChannel: the recording state of one slot (0..48), shared by the recorder, which opens
// and cuts files, and the slot's live stream connection, which appends every block it reads to
// the open file. The recorder owns 49 of them and binds each to its slot with
// TNetClient::BindCapture; they outlive every connection.
//
// The file. Every byte the connection reads while Recording is set goes, in order, into exactly
// one file: the one in FileHandle when the block is written under Lock. Cutting a package swaps
// FileHandle under Lock, so a block lands wholly in the old file or wholly in the new one. A
// connection that ends and is opened again for the same slot (a reconnect) may keep writing to
// the same file: as long as Recording stays set and FileHandle is left alone, the blocks of the
// new connection are appended after the old ones (appendToCaptureFileLocked).
//
// Locking: Lock is the slot's recording lock. Whoever opens, switches or closes the file, and
// the connection while it writes one block, holds it, so a block is never written to a file
// that was closed or switched. The flags are atomics so that the receive thread can test them
// per block without the lock; they change together with the file only under the lock.
struct TCaptureChannel;

// Told about the first failed or short write of each recording file (the recorder reports it to
// the operator). Called on the receive thread with the channel's Lock held: it must not take
// that lock nor wait for another thread.
class TCaptureWriteFailureSink {
 public:
  virtual ~TCaptureWriteFailureSink() = default;
  virtual void CaptureWriteFailed(const TCaptureChannel& channel) = 0;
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
  // Set by the recorder before the channel is bound; null reports nothing.
  std::atomic<TCaptureWriteFailureSink*> FailureSink{nullptr};
};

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
  if (TCaptureWriteFailureSink* sink = c.FailureSink.load()) sink->CaptureWriteFailed(c);
}

// Hands a finished recording file over to be closed and kept (the disk manager's code 122: the
// file stays on disk). Until the disk manager takes files over, it is closed here.
inline void keepCaptureFile(std::string fileName, int fileHandle) {
  (void)std::move(fileName);
  if (fileHandle >= 0) ::close(fileHandle);
}

// Takes the file out of the channel (handle -1, name empty) and keeps it. Caller holds Lock.
inline void takeAndKeepCaptureFileLocked(TCaptureChannel& c) {
  const int handle = std::exchange(c.FileHandle, -1);
  std::string name = std::exchange(c.FileName, std::string());
  if (handle >= 0 || !name.empty()) keepCaptureFile(std::move(name), handle);
}
