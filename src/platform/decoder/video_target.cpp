#include "platform/decoder/video_target.h"

#include <algorithm>
#include <utility>

namespace platform {

std::shared_ptr<VideoTarget> VideoTarget::create() {
  return std::shared_ptr<VideoTarget>(new VideoTarget());
}

void VideoTarget::setDisplaySize(QSize size) {
  const auto w = static_cast<std::uint32_t>(std::max(0, size.width()));
  const auto h = static_cast<std::uint32_t>(std::max(0, size.height()));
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
  QImage old;
  {
    std::lock_guard lock(lock_);
    if (ticket != ticket_) return;
    ++ticket_;
    std::swap(old, picture_);
    changed_.store(true, std::memory_order_release);
  }
}

bool VideoTarget::present(std::uint64_t ticket, QImage picture) {
  {
    std::lock_guard lock(lock_);
    if (ticket != ticket_) return false;
    // The previous picture leaves through `picture` and is released outside the lock.
    std::swap(picture, picture_);
    changed_.store(true, std::memory_order_release);
  }
  received_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool VideoTarget::takeChanged(QImage& out) {
  if (!changed_.load(std::memory_order_acquire)) return false;
  QImage old;
  {
    std::lock_guard lock(lock_);
    changed_.store(false, std::memory_order_relaxed);
    old = std::exchange(out, picture_);
  }
  return true;
}

QImage VideoTarget::picture() const {
  std::lock_guard lock(lock_);
  return picture_;
}

}  // namespace platform
