/*
 * Draws the pad's pictures in code and hands them out by name. picture() parses the name, has
 * drawButton or drawPad paint it once, and keeps the result in a static table for later calls.
 * drawButton picks a helper by tag and leaves untouched pixels transparent, because TYunTaiButton
 * takes its mask from the picture. The table has no lock, so calls belong on the UI thread.
 */
#include "ptz/yuntai_pictures.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <array>

#include "view/skin_palette.h"

namespace ptz {
namespace {

using skin::kAccent;
using skin::kEdge;
using skin::kText;
// The pad's own: a button that is on (a held mode, the lock).
const QColor kLit(255, 196, 40);

QBrush face(const QRectF& r, bool down) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  skin::setFaceStops(g, down);
  return g;
}

// Degrees clockwise from "up" of the rose buttons, tags 12..19.
constexpr std::array<int, 8> kRoseAngles{0, 45, 90, 135, 180, 225, 270, 315};

void drawRoseArrow(QPainter& p, QSize size, int tag, bool down) {
  // With the origin in the middle, one upward arrow serves all eight directions: tag 13 takes
  // index 1 and turns by 45 degrees.
  p.translate(size.width() / 2.0, size.height() / 2.0);
  p.rotate(kRoseAngles[static_cast<std::size_t>(tag - 12)]);
  QPainterPath arrow;
  arrow.moveTo(0, -8.5);
  arrow.lineTo(8.5, 3);
  arrow.lineTo(3.5, 3);
  arrow.lineTo(3.5, 8.5);
  arrow.lineTo(-3.5, 8.5);
  arrow.lineTo(-3.5, 3);
  arrow.lineTo(-8.5, 3);
  arrow.closeSubpath();
  p.setPen(QPen(down ? kAccent : kEdge, 1));
  p.setBrush(down ? QBrush(kAccent) : face(arrow.boundingRect(), false));
  p.drawPath(arrow);
}

void drawLensArrow(QPainter& p, QSize size, bool right, bool down) {
  // The half-pixel inset centres a one-pixel pen on whole pixels, so the straight edges stay crisp
  // under antialiasing.
  const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
  p.setPen(QPen(down ? kAccent : kEdge, 1));
  p.setBrush(face(r, down));
  p.drawRoundedRect(r, 3, 3);
  const QPointF c = r.center() + (down ? QPointF(1, 1) : QPointF(0, 0));
  QPolygonF tri;
  // The factor mirrors the triangle: for right the tip is at +4 and the base at -3, for left at -4
  // and +3.
  const double d = right ? 1 : -1;
  tri << c + QPointF(4 * d, 0) << c + QPointF(-3 * d, -5) << c + QPointF(-3 * d, 5);
  p.setPen(Qt::NoPen);
  p.setBrush(down ? kAccent : kText);
  p.drawPolygon(tri);
}

void drawCaptionButton(QPainter& p, QSize size, const QString& text, bool down, bool lit) {
  const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
  // In the colours lit wins over down, but only down shifts the caption by a pixel.
  p.setPen(QPen(lit ? kLit : (down ? kAccent : kEdge), lit ? 1.5 : 1));
  p.setBrush(face(r, down || lit));
  p.drawRoundedRect(r, 4, 4);
  p.setPen(lit ? kLit : (down ? kAccent : kText));
  p.setFont(skin::uiFont(12, true));
  p.drawText(r.translated(down ? 1 : 0, down ? 1 : 0), Qt::AlignCenter, text);
}

void drawSteeringCentre(QPainter& p, QSize size, bool lit) {
  const QRectF r(1, 1, size.width() - 2, size.height() - 2);
  p.setPen(QPen(lit ? kLit : kEdge, lit ? 2 : 1));
  p.setBrush(face(r, lit));
  p.drawEllipse(r);
  // A hand-steering mark: a small cross of arrows.
  const QPointF c = r.center();
  p.setPen(QPen(lit ? kLit : kText, 1.6));
  p.drawLine(c + QPointF(-8, 0), c + QPointF(8, 0));
  p.drawLine(c + QPointF(0, -8), c + QPointF(0, 8));
  for (int i = 0; i < 4; ++i) {
    QTransform t;
    t.translate(c.x(), c.y());
    // Qt applies the rotation to a point before the translation, so each pass turns the same
    // arrowhead about the centre of the cross: at i = 1 its tip (0, -8) lands at (8, 0) from c.
    t.rotate(i * 90);
    p.drawLine(t.map(QPointF(0, -8)), t.map(QPointF(-3, -5)));
    p.drawLine(t.map(QPointF(0, -8)), t.map(QPointF(3, -5)));
  }
}

void drawLock(QPainter& p, QSize size, bool locked) {
  const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
  p.setPen(QPen(locked ? kLit : kEdge, 1));
  p.setBrush(face(r, locked));
  p.drawRoundedRect(r, 3, 3);
  const QPointF c = r.center();
  const QColor ink = locked ? kLit : kText;
  p.setPen(QPen(ink, 1.4));
  p.setBrush(Qt::NoBrush);
  // The shackle stands open while unlocked.
  const double lift = locked ? 0 : 2;
  // Angles are in sixteenths of a degree, so this is the upper half of the ellipse. Its middle
  // height, c.y() - 3 - lift, is where the legs begin.
  p.drawArc(QRectF(c.x() - 3.5, c.y() - 7 - lift, 7, 8), 0, 180 * 16);
  p.drawLine(QPointF(c.x() - 3.5, c.y() - 3 - lift), QPointF(c.x() - 3.5, c.y() - 1));
  // While unlocked the right leg is left out, so the raised shackle stands on the left one alone.
  if (locked) p.drawLine(QPointF(c.x() + 3.5, c.y() - 3), QPointF(c.x() + 3.5, c.y() - 1));
  p.setBrush(ink);
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(c.x() - 5, c.y() - 1, 10, 7));
}

