#pragma once

#include <QPixmap>
#include <QWidget>

#include "view/video_surface.h"

// O_CZPanel: a panel of the preview grid. It is the video surface its decoder port draws
// into, and reports the mouse as the grid's gestures need it: clicks, double clicks, presses,
// releases and moves, and the pointer entering and leaving.
class TCZPanel : public view::VideoSurface {
  Q_OBJECT
 public:
  // tag: the panel number.
  TCZPanel(QWidget* parent, int tag);
  int tag() const { return tag_; }

 signals:
  // Left button pressed and released inside the panel.
  void clicked();
  void doubleClicked();
  void mousePressed(QMouseEvent* event);
  void mouseReleased(QMouseEvent* event);
  void mouseMoved(QMouseEvent* event);
  void OnMouseEnter();
  void OnMouseLeave();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int tag_;
  bool leftPressedInside_ = false;
};

// A picture that fills its bounds (stretched) or takes the picture's size, and reports clicks:
// the grid's channel buttons, its backdrops and the shared background picture. An empty
// picture shows nothing, so what lies behind (a black panel) stays visible.
class TGridImage : public QWidget {
  Q_OBJECT
 public:
  TGridImage(QWidget* parent, const QString& objectName, bool stretch);
  // Without stretch the image takes the picture's size (auto-size).
  void setPicture(const QPixmap& picture);
  const QPixmap& picture() const { return picture_; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool stretch_;
  bool pressedInside_ = false;
  QPixmap picture_;
};
