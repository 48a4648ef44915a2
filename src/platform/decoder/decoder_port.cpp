/*
 * Buffers a stream's bytes for one decode thread per port and holds the state that thread works
 * from: playing or not, the targets, the sound output. Input goes into a ring under lock_,
 * together with marks of when it arrived, from which arrivalOf() later tells how old a byte is.
 * Control calls change state under the same lock, bump resetSerial_ or bindingSerial_ so the
 * thread can notice without locking, and mostly notify wake_. Stopping sound and joining threads
 * happen after lock_ is released. Shutdown is final: stopped_ is never cleared.
 */
#include "platform/decoder/decoder_port.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/decoder/decode_loop.h"
#include "platform/decoder/sound_output.h"
#include "platform/decoder/t15dec.h"

namespace platform::decoder {

bool ByteRing::reserve(std::size_t total) {
  if (total <= capacity_) return true;
  std::size_t grown = std::max(capacity_ * 2, kInitialBytes);
  // Doubling stops at the limit, but total always wins. An empty ring offered 1.5 MiB with a 1 MiB
  // limit gets exactly 1.5 MiB; one of 64 KiB needing 70000 bytes gets 128 KiB.
  grown = std::max(total, std::min(grown, std::max(limit_, total)));
  std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[grown]);
  if (!bigger) return false;
  // Unwraps the contents: with capacity 8, head 6 and size 5, two bytes come from the end, then
  // three from the start.
  const std::size_t first = std::min(size_, capacity_ - head_);
  if (size_ > 0) {
    std::memcpy(bigger.get(), buf_.get() + head_, first);
    std::memcpy(bigger.get() + first, buf_.get(), size_ - first);
  }
  buf_ = std::move(bigger);
  capacity_ = grown;
  head_ = 0;
  return true;
}

bool ByteRing::offer(ConstBytes data) {
  // Either refusal leaves the contents untouched, so the caller can offer the same block again.
  if (size_ + data.size() > limit_ && size_ != 0) return false;
  if (!reserve(size_ + data.size())) return false;
  push(data);
  return true;
}

void ByteRing::push(ConstBytes data) {
  // Also keeps the modulo below from dividing by zero, as a ring that has never held anything has
  // no capacity.
  if (data.empty()) return;
  const std::size_t cap = capacity_;
  std::size_t tail = (head_ + size_) % cap;
  const std::size_t first = std::min(data.size(), cap - tail);
  std::memcpy(buf_.get() + tail, data.data(), first);
  if (first < data.size()) std::memcpy(buf_.get(), data.data() + first, data.size() - first);
  size_ += data.size();
}

void ByteRing::take(std::vector<std::uint8_t>& out, std::size_t maxBytes) {
  const std::size_t n = std::min(size_, maxBytes);
  out.resize(n);
  if (n == 0) return;
  const std::size_t cap = capacity_;
  const std::size_t first = std::min(n, cap - head_);
  std::memcpy(out.data(), buf_.get() + head_, first);
  if (first < n) std::memcpy(out.data() + first, buf_.get(), n - first);
  head_ = (head_ + n) % cap;
  size_ -= n;
  if (size_ == 0) {
    head_ = 0;
    // The room a block beyond the limit needed is not kept.
    if (capacity_ > limit_) {
      buf_.reset();
      capacity_ = 0;
    }
  }
}

Port::Port(int index, const StreamHeader& header)
    : index_(index),
      header_(header),
      audio_(header.audioIsAlaw() && header.audioRate() >= 1000 && header.audioRate() <= 48000 &&
             header.audioChannels() >= 1 && header.audioChannels() <= 2) {
  // Started in the body so that every member, many of them declared after thread_, exists before
  // run() can touch it.
  thread_ = std::thread([this] { run(); });
}

Port::~Port() {
  shutdown();
}

// Callers hold lock_. The binding ends up empty either way, so unbinding twice does nothing.
void Port::unbind(Binding& binding, bool clearPicture) {
  if (binding.target) {
    if (clearPicture) {
      binding.target->detach(binding.ticket);
    } else {
      binding.target->attach();  // only invalidates the ticket, the picture stays
    }
  }
  binding = Binding{};
}

