#pragma once

// The demo's screenshots as its tests read them.
#include <QImage>
#include <QRect>

namespace e2etest {

// The form's video area, which the demo's 16 channels fill as a 4 x 4 grid.
inline const QRect kVideoArea(13, 12, 757, 559);

// The mean grey level of a cell of that grid, below the colour bars of its test picture.
inline double cellMean(const QImage& shot, int cell) {
  const int w = kVideoArea.width() / 4;
  const int h = kVideoArea.height() / 4;
  const QRect r(kVideoArea.left() + (cell % 4) * w + 4, kVideoArea.top() + (cell / 4) * h + 24,
                w - 8, h - 28);
  double sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) sum += qGray(shot.pixel(x, y));
  }
  return sum / (r.width() * r.height());
}

}  // namespace e2etest
