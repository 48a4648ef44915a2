#include "view/video_surface.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace view {

// The one UI timer all surfaces repaint from. Lives on the UI thread; runs only while some
// surface exists.
class DisplayTick : public QObject {
 public:
  static DisplayTick& instance() {
    static DisplayTick* tick = new DisplayTick();  // left to the process end, like qApp
    return *tick;
  }
  void add(VideoSurface* s) {
    surfaces_.push_back(s);
    if (!timer_.isActive()) timer_.start();
  }
  void remove(VideoSurface* s) {
    surfaces_.erase(std::remove(surfaces_.begin(), surfaces_.end(), s), surfaces_.end());
    if (surfaces_.empty()) timer_.stop();
  }

 private:
  DisplayTick() {
    timer_.setInterval(VideoSurface::kTickMs);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      for (VideoSurface* s : surfaces_) s->refresh();
    });
  }
  QTimer timer_;
  std::vector<VideoSurface*> surfaces_;
};

VideoSurface::VideoSurface(QWidget* parent)
    : QWidget(parent), target_(platform::VideoTarget::create()) {
  // Every pixel is painted each time: no background to fill first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  target_->setDisplaySize(size() * devicePixelRatioF());
  DisplayTick::instance().add(this);
}

VideoSurface::~VideoSurface() {
  DisplayTick::instance().remove(this);
  // A port still bound converts to nothing from now on.
  target_->setDisplaySize(QSize());
}

std::uint64_t VideoSurface::picturesReceived() const {
  return target_->picturesReceived();
}

QImage VideoSurface::currentPicture() const {
  return target_->picture();
}

void VideoSurface::refresh() {
  if (target_->takeChanged(shown_)) update();
}

void VideoSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!hidden_) target_->setDisplaySize(size() * devicePixelRatioF());
}

void VideoSurface::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  hidden_ = false;
  target_->setDisplaySize(size() * devicePixelRatioF());
}

void VideoSurface::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  hidden_ = true;
  target_->setDisplaySize(QSize());
}

void VideoSurface::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (shown_.isNull()) {
    p.fillRect(event->rect(), Qt::black);
    return;
  }
  // The decoder converts to this size already; only a picture from before a resize is
  // scaled, until the next one arrives.
  if (shown_.size() == size() && devicePixelRatioF() == 1.0) {
    p.drawImage(QPointF(0, 0), shown_);
  } else {
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), shown_);
  }
}

}  // namespace view
