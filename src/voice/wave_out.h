#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class TThreadWaveOut;

// The PCM format of a playback device (the fields of the platform's wave format record).
struct TWaveFormatEx {
  std::uint16_t wFormatTag = 1;  // PCM
  std::uint16_t nChannels = 1;
  std::uint32_t nSamplesPerSec = 8000;
  std::uint32_t nAvgBytesPerSec = 16000;
  std::uint16_t nBlockAlign = 2;
  std::uint16_t wBitsPerSample = 16;
  std::uint16_t cbSize = 0;
};

class TWaveOut;

// One playback block: the PCM area and what the device needs to report it played. Allocated
// by whoever writes it, owned by TWaveOut from Write on, freed when it is reported played (or
// at once when the device refuses it).
struct TWaveHeader {
  std::unique_ptr<std::uint8_t[]> data;
  int length = 0;
  TWaveOut* owner = nullptr;
};

// A device that accepts blocks for playing and reports each accepted one played exactly once,
// on any thread; blocks still outstanding are reported at the latest by Reset or when the
// device is destroyed.
class TWaveDevice {
 public:
  virtual ~TWaveDevice() = default;
  virtual bool Write(std::span<const std::uint8_t> pcm, std::function<void()> played) = 0;
  virtual void Reset() = 0;
};

// Opens a device for a format; null when there is none.
using TWaveDeviceOpener = std::function<std::unique_ptr<TWaveDevice>(const TWaveFormatEx&)>;

// The playback device of incoming voice, one instance. Open, Write and Close run on the UI
// thread; played blocks come back through TThreadWaveOut, which frees them. The notify thread
// must have ended (or never been set) before this is destroyed.
class TWaveOut {
 public:
  // A block is queued only while fewer than this many are outstanding (1.26 s of speech).
  static constexpr int kMaxQueued = 21;

  // The platform's sound output ($KESTROVA_AUDIO) unless a test gives another opener.
  explicit TWaveOut(TWaveDeviceOpener opener = {});
  ~TWaveOut();
  TWaveOut(const TWaveOut&) = delete;
  TWaveOut& operator=(const TWaveOut&) = delete;

  // Where played-block reports go; null frees them on the reporting thread instead.
  void SetNotifyThread(TThreadWaveOut* thread) { notify_.store(thread); }

  bool Open(const TWaveFormatEx& format);
  // Takes ownership of the block; frees it when the device is not open, too many blocks are
  // outstanding or the device refuses it.
  void Write(std::unique_ptr<std::uint8_t[]> data, int length);
  bool Close();

  // A played block: unprepare, free, take it off the count (TThreadWaveOut calls it).
  void BlockPlayed(TWaveHeader* header);

  bool Opened() const { return FOpened; }
  int Queued() const { return FQueued.load(); }

 private:
  TWaveDeviceOpener opener_;
  bool FOpened = false;
  std::unique_ptr<TWaveDevice> FHandle;
  // counted up by the UI thread, down by whichever thread reports a block played
  std::atomic<std::int32_t> FQueued{0};
  std::atomic<TThreadWaveOut*> notify_{nullptr};
};

// Created by the start-up sequence, freed by the shut-down sequence; null outside that span.
extern TWaveOut* gWaveOut;