void Port::shutdown() {
  std::shared_ptr<SoundOutput> sound;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    stopped_ = true;
    stopFlag_.store(true);
    playing_ = false;
    dropInput();
    unbind(main_, true);
    unbind(zoom_, false);
    sound = std::move(sound_);
    bindingSerial_.fetch_add(1);
  }
  wake_.notify_all();
  // Both calls wait for a thread, so they run without lock_: the decode thread takes it in
  // arrivalOf() and could never finish otherwise.
  if (sound) sound->stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Port::input(ConstBytes data) {
  bool wake = false;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    if (data.empty()) return true;
    // Read before offer() fills the ring. Only a block that ends an empty spell notifies; play()
    // notifies for input that came earlier.
    wake = ring_.empty() && playing_;
    if (!ring_.offer(data)) {
      ++blocksRefused_;
      return false;
    }
    bytesTaken_ += data.size();
    const Clock::time_point now = Clock::now();
    // The mark keeps its first block's time. Blocks of 1000 bytes at 0, 3 and 5 ms give marks
    // ending at 2000 (0 ms) and 3000 (5 ms), so a byte may seem up to 4 ms older than it is.
    if (!arrivals_.empty() && now - arrivals_.back().at < kArrivalGrain) {
      arrivals_.back().end = bytesTaken_;
    } else {
      if (arrivals_.size() == kMaxArrivalMarks) arrivals_.pop_front();
      arrivals_.push_back({bytesTaken_, now});
    }
  }
  if (wake) wake_.notify_one();
  return true;
}

// Unlike stop(), this keeps playing_ and the targets, so the next input shows in the same place.
void Port::resetSource() {
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    dropInput();
    resetSerial_.fetch_add(1);
  }
  wake_.notify_one();
}

bool Port::play(std::shared_ptr<VideoTarget> target) {
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    // Playing to the same target again keeps its ticket and picture. A null target plays with no
    // main picture.
    if (main_.target != target) {
      unbind(main_, true);
      if (target) main_ = Binding{target, target->attach(), {}, 0};
    }
    playing_ = true;
    bindingSerial_.fetch_add(1);
  }
  wake_.notify_one();
  return true;
}

// The port stays open and keeps its sound output, so play() can start it again.
void Port::stop() {
  {
    std::lock_guard lock(lock_);
    if (stopped_) return;
    playing_ = false;
    dropInput();
    unbind(main_, true);
    unbind(zoom_, false);
    resetSerial_.fetch_add(1);
    bindingSerial_.fetch_add(1);
  }
  wake_.notify_one();
}

bool Port::setRegion(int region, QRect sourceRect, std::shared_ptr<VideoTarget> target,
                     bool enable) {
  std::lock_guard lock(lock_);
  if (stopped_ || !target) return false;
  if (!enable) {
    // Only the region and target now bound can be switched off; anything else changes nothing.
    if (zoom_.target != target || zoom_.region != region) return false;
    unbind(zoom_, false);
    bindingSerial_.fetch_add(1);
    return true;
  }
  const QRect space(0, 0, kRegionSpaceWidth, kRegionSpaceHeight);
  // A rectangle at 300,200 of 100 x 100 is cut to 52 x 88 here.
  const QRect clipped = sourceRect.normalized().intersected(space);
  if (clipped.isEmpty()) return false;
  if (zoom_.target != target) {
    unbind(zoom_, false);
    zoom_.target = target;
    zoom_.ticket = target->attach();
  }
  zoom_.sourceRect = clipped;
  zoom_.region = region;
  bindingSerial_.fetch_add(1);
  return true;
}

