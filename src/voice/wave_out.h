#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class TThreadWaveOut;

// The PCM format of a playback device, field for field as the voice window fills it.
struct PcmFormat {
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
struct PlaybackBlock {
  std::unique_ptr<std::uint8_t[]> data;
  int length = 0;
  TWaveOut* owner = nullptr;
};

// A device that accepts blocks for playing and reports each accepted one played exactly once,
// on any thread; blocks still outstanding are reported at the latest by reset() or when
// the device is destroyed.
class PlaybackDevice {
 public:
  virtual ~PlaybackDevice() = default;
  virtual bool write(std::span<const std::uint8_t> pcm, std::function<void()> played) = 0;
  virtual void reset() = 0;
};

// Opens a device for a format; null when there is none.
using PlaybackDeviceOpener = std::function<std::unique_ptr<PlaybackDevice>(const PcmFormat&)>;

// The playback device of incoming voice, one instance. Open, Write and Close run on the UI
// thread; played blocks come back through TThreadWaveOut, which frees them. The notify thread
// must have ended (or never been set) before this is destroyed.
class TWaveOut {
 public:
  // A block is queued only while fewer than this many are outstanding (1.26 s of speech).
  static constexpr int kMaxQueued = 21;

  // The platform's sound output ($KESTROVA_AUDIO) unless a test gives another opener.
  explicit TWaveOut(PlaybackDeviceOpener opener = {});
  ~TWaveOut();
  TWaveOut(const TWaveOut&) = delete;
  TWaveOut& operator=(const TWaveOut&) = delete;

  // Where played-block reports go; null frees them on the reporting thread instead.
  void SetNotifyThread(TThreadWaveOut* thread) { notify_.store(thread); }

  bool Open(const PcmFormat& format);
  // Takes ownership of the block; frees it when the device is not open, too many blocks are
  // outstanding or the device refuses it.
  void Write(std::unique_ptr<std::uint8_t[]> data, int length);
  bool Close();

  // A played block: unprepare, free, take it off the count (TThreadWaveOut calls it).
  void BlockPlayed(PlaybackBlock* header);

  bool Opened() const { return FOpened; }
  int Queued() const { return FQueued.load(); }

 private:
  PlaybackDeviceOpener opener_;
  bool FOpened = false;
  std::unique_ptr<PlaybackDevice> FHandle;
  // counted up by the UI thread, down by whichever thread reports a block played
  std::atomic<std::int32_t> FQueued{0};
  std::atomic<TThreadWaveOut*> notify_{nullptr};
};

// Created by the start-up sequence, freed by the shut-down sequence; null outside that span.
extern TWaveOut* gWaveOut;
