#pragma once

#include <QPixmap>
#include <QWidget>

// An image that acts as a button, as the skinned form's controls do: it draws its picture
// stretched to its size and reports presses, releases, moves and clicks. `tag` selects the
// picture pair of the tool bar's pressed look.
class TSkinImage : public QWidget {
  Q_OBJECT
 public:
  TSkinImage(QWidget* parent, const QString& objectName, int tag, const QRect& geometry,
             const QString& hint = {});
  int tag() const { return tag_; }
  void setPicture(const QPixmap& picture);
  const QPixmap& picture() const { return picture_; }

 signals:
  void clicked();
  void doubleClicked();
  void mousePressed(QMouseEvent* event);
  void mouseReleased(QMouseEvent* event);
  void mouseMoved(QMouseEvent* event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  int tag_;
  QPixmap picture_;
  bool pressedInside_ = false;
};