bool Port::setSound(bool on) {
  // Declared outside the locked scopes, so an output that loses its last owner here is destroyed,
  // and its thread joined, without lock_ held.
  std::shared_ptr<SoundOutput> old;
  std::shared_ptr<SoundOutput> fresh;
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    if (on && sound_) return true;
  }
  if (on && audio_) {
    fresh = std::make_shared<SoundOutput>(static_cast<int>(header_.audioRate()),
                                          header_.audioChannels());
  }
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    // Checked again because another thread may have switched sound on while the lock was free; its
    // output stays and fresh is discarded.
    if (on && sound_) return true;
    old = std::move(sound_);
    sound_ = std::move(fresh);
    bindingSerial_.fetch_add(1);
  }
  // The decode thread may still hold the old output until its next audio; silence it now.
  if (old) old->stop();
  // A stream without audio has nothing to switch; the call still succeeds, as silence.
  return true;
}

void Port::setQuality(int quality) {
  std::lock_guard lock(lock_);
  quality_ = quality;
  bindingSerial_.fetch_add(1);
}

DecoderPortStats Port::stats() const {
  DecoderPortStats s;
  {
    std::lock_guard lock(lock_);
    s.open = !stopped_;
    s.playing = playing_;
    s.soundOn = sound_ != nullptr;
    s.bytesTaken = bytesTaken_;
    s.blocksRefused = blocksRefused_;
    s.bytesBuffered = ring_.size();
  }
  s.picturesDecoded = picturesDecoded_.load();
  s.picturesDamaged = picturesDamaged_.load();
  s.picturesShown = picturesShown_.load();
  s.picturesUndeblocked = picturesUndeblocked_.load();
  s.decodeErrors = decodeErrors_.load();
  s.audioSamples = audioSamples_.load();
  s.headersSkipped = headersSkipped_.load();
  s.bytesSkipped = bytesSkipped_.load();
  s.behindMs = behindMs_.load();
  s.behindMaxMs = behindMaxMs_.load();
  s.picturesSkippedLate = picturesSkippedLate_.load();
  s.lateEpisodes = lateEpisodes_.load();
  for (std::size_t i = 0; i < kBehindBuckets; ++i) {
    s.behindHistogram[i] = behindHistogram_[i].load(std::memory_order_relaxed);
  }
  s.openMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - openedAt_).count();
  // Negative until a first picture exists; the field then keeps its default.
  if (const auto first = firstPictureNs_.load(); first >= 0) s.firstPictureMs = first / 1'000'000;
  // Both halves come from one load, so width and height belong together: 704 x 576 is stored as
  // 704 << 32 | 576.
  const std::uint64_t output = outputSize_.load(std::memory_order_relaxed);
  s.outputWidth = static_cast<int>(output >> 32);
  s.outputHeight = static_cast<int>(output & 0xFFFFFFFFu);
  s.pictureWidth = pictureWidth_.load();
  s.pictureHeight = pictureHeight_.load();
  return s;
}

bool Port::idle() const {
  std::lock_guard lock(lock_);
  return !stopped_ && !busy_ && (ring_.empty() || !playing_);
}

namespace {
std::atomic<int> latencyBoundMs{static_cast<int>(Port::kMaxBehind.count())};
}  // namespace

int liveLatencyBoundMs() {
  return latencyBoundMs.load(std::memory_order_relaxed);
}

void setLiveLatencyBoundMs(int ms) {
  latencyBoundMs.store(ms);
}

void Port::dropInput() {
  ring_.clear();
  // Positions keep counting across a drop: with 5000 bytes taken, the next 100 are marked as
  // ending at 5100.
  bytesOut_ = bytesTaken_;
  arrivals_.clear();
}

// A mark covers positions below its end: with marks ending at 1000 and 2500, position 1000
// discards the first and gets the second's time.
Port::Clock::time_point Port::arrivalOf(std::uint64_t position) {
  std::lock_guard lock(lock_);
  while (!arrivals_.empty() && arrivals_.front().end <= position) arrivals_.pop_front();
  // Past the last mark (its bytes were dropped meanwhile): it is as new as anything.
  return arrivals_.empty() ? Clock::now() : arrivals_.front().at;
}

bool Port::interrupted(std::uint64_t resetSerial) const {
  return stopFlag_.load(std::memory_order_relaxed) ||
         resetSerial_.load(std::memory_order_relaxed) != resetSerial;
}

}  // namespace platform::decoder
