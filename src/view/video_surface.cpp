#include "view/video_surface.h"

#include <QPaintEngine>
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
  if (!target_->takeChanged(shown_)) return;
  convertedFresh_ = false;  // it holds the previous frame
  update();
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

namespace {

// The window's pixels this paint goes to, and where the surface sits in them, when the surface
// may write them itself: painting on the raster engine into an image at one device pixel per
// pixel, with nothing but a move between the surface and the image, and the whole surface in
// both the paint's region and the system clip (no sibling above it, no part of it left out).
QImage* windowPixels(QPainter& p, const QPaintEvent& event, const QWidget& surface, QRect* where) {
  if (surface.devicePixelRatioF() != 1.0) return nullptr;
  QPaintEngine* engine = p.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  if (image->devicePixelRatio() != 1.0) return nullptr;
  switch (image->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      break;
    default:
      return nullptr;
  }
  const QTransform toDevice = p.deviceTransform();
  if (toDevice.type() > QTransform::TxTranslate) return nullptr;
  const QRect local = surface.rect();
  const QRect inDevice = toDevice.mapRect(local);
  if (!(QRegion(local) - event.region()).isEmpty()) return nullptr;
  const QRegion clip = engine->systemClip();
  if (clip.isEmpty() || !(QRegion(inDevice) - clip).isEmpty()) return nullptr;
  *where = inDevice;
  return image;
}

}  // namespace

const QImage& VideoSurface::convertedPicture() {
  const QSize want = size() * devicePixelRatioF();
  if (convertedFresh_ && converted_.size() == want) return converted_;
  // A fresh image each frame would cost the allocator a mapping and the kernel its page faults.
  convertedFresh_ =
      converted_.size() == want && converted_.isDetached() &&
      converter_.convert(*shown_.frame, want, converted_.bits(), converted_.bytesPerLine());
  if (!convertedFresh_) {
    converted_ = converter_.toImage(*shown_.frame, want);
    convertedFresh_ = !converted_.isNull();
  }
  return converted_;
}

void VideoSurface::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (shown_.frame) {
    QRect where;
    if (QImage* pixels = windowPixels(p, *event, *this, &where);
        pixels != nullptr && converter_.convertInto(*shown_.frame, *pixels, where)) {
      ++drawnInPlace_;
      return;
    }
  }
  const QImage& picture = shown_.frame ? convertedPicture() : shown_.image;
  if (picture.isNull()) {
    p.fillRect(event->rect(), Qt::black);
    return;
  }
  // Only a picture from before a resize is scaled, until the next one arrives.
  if (picture.size() == size() && devicePixelRatioF() == 1.0) {
    p.drawImage(QPointF(0, 0), picture);
  } else {
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), picture);
  }
}

}  // namespace view