QPixmap drawButton(int tag, bool down) {
  const QSize size = buttonSize(tag);
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  switch (tag) {
    case 0:
      // For tags 0, 1 and 5 the Down picture means switched on, so it is drawn in the lit colour.
      drawSteeringCentre(p, size, down);
      break;
    case 1:
      drawCaptionButton(p, size, QStringLiteral("自动"), false, down);
      break;
    case 2:
      drawCaptionButton(p, size, QStringLiteral("辅助"), down, false);
      break;
    case 3:
      drawCaptionButton(p, size, QStringLiteral("快球"), down, false);
      break;
    case 4:
      drawCaptionButton(p, size, QStringLiteral("速度"), down, false);
      break;
    case 5:
      drawLock(p, size, down);
      break;
    default:
      if (tag >= 6 && tag <= 11) {
        drawLensArrow(p, size, tag % 2 == 1, down);
      } else {
        drawRoseArrow(p, size, tag, down);
      }
      break;
  }
  return pm;
}

QPixmap drawPad() {
  QPixmap pm(127, 277);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient g(0, 0, 0, 277);
  g.setColorAt(0, QColor(26, 40, 56));
  g.setColorAt(1, QColor(16, 26, 38));
  p.fillRect(pm.rect(), g);
  p.setPen(kEdge);
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  // The rose ring around the steering centre (form 829, 507).
  p.setPen(QPen(kEdge, 1));
  p.setBrush(QColor(12, 20, 30));
  p.drawEllipse(QPointF(60, 140), 45, 45);
  // The lens captions between the arrow pairs (form rows 547, 569, 592).
  p.setPen(kText);
  p.setFont(skin::uiFont(12));
  const QString captions[] = {QStringLiteral("光圈"), QStringLiteral("聚焦"),
                              QStringLiteral("变倍")};
  const int tops[] = {179, 201, 224};
  // These are pad coordinates: with the pad at (769, 368), top 179 is form row 547, and x from 42
  // to 96 is 811 to 865, the gap between the two arrow columns.
  for (int i = 0; i < 3; ++i) p.drawText(QRect(42, tops[i], 54, 20), Qt::AlignCenter, captions[i]);
  return pm;
}

}  // namespace

QSize buttonSize(int tag) {
  if (tag == 0) return {34, 34};
  // The sizes go with kButtonPositions: 44 pixels from column 794 end at 838, short of the next
  // column at 841.
  if (tag >= 1 && tag <= 4) return {44, 32};
  if (tag >= 5 && tag <= 11) return {22, 20};
  return {18, 18};
}

QPixmap picture(const QString& name) {
  static QHash<QString, QPixmap> pictures;
  if (auto it = pictures.find(name); it != pictures.end()) return *it;
  QPixmap pm;
  static const QRegularExpression re(QStringLiteral("^YT_Ctrl_(Up|Down)_([1-9][0-9]?)$"));
  if (const auto m = re.match(name); m.hasMatch()) {
    const int n = m.captured(2).toInt();
    // The pattern lets 1..99 through, so numbers above the button count are turned away here,
    // before n - 1 is used as a tag.
    if (n > kButtonCount) return {};
    pm = drawButton(n - 1, m.captured(1) == QLatin1String("Down"));
  } else if (name == QLatin1String("YT_Pad")) {
    pm = drawPad();
  } else {
    return {};
  }
  pictures.insert(name, pm);
  return pm;
}

}  // namespace ptz
