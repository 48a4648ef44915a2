/*
 * Plays queued 16-bit samples through ALSA on a thread of its own, so writers only append to a
 * queue under lock_. That thread takes one period at a time, releases the lock while it writes to
 * the device, then reports the blocks whose last sample has been taken. Progress is kept as
 * running totals, queued_ and taken_, and dropped samples count as taken, so block ends stay
 * comparable whatever was discarded. stop() ends the thread first and then reports the blocks left
 * over.
 */
#include "platform/decoder/sound_output.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr unsigned kDeviceLatencyUs = 60'000;
constexpr int kPeriodMs = 20;

// ALSA prints its own diagnostics to stderr; the one line we print instead is enough.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaOnce() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&quietAlsa); });
}

std::atomic<bool> fallbackReported{false};

PcmHandle openPcm(const std::string& name, int rate, int channels) {
  snd_pcm_t* opened = nullptr;
  if (snd_pcm_open(&opened, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
  PcmHandle pcm(opened);
  // The 1 lets ALSA resample when the device lacks this rate. On failure the handle closes the
  // device.
  if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                         static_cast<unsigned>(channels), static_cast<unsigned>(rate), 1,
                         kDeviceLatencyUs) < 0) {
    return nullptr;
  }
  return pcm;
}

}  // namespace

void PcmClose::operator()(snd_pcm_t* pcm) const {
  snd_pcm_close(pcm);
}

std::string SoundOutput::configuredDevice() {
  const char* env = std::getenv("KESTROVA_AUDIO");
  return (env != nullptr && *env != '\0') ? std::string(env) : std::string("default");
}

SoundOutput::SoundOutput(int sampleRate, int channels)
    : sampleRate_(sampleRate > 0 ? sampleRate : 8000),
      channels_(channels > 0 ? channels : 1),
      device_(configuredDevice()) {
  thread_ = std::thread([this] { run(); });
}

SoundOutput::~SoundOutput() {
  stop();
}

void SoundOutput::stop() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
    taken_ += queue_.size();
    queue_.clear();
  }
  wake_.notify_all();
  {
    // Only the first caller joins; the thread is never the one calling.
    std::lock_guard join(joinLock_);
    if (thread_.joinable()) thread_.join();
  }
  // Blocks that were still waiting are handed back like a device reset hands them back.
  std::vector<std::function<void()>> reports;
  {
    std::lock_guard lock(lock_);
    reports = takePlayedBlocks(true);
  }
  // Run without lock_, since a report may call back into this object.
  for (auto& report : reports) report();
}

std::vector<std::function<void()>> SoundOutput::takePlayedBlocks(bool all) {
  std::vector<std::function<void()>> reports;
  // Ends are queued in ascending order, so the first one not reached ends the search. Moving each
  // report out is what makes it run only once.
  while (!blockEnds_.empty() && (all || blockEnds_.front().first <= taken_)) {
    reports.push_back(std::move(blockEnds_.front().second));
    blockEnds_.pop_front();
  }
  return reports;
}

bool SoundOutput::writeBlock(std::span<const std::int16_t> samples, std::function<void()> played) {
  const std::size_t whole = samples.size() - samples.size() % static_cast<std::size_t>(channels_);
  {
    std::lock_guard lock(lock_);
    if (stop_) return false;
    queue_.insert(queue_.end(), samples.begin(), samples.begin() + static_cast<long>(whole));
    queued_ += whole;
    // The end is the total after this block: on a new output, blocks of 400 and 300 samples end at
    // 400 and 700. An empty block is queued too and still gets its report.
    blockEnds_.emplace_back(queued_, std::move(played));
  }
  wake_.notify_one();
  return true;
}

