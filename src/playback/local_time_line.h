#pragma once

#include <QWidget>
#include <functional>
#include <vector>

namespace playback {

// The time line of one playing file: the file's span, its channel's alarm starts as red
// marks, the played position as a bar. A click (or Left/Right when focused) asks for a seek
// to that share of the file.
class TLocalTimeLine : public QWidget {
  Q_OBJECT
 public:
  explicit TLocalTimeLine(QWidget* parent = nullptr);

  // Marks and position are shares of the file, 0..1.
  void setMarks(std::vector<double> marks);
  const std::vector<double>& marks() const { return marks_; }
  void setPosition(double share);
  double position() const { return position_; }
  void setLabels(const QString& left, const QString& right);

  std::function<void(double share)> onSeek;

  QSize sizeHint() const override { return {200, 22}; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::vector<double> marks_;
  double position_ = 0;
  QString left_;
  QString right_;
};

}  // namespace playback
