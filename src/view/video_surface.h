#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/decoder/t15dec.h"

namespace view {

// The widget a decoder port draws into: a panel's video area, or the region zoom window's. It
// shows the newest picture the decoder handed over, already converted to the surface's size by
// the decode thread. Surfaces repaint from one shared display tick (a single UI timer that
// repaints the surfaces whose picture changed), so 49 live panels cost 49 cheap blits per
// frame and no queued signal per decoded picture; a decode thread never waits for the UI.
class VideoSurface : public QWidget {
  Q_OBJECT

 public:
  explicit VideoSurface(QWidget* parent = nullptr);
  ~VideoSurface() override;

  // The "window handle" T15_Play and T15_SetDisplayRegion take. Stays valid while the surface
  // lives; a decoder still bound to it after that draws into nothing.
  T15_HWND handle() const { return target_.get(); }

  // Pictures the decoder has handed to this surface since it was made.
  std::uint64_t picturesReceived() const;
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

  std::shared_ptr<platform::VideoTarget> target_;
  QImage shown_;         // UI thread only
  bool hidden_ = false;  // UI thread only: hidden after having been shown
};

}  // namespace view
