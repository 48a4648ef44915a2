/*
 * Draws a file's span with its marks and played bar, and turns clicks and arrow keys into seek
 * requests. Marks and position are kept as shares from 0 to 1 and scaled to the width only when
 * painting, so a resize needs no new data. Input does not move the bar: it calls onSeek, and the
 * bar changes when setPosition is called.
 */
#include "playback/local_time_line.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace playback {

TLocalTimeLine::TLocalTimeLine(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setMinimumHeight(22);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TLocalTimeLine::setMarks(std::vector<double> marks) {
  for (double& m : marks) m = std::clamp(m, 0.0, 1.0);
  marks_ = std::move(marks);
  update();
}

void TLocalTimeLine::setPosition(double share) {
  position_ = std::clamp(share, 0.0, 1.0);
  update();
}

void TLocalTimeLine::setLabels(const QString& left, const QString& right) {
  left_ = left;
  right_ = right;
  update();
}

void TLocalTimeLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // drawRect reaches one pixel past the rectangle's width and height, so without this the right
  // and bottom border would fall outside the widget.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.fillRect(r, QColor(40, 40, 40));
  const int w = r.width();
  p.fillRect(QRect(r.left(), r.top(), static_cast<int>(position_ * w), r.height()),
             QColor(40, 90, 160));
  p.setPen(QPen(QColor(230, 40, 40), 2));
  for (double m : marks_) {
    const int x = r.left() + static_cast<int>(m * w);
    p.drawLine(x, r.top(), x, r.bottom());
  }
  p.setPen(Qt::white);
  p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, left_);
  p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignRight, right_);
  p.setPen(hasFocus() ? Qt::yellow : Qt::gray);
  p.drawRect(r);
}

void TLocalTimeLine::mousePressEvent(QMouseEvent* e) {
  // A width of 1 would make the divisor below zero.
  if (e->button() != Qt::LeftButton || width() <= 1) return;
  const double share = std::clamp(e->position().x() / (width() - 1), 0.0, 1.0);
  if (onSeek) onSeek(share);
}

void TLocalTimeLine::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
    const double step = e->key() == Qt::Key_Left ? -0.05 : 0.05;
    // From 0.98, Right asks for 1.0, not 1.03.
    if (onSeek) onSeek(std::clamp(position_ + step, 0.0, 1.0));
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace playback
