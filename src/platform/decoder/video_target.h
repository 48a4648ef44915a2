#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/decoder/video_frame.h"

// Where a decoder port puts its pictures: the meeting point of one decode thread and one video
// surface on the UI thread. The decode thread reads the size the surface is shown at and swaps
// in each picture, as a converted image or as the decoded frame itself (which the surface
// converts straight into the window's pixels); the surface takes the newest picture on its
// display tick. Neither side ever waits for the other beyond a pointer swap.
namespace platform {

class VideoTarget : public std::enable_shared_from_this<VideoTarget> {
 public:
  static std::shared_ptr<VideoTarget> create();

  // UI thread: the size in device pixels the pictures are shown at. An empty size stops
  // conversion (nothing would be seen).
  void setDisplaySize(QSize size);
  // Any thread.
  QSize displaySize() const;

  // Decoder side. attach() makes the caller the only source of pictures and returns its
  // ticket; present() with an older ticket is refused, so a port that has just been stopped or
  // rebound can never put a late picture in. detach() also clears the picture when the ticket is
  // still current.
  std::uint64_t attach();
  void detach(std::uint64_t ticket);
  bool present(std::uint64_t ticket, QImage picture);
  bool present(std::uint64_t ticket, std::shared_ptr<const VideoFrame> frame);

  // UI side: the newest picture when it changed since the last call, as the image or the frame
  // it was presented as (the other one null; both null when cleared).
  struct Shown {
    QImage image;
    std::shared_ptr<const VideoFrame> frame;
  };
  bool takeChanged(Shown& out);
  // Any thread: the newest picture (null when none or cleared), a frame converted at the size
  // it was presented for.
  QImage picture() const;
  // Pictures presented since creation.
  std::uint64_t picturesReceived() const { return received_.load(std::memory_order_relaxed); }
  bool changed() const { return changed_.load(std::memory_order_acquire); }

 private:
  VideoTarget() = default;
  bool swapIn(std::uint64_t ticket, Shown shown);
  // Under lock_: `incoming` takes the picture's place and the picture leaves through it, with
  // its conversion through `oldConverted`, to be released once the lock is let go.
  void replaceLocked(Shown& incoming, QImage& oldConverted);

  std::atomic<std::uint64_t> size_{0};  // width << 32 | height
  std::atomic<bool> changed_{false};
  std::atomic<std::uint64_t> received_{0};
  mutable std::mutex lock_;
  // guarded by lock_
  std::uint64_t ticket_ = 0;
  Shown picture_;
  // picture_.frame once converted for picture(), so asking again costs nothing; null until
  // then and whenever the picture is replaced.
  mutable QImage converted_;
};

}  // namespace platform
