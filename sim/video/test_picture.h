#pragma once

#include <QImage>

// The moving test picture of a simulated channel: colour bars, a ball that goes round once per
// clip (so a looped clip has no jump), the channel number in digits tall enough to read in a
// 7 x 7 grid, and the frame number.
namespace sim {

QImage drawTestPicture(int channel, int frame, int frames, int width, int height);

// The picture with a simulator's own number in a white box at its top left, below the colour
// bars, so the same channel of two simulators looks different.
QImage markWithServerNumber(const QImage& picture, int number);
// Where that box lies in a picture of this size.
QRectF serverNumberBox(int width, int height);

}  // namespace sim
