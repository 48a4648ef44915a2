#include "sim/video/test_picture.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace sim {
namespace {

// Segments a..g of each digit, bit 0 = a (top), going clockwise, g = middle.
constexpr std::array<int, 10> kSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                           0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void drawDigit(QPainter& p, const QRectF& box, int digit) {
  const double w = box.width();
  const double h = box.height();
  const double t = std::max(2.0, w * 0.2);  // stroke thickness
  const double x = box.left();
  const double y = box.top();
  const std::array<QRectF, 7> seg = {
      QRectF(x, y, w, t),                                      // a
      QRectF(x + w - t, y, t, h / 2 + t / 2),                  // b
      QRectF(x + w - t, y + h / 2 - t / 2, t, h / 2 + t / 2),  // c
      QRectF(x, y + h - t, w, t),                              // d
      QRectF(x, y + h / 2 - t / 2, t, h / 2 + t / 2),          // e
      QRectF(x, y, t, h / 2 + t / 2),                          // f
      QRectF(x, y + h / 2 - t / 2, w, t),                      // g
  };
  const int bits = kSegments[static_cast<std::size_t>(digit % 10)];
  for (int i = 0; i < 7; ++i) {
    if (bits & (1 << i)) p.drawRect(seg[static_cast<std::size_t>(i)]);
  }
}

void drawNumber(QPainter& p, int number, const QRectF& box) {
  const std::string text = std::to_string(number);
  const double n = static_cast<double>(text.size());
  const double gap = box.width() * 0.08;
  const double digitW = std::min((box.width() - gap * (n - 1)) / n, box.height() * 0.55);
  const double totalW = digitW * n + gap * (n - 1);
  double x = box.left() + (box.width() - totalW) / 2;
  for (char c : text) {
    drawDigit(p, QRectF(x, box.top(), digitW, box.height()), c - '0');
    x += digitW + gap;
  }
}

}  // namespace

QImage drawTestPicture(int channel, int frame, int frames, int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);

  // Each channel its own dark background, so neighbouring panels are told apart at a glance.
  const int hue = (channel * 47) % 360;
  p.fillRect(img.rect(), QColor::fromHsv(hue, 160, 90));

  // Colour bars along the top eighth.
  static const std::array<QRgb, 8> bars = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                           0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
  const int barH = height / 8;
  for (int i = 0; i < 8; ++i) {
    p.fillRect(QRect(i * width / 8, 0, (i + 1) * width / 8 - i * width / 8, barH),
               QColor::fromRgb(bars[static_cast<std::size_t>(i)]));
  }

  // The ball goes round once per clip.
  const double angle = 2 * std::numbers::pi * frame / std::max(1, frames);
  const double r = std::min(width, height) * 0.06;
  const QPointF centre(width / 2.0 + std::cos(angle) * width * 0.38,
                       height * 0.56 + std::sin(angle) * height * 0.3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 200, 0));
  p.drawEllipse(centre, r, r);

  // The channel number as operators count (channel 0 is "1", like its name and the channel
  // buttons): half the picture high, white on a black outline.
  const QRectF numberBox(width * 0.12, height * 0.25, width * 0.76, height * 0.5);
  p.setBrush(Qt::black);
  const double o = std::max(2.0, height * 0.012);
  for (const QPointF d : {QPointF(-o, -o), QPointF(o, -o), QPointF(-o, o), QPointF(o, o)}) {
    drawNumber(p, channel + 1, numberBox.translated(d));
  }
  p.setBrush(Qt::white);
  drawNumber(p, channel + 1, numberBox);

  // Frame number, bottom left.
  const QRectF frameBox(width * 0.03, height * 0.86, width * 0.12, height * 0.1);
  p.setBrush(QColor(230, 230, 230));
  drawNumber(p, frame, frameBox);
  p.end();

  // Camera pictures are never flat: a little sensor noise makes the encoder spend about the
  // bit rate a real channel has, and so the decoder about the work a real one costs.
  std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(channel * 131 + frame + 1);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = static_cast<int>((seed >> 24) % 13) - 6;
      const auto add = [n](int c) { return std::clamp(c + n, 0, 255); };
      const QRgb c = row[x];
      row[x] = qRgb(add(qRed(c)), add(qGreen(c)), add(qBlue(c)));
    }
  }
  return img;
}

QRectF serverNumberBox(int width, int height) {
  return QRectF(width * 0.03, height * 0.13, width * 0.30, height * 0.12);
}

QImage markWithServerNumber(const QImage& picture, int number) {
  QImage img = picture.convertToFormat(QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  const QRectF box = serverNumberBox(img.width(), img.height());
  p.fillRect(box, Qt::white);
  p.setBrush(Qt::black);
  drawNumber(p, number,
             box.adjusted(box.width() * 0.3, box.height() * 0.12, -box.width() * 0.3,
                          -box.height() * 0.12));
  p.end();
  return img;
}

}  // namespace sim
