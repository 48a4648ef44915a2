/*
 * Tracks one left-button press at a time in down_ and turns it into the pad's signals; what is
 * painted and where the mouse counts both come from the picture last set.
 */
#include "ptz/yuntai_button.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

#include "ptz/yuntai_pictures.h"

TYunTaiButton::TYunTaiButton(QWidget* parent, int tag, QPoint topLeft)
    : QWidget(parent), tag_(tag) {
  setObjectName(QStringLiteral("YT_Ctrl_%1").arg(tag));
  setGeometry(QRect(topLeft, ptz::buttonSize(tag)));
}

void TYunTaiButton::setPicture(const QPixmap& picture) {
  picture_ = picture;
  // Without the mask, an overlapping neighbour's transparent corner would take the clicks.
  if (!picture_.isNull()) setMask(picture_.mask());
  update();
}

void TYunTaiButton::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter p(this);
  p.drawPixmap(0, 0, picture_);
}

void TYunTaiButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || down_) return;
  down_ = true;
  emit pressed(tag_);
}

void TYunTaiButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is a press of its own.
  mousePressEvent(event);
}

void TYunTaiButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !down_) return;
  // Cleared before the signals go out, so their handlers already find the press over.
  down_ = false;
  if (rect().contains(event->position().toPoint())) emit clicked(tag_);
  emit released(tag_);
}