void SoundOutput::write(std::span<const std::int16_t> samples) {
  const std::size_t whole = samples.size() - samples.size() % static_cast<std::size_t>(channels_);
  if (whole == 0) return;
  // At 8000 Hz mono this is 4000 samples.
  const std::size_t limit = static_cast<std::size_t>(sampleRate_) *
                            static_cast<std::size_t>(channels_) * kMaxQueuedMs / 1000;
  {
    std::lock_guard lock(lock_);
    if (stop_) return;
    queue_.insert(queue_.end(), samples.begin(), samples.begin() + static_cast<long>(whole));
    queued_ += whole;
    if (queue_.size() > limit) {
      std::size_t drop = queue_.size() - limit;
      // Only whole frames go, or left and right would swap. At 11025 Hz stereo the limit is 11025
      // samples; a queue of 11030 drops 4, not 5.
      drop -= drop % static_cast<std::size_t>(channels_);
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(drop));
      taken_ += drop;
      samplesDropped_ += drop;
    }
  }
  wake_.notify_one();
}

std::string SoundOutput::deviceName() const {
  std::lock_guard lock(lock_);
  return device_;
}

bool SoundOutput::openDevice() {
  silenceAlsaOnce();
  std::string name = configuredDevice();
  PcmHandle pcm = openPcm(name, sampleRate_, channels_);
  if (!pcm && name != "null") {
    if (!fallbackReported.exchange(true)) {
      std::fprintf(stderr, "kestrova: sound device \"%s\" cannot be opened; using \"null\"\n",
                   name.c_str());
    }
    name = "null";
    pcm = openPcm(name, sampleRate_, channels_);
  }
  if (!pcm) return false;
  pcm_ = std::move(pcm);
  paced_ = name == "null" || name.rfind("file:", 0) == 0;
  std::lock_guard lock(lock_);
  device_ = name;
  return true;
}

void SoundOutput::closeDevice() {
  if (!pcm_) return;
  // What the device still holds is dropped, not played to the end.
  snd_pcm_drop(pcm_.get());
  pcm_.reset();
}

void SoundOutput::run() {
  using Clock = std::chrono::steady_clock;
  // 160 samples at 8000 Hz mono.
  const std::size_t periodSamples = static_cast<std::size_t>(sampleRate_) *
                                    static_cast<std::size_t>(channels_) * kPeriodMs / 1000;
  std::vector<std::int16_t> period;
  period.reserve(periodSamples);
  bool triedOpen = false;
  Clock::time_point playedUntil{};
  std::unique_lock lock(lock_);
  for (;;) {
    // Waiting on blockEnds_ as well lets a block without samples be reported.
    wake_.wait(lock, [&] { return stop_ || !queue_.empty() || !blockEnds_.empty(); });
    if (stop_) break;
    const std::size_t n = std::min(queue_.size(), periodSamples);
    period.assign(queue_.begin(), queue_.begin() + static_cast<long>(n));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(n));
    taken_ += n;
    lock.unlock();

    if (!triedOpen) {
      // The device is opened at the first audio and tried only once; without one, the loop goes on
      // silently at the same pace.
      triedOpen = true;
      openDevice();
    }
    const auto frames = static_cast<snd_pcm_uframes_t>(n / static_cast<std::size_t>(channels_));
    if (pcm_ && frames > 0) {
      snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), period.data(), frames);
      // A recovered device goes on with the next period; the failed one is not written again.
      if (written < 0) written = snd_pcm_recover(pcm_.get(), static_cast<int>(written), 1);
      if (written < 0) closeDevice();
    }
    samplesPlayed_ += n;

    lock.lock();
    if (paced_ || !pcm_) {
      // A sink that swallows data at once would let a producer run ahead of real time.
      const auto now = Clock::now();
      // After a gap of over 100 ms the clock restarts from now; otherwise the loop would rush
      // through later periods to catch up. Each period then adds its length, 20 ms for 160 frames
      // at 8000 Hz.
      if (playedUntil < now - std::chrono::milliseconds(100)) playedUntil = now;
      playedUntil +=
          std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1'000'000 / sampleRate_);
      // Only stop_ ends this wait early; a new write does not.
      wake_.wait_until(lock, playedUntil, [&] { return stop_; });
      if (stop_) break;
    }
    // Everything taken so far has reached the device (or was dropped).
    auto reports = takePlayedBlocks(false);
    if (!reports.empty()) {
      // Unlocked so that a report can queue the next block with writeBlock(), which takes lock_
      // itself.
      lock.unlock();
      for (auto& report : reports) report();
      lock.lock();
    }
  }
  lock.unlock();
  closeDevice();
}

}  // namespace platform
