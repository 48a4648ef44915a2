#pragma once

#include <QPixmap>
#include <QWidget>

// One button of the PTZ pad: it shows its picture, takes the mouse only where the picture is
// drawn (the rose's buttons overlap at their corners), and reports press, click and release
// in that order, as the pad's handlers expect. A press that the pad saw always gets its
// release, even when the button is let go outside itself.
class TYunTaiButton : public QWidget {
  Q_OBJECT
 public:
  TYunTaiButton(QWidget* parent, int tag, QPoint topLeft);
  int tag() const { return tag_; }
  void setPicture(const QPixmap& picture);
  const QPixmap& picture() const { return picture_; }
  // The hold was ended elsewhere (focus lost): a release still to come reports nothing.
  void forgetPress() { down_ = false; }

 signals:
  void pressed(int tag);
  void clicked(int tag);
  void released(int tag);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  int tag_;
  QPixmap picture_;
  bool down_ = false;
};
