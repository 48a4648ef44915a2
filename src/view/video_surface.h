#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/decoder/t15dec.h"

namespace view {

// The widget a decoder port draws into: a panel's video area, or the region zoom window's. It
// shows the newest picture the decoder handed over. A decoded frame (a large picture shown at its
// own size) is converted straight into the window's pixels when the surface paints, so a picture
// is written once on its way to the screen; where that cannot be done safely (the surface is
// partly covered, scaled for a high-density screen, rendered into a pixmap) the frame is
// converted into an image that is drawn as usual. Surfaces repaint from one shared display tick
// (a single UI timer that repaints the surfaces whose picture changed), so 49 live panels cost
// no queued signal per decoded picture; a decode thread never waits for the UI.
class VideoSurface : public QWidget {
  Q_OBJECT

 public:
  explicit VideoSurface(QWidget* parent = nullptr);
  ~VideoSurface() override;

  // The display target T15_Play and T15_SetDisplayRegion take. Stays valid while the surface
  // lives; a decoder still bound to it after that draws into nothing.
  platform::VideoTarget* handle() const { return target_.get(); }

  // Pictures the decoder has handed to this surface since it was made.
  std::uint64_t picturesReceived() const;
  // Paints that converted a frame straight into the window's pixels.
  std::uint64_t picturesDrawnInPlace() const { return drawnInPlace_; }
  // The newest picture handed over (null when none or after T15_Stop), at the surface's size.
  QImage currentPicture() const;

  // How often the shared display tick looks for new pictures.
  static constexpr int kTickMs = 10;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // A hidden surface (a panel outside the split, behind a maximised one) asks for no pictures,
  // so its port decodes without converting; the next picture after showing it again is drawn.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  friend class DisplayTick;
  // Called by the display tick on the UI thread.
  void refresh();

  // Converts the frame for the fallback path: an image at the surface's size, converted once per
  // frame into the same pixels while the size stays.
  const QImage& convertedPicture();

  std::shared_ptr<platform::VideoTarget> target_;
  // UI thread only from here on.
  platform::VideoTarget::Shown shown_;
  platform::FrameConverter converter_;
  QImage converted_;             // the fallback path's pixels, kept from frame to frame
  bool convertedFresh_ = false;  // converted_ holds shown_.frame
  std::uint64_t drawnInPlace_ = 0;
  bool hidden_ = false;  // hidden after having been shown
};

}  // namespace view
