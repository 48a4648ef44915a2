#include "view/cz_panel.h"

#include <QMouseEvent>
#include <QPainter>

TCZPanel::TCZPanel(QWidget* parent, int tag) : view::VideoSurface(parent), tag_(tag) {
  setObjectName(QStringLiteral("Panel_%1").arg(tag));
  setMouseTracking(true);  // moves without a button steer the cursor
}

void TCZPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) leftPressedInside_ = true;
  emit mousePressed(event);
}

void TCZPanel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = event->button() == Qt::LeftButton && leftPressedInside_ &&
                     rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) leftPressedInside_ = false;
  // A click comes before the release, as the toolkit this grid was designed for reports it.
  if (click) emit clicked();
  emit mouseReleased(event);
}

void TCZPanel::mouseMoveEvent(QMouseEvent* event) {
  emit mouseMoved(event);
}

void TCZPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click: the double click first, then the press, so gestures
  // that count presses (steering) see every one.
  // Its release is not a click of its own.
  if (event->button() == Qt::LeftButton) {
    leftPressedInside_ = false;
    emit doubleClicked();
  }
  emit mousePressed(event);
}

void TCZPanel::enterEvent(QEnterEvent* event) {
  view::VideoSurface::enterEvent(event);
  emit OnMouseEnter();
}

void TCZPanel::leaveEvent(QEvent* event) {
  view::VideoSurface::leaveEvent(event);
  emit OnMouseLeave();
}

TGridImage::TGridImage(QWidget* parent, const QString& objectName, bool stretch)
    : QWidget(parent), stretch_(stretch) {
  setObjectName(objectName);
}

void TGridImage::setPicture(const QPixmap& picture) {
  picture_ = picture;
  if (!stretch_ && !picture_.isNull()) resize(picture_.size());
  update();
}

void TGridImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter p(this);
  if (stretch_) {
    p.drawPixmap(rect(), picture_);
  } else {
    p.drawPixmap(0, 0, picture_);
  }
}

void TGridImage::mousePressEvent(QMouseEvent* event) {
  pressedInside_ = event->button() == Qt::LeftButton;
}

void TGridImage::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressedInside_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  pressedInside_ = false;
  if (click) emit clicked();
}
