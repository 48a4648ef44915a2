/*
 * Hands the newest picture from a decoder to the surface that shows it. Both present() overloads
 * go through swapIn(), which checks the ticket under the lock and swaps the picture in;
 * takeChanged() and picture() read it back out. Replaced pictures are moved into locals that
 * outlive the lock, so their memory is released without holding it.
 */
#include "platform/decoder/video_target.h"

#include <algorithm>
#include <utility>

#include "platform/decoder/video_frame_data.h"

namespace platform {

std::shared_ptr<VideoTarget> VideoTarget::create() {
  return std::shared_ptr<VideoTarget>(new VideoTarget());
}

void VideoTarget::setDisplaySize(QSize size) {
  const auto w = static_cast<std::uint32_t>(std::max(0, size.width()));
  const auto h = static_cast<std::uint32_t>(std::max(0, size.height()));
  // Both halves travel in one atomic value, so a reader never pairs the width of one size with the
  // height of another.
  size_.store((static_cast<std::uint64_t>(w) << 32) | h, std::memory_order_relaxed);
}

QSize VideoTarget::displaySize() const {
  const std::uint64_t v = size_.load(std::memory_order_relaxed);
  return QSize(static_cast<int>(v >> 32), static_cast<int>(v & 0xFFFFFFFFu));
}

std::uint64_t VideoTarget::attach() {
  std::lock_guard lock(lock_);
  return ++ticket_;
}

void VideoTarget::detach(std::uint64_t ticket) {
  // Declared before the lock guard so they are destroyed after it, once the mutex is free.
  Shown old;
  QImage oldConverted;
  std::lock_guard lock(lock_);
  if (ticket != ticket_) return;
  // Retires the ticket as well, so a present() or second detach() still using it is refused.
  ++ticket_;
  replaceLocked(old, oldConverted);
}

bool VideoTarget::present(std::uint64_t ticket, QImage picture) {
  return swapIn(ticket, Shown{std::move(picture), nullptr});
}

bool VideoTarget::present(std::uint64_t ticket, std::shared_ptr<const VideoFrame> frame) {
  return frame && swapIn(ticket, Shown{QImage(), std::move(frame)});
}

bool VideoTarget::swapIn(std::uint64_t ticket, Shown shown) {
  QImage oldConverted;
  {
    std::lock_guard lock(lock_);
    if (ticket != ticket_) return false;
    replaceLocked(shown, oldConverted);
  }
  received_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void VideoTarget::replaceLocked(Shown& incoming, QImage& oldConverted) {
  std::swap(incoming, picture_);
  std::swap(oldConverted, converted_);
  changed_.store(true, std::memory_order_release);
}

bool VideoTarget::takeChanged(Shown& out) {
  if (!changed_.load(std::memory_order_acquire)) return false;
  Shown old;
  {
    std::lock_guard lock(lock_);
    // Cleared under the same lock that guards the swap, so a picture arriving later sets the flag
    // again and is not missed. picture_ is copied out, not moved, which keeps it available to
    // picture().
    changed_.store(false, std::memory_order_relaxed);
    old = std::exchange(out, picture_);
  }
  return true;
}

QImage VideoTarget::picture() const {
  Shown now;
  {
    std::lock_guard lock(lock_);
    if (!picture_.frame || !converted_.isNull()) {
      return picture_.frame ? converted_ : picture_.image;
    }
    now = picture_;
  }
  // Converted outside the lock: the decode thread never waits for it.
  FrameConverter converter;
  QImage image = converter.toImage(*now.frame, now.frame->shownAt);
  std::lock_guard lock(lock_);
  // A newer picture may have arrived during the conversion; caching this image then would make
  // later calls return the old one.
  if (picture_.frame == now.frame) converted_ = image;
  return image;
}

}  // namespace platform
