#include "voice/wave_out.h"

#include <cstring>
#include <vector>

#include "platform/decoder/sound_output.h"
#include "voice/thread_wave_out.h"

TWaveOut* gWaveOut = nullptr;

namespace {

// The platform's sound output as a block device: 16-bit PCM, reported block by block.
class SoundOutputDevice : public PlaybackDevice {
 public:
  SoundOutputDevice(int rate, int channels) : output_(rate, channels) {}
  bool write(std::span<const std::uint8_t> pcm, std::function<void()> played) override {
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return output_.writeBlock(samples, std::move(played));
  }
  void reset() override { output_.stop(); }

 private:
  platform::SoundOutput output_;
};

std::unique_ptr<PlaybackDevice> openSoundOutput(const PcmFormat& format) {
  if (format.wFormatTag != 1 || format.wBitsPerSample != 16 || format.nChannels == 0 ||
      format.nSamplesPerSec == 0) {
    return nullptr;
  }
  return std::make_unique<SoundOutputDevice>(static_cast<int>(format.nSamplesPerSec),
                                             format.nChannels);
}

}  // namespace

TWaveOut::TWaveOut(PlaybackDeviceOpener opener)
    : opener_(opener ? std::move(opener) : PlaybackDeviceOpener(&openSoundOutput)) {}

TWaveOut::~TWaveOut() {
  Close();
}

bool TWaveOut::Open(const PcmFormat& format) {
  // The count stays exact (every accepted block is reported once, even through a reset), so it
  // is not zeroed here: a late report would otherwise take it below zero and lift the bound.
  if (FOpened) return true;
  FHandle = opener_(format);
  if (!FHandle) return false;
  FOpened = true;
  return true;
}

void TWaveOut::Write(std::unique_ptr<std::uint8_t[]> data, int length) {
  if (!FOpened || !FHandle || data == nullptr || length <= 0 || FQueued.load() >= kMaxQueued) {
    return;  // `data` is freed on return
  }
  auto* header = new PlaybackBlock{std::move(data), length, this};
  ++FQueued;
  const std::span<const std::uint8_t> pcm(header->data.get(), static_cast<std::size_t>(length));
  const bool accepted = FHandle->write(pcm, [this, header] {
    TThreadWaveOut* thread = notify_.load();
    if (thread == nullptr || !thread->PostBlockPlayed(header)) BlockPlayed(header);
  });
  if (!accepted) {
    delete header;
    --FQueued;
  }
}

void TWaveOut::BlockPlayed(PlaybackBlock* header) {
  delete header;
  --FQueued;
}

bool TWaveOut::Close() {
  if (!FOpened) return true;
  // Resetting hands every outstanding block back, so none is left unfreed.
  FHandle->reset();
  FHandle.reset();
  FOpened = false;
  return true;
}
