#pragma once

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

// TCaptureChannel: the recording state of one slot (0..48), shared by the recorder, which opens
// and cuts files, and the slot's live stream connection, which appends every block it reads to
// the open file. The recorder owns 49 of them and binds each to its slot with
// TNetClient::BindCapture; they outlive every connection.
//
// Locking: Lock is the slot's recording lock. Whoever opens, switches or closes the file, and
// the connection while it writes one block, holds it, so a block is never written to a file
// that was closed or switched. The flags are atomics so that the receive thread can test them
// per block without the lock; they change together with the file only under the lock.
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
};

// Appends one block to a recording file. A failed write is ignored: the recording goes on with
// the next block.
inline void appendToCaptureFile(int fileHandle, const std::uint8_t* data, std::size_t length) {
  while (fileHandle >= 0 && length > 0) {
    const ssize_t n = ::write(fileHandle, data, length);
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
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
