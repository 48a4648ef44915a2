/*
 * Paints one picture over the whole control, passes mouse events on as signals for handlers that
 * follow a drag, and reports a click when a left press and its release both fall on it.
 */
#include "host/skin_image.h"

#include <QMouseEvent>
#include <QPainter>

TSkinImage::TSkinImage(QWidget* parent, const QString& objectName, int tag, const QRect& geometry,
                       const QString& hint)
    : QWidget(parent), tag_(tag) {
  setObjectName(objectName);
  setGeometry(geometry);
  if (!hint.isEmpty()) setToolTip(hint);
}

void TSkinImage::setPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void TSkinImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter p(this);
  p.drawPixmap(rect(), picture_);
}

void TSkinImage::mousePressEvent(QMouseEvent* event) {
  pressedInside_ = event->button() == Qt::LeftButton;
  emit mousePressed(event);
}

void TSkinImage::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressedInside_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  pressedInside_ = false;
  emit mouseReleased(event);
  // The enabled state is read after mouseReleased, whose handlers may have disabled the control.
  if (click && isEnabled()) emit clicked();
}

void TSkinImage::mouseMoveEvent(QMouseEvent* event) {
  emit mouseMoved(event);
}

// Qt sends this in place of the second press, so pressedInside_ stays false and the second release
// emits no further click.
void TSkinImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
}
