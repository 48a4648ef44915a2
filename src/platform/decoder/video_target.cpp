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
  Shown old;
  std::shared_ptr<const VideoFrame> oldConverted;
  {
    std::lock_guard lock(lock_);
    if (ticket != ticket_) return;
    ++ticket_;
    std::swap(old, picture_);
    std::swap(oldConverted, convertedFrame_);
    converted_ = QImage();
    changed_.store(true, std::memory_order_release);
  }
}

bool VideoTarget::present(std::uint64_t ticket, QImage picture) {
  return swapIn(ticket, Shown{std::move(picture), nullptr});
}

bool VideoTarget::present(std::uint64_t ticket, std::shared_ptr<const VideoFrame> frame) {
  return frame && swapIn(ticket, Shown{QImage(), std::move(frame)});
}

bool VideoTarget::swapIn(std::uint64_t ticket, Shown shown) {
  {
    std::lock_guard lock(lock_);
    if (ticket != ticket_) return false;
    // The previous picture leaves through `shown` and is released outside the lock.
    std::swap(shown, picture_);
    changed_.store(true, std::memory_order_release);
  }
  received_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool VideoTarget::takeChanged(Shown& out) {
  if (!changed_.load(std::memory_order_acquire)) return false;
  Shown old;
  {
    std::lock_guard lock(lock_);
    changed_.store(false, std::memory_order_relaxed);
    old = std::exchange(out, picture_);
  }
  return true;
}

QImage VideoTarget::picture() const {
  Shown now;
  {
    std::lock_guard lock(lock_);
    if (!picture_.frame) return picture_.image;
    if (convertedFrame_ == picture_.frame) return converted_;
    now = picture_;
  }
  // Converted outside the lock: the decode thread never waits for it.
  FrameConverter converter;
  QImage image = converter.toImage(*now.frame, shownSize(*now.frame));
  std::lock_guard lock(lock_);
  convertedFrame_ = now.frame;
  converted_ = image;
  return image;
}

}  // namespace platform
