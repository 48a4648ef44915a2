/*
 * Draws the skin's pictures with QPainter and hands them out by resource name. loadBitmapResource
 * turns a Function_ name into a 0-based index and a pressed flag for functionPicture, which sizes
 * the pixmap with pairSize, lays down the bevel and puts the glyph on top; the other names go
 * straight to a painter of their own. facePicture shares its painter with "FaceImage" but takes a
 * size. Pictures are painted anew on each call and none is cached here, so a caller that needs one
 * often should keep it.
 */
#include "host/skin.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <algorithm>

#include "view/skin_palette.h"

namespace skin {
namespace {

// The half-pixel inset puts the 1-pixel pen on pixel centres, so the antialiased edge stays sharp
// and inside r. Antialiasing is left on in p, and the glyph or text drawn next relies on it.
void bevel(QPainter& p, const QRect& r, bool down) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  setFaceStops(g, down);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(down ? kAccent : kEdge, 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

}  // namespace

// The size each picture pair is drawn at: the size of the control that shows it.
QSize pairSize(int index) {
  switch (index) {
    case 10:
      return {8, 12};
    case 11:
      return {25, 17};
    case 12:
      return {24, 19};
    case 13:
      return {25, 17};
    case 14:
      return {24, 19};
    case 15:
      return {45, 25};
    default:
      return {45, 44};
  }
}

// drawGlyph takes its words for 13 to 15 from here too, so a change of text or size reaches both
// the picture and whoever asks for the caption. Other indexes give an empty text and pixel size 0.
PairCaption pairCaption(int index) {
  switch (index) {
    case 13:
      return {QStringLiteral("保存"), 10};
    case 14:
      return {QStringLiteral("默认"), 10};
    case 15:
      return {QStringLiteral("应用全部"), 10};
    default:
      return {};
  }
}

namespace {

void drawGlyph(QPainter& p, int index, const QRect& r, bool down) {
  const QColor ink = down ? kAccent : kText;
  p.setPen(QPen(ink, 1.6));
  p.setBrush(Qt::NoBrush);
  // A pressed glyph moves one pixel right and down; whatever is placed from c or iconCentre
  // follows.
  const QPointF c = QRectF(r).center() + (down ? QPointF(1, 1) : QPointF(0, 0));
  auto caption = [&](const QString& text) {
    p.setFont(uiFont(10));
    // On a 44-pixel-high picture bottom() is 43, so the words take rows 28 to 41. The icon centre
    // is at y 16 when not pressed, and the gear's teeth reach 9 below it, to 25, which keeps the
    // two apart.
    p.drawText(QRect(r.left(), r.bottom() - 15, r.width(), 14).translated(down ? 1 : 0, 0),
               Qt::AlignCenter, text);
  };
  const QPointF iconCentre = c - QPointF(0, 6);
  switch (index) {
    case 1: {  // system settings: a gear
      p.drawEllipse(iconCentre, 5, 5);
      for (int i = 0; i < 8; ++i) {
        // Each tooth is the same short line from radius 6 to 9, turned about the icon centre in
        // steps of 45 degrees.
        QTransform t;
        t.translate(iconCentre.x(), iconCentre.y());
        t.rotate(i * 45);
        p.drawLine(t.map(QPointF(0, -6)), t.map(QPointF(0, -9)));
      }
      caption(QStringLiteral("设置"));
      break;
    }
    case 3: {  // playback: a rewind mark
      QPainterPath path;
      path.moveTo(iconCentre + QPointF(6, -6));
      path.lineTo(iconCentre + QPointF(-2, 0));
      path.lineTo(iconCentre + QPointF(6, 6));
      path.moveTo(iconCentre + QPointF(0, -6));
      path.lineTo(iconCentre + QPointF(-8, 0));
      path.lineTo(iconCentre + QPointF(0, 6));
      p.drawPath(path);
      caption(QStringLiteral("回放"));
      break;
    }
    case 4: {  // listen: a loudspeaker
      QPolygonF speaker;
      speaker << iconCentre + QPointF(-8, -3) << iconCentre + QPointF(-4, -3)
              << iconCentre + QPointF(1, -8) << iconCentre + QPointF(1, 8)
              << iconCentre + QPointF(-4, 3) << iconCentre + QPointF(-8, 3);
      p.drawPolygon(speaker);
      // Qt counts arc angles in sixteenths of a degree: this one starts at -50 degrees and spans
      // 100, which leaves only the right-hand side of the ellipse as the sound wave.
      p.drawArc(QRectF(iconCentre.x() - 2, iconCentre.y() - 6, 10, 12), -50 * 16, 100 * 16);
      caption(QStringLiteral("监听"));
      break;
    }
    case 7: {  // other functions: three dots
      p.setBrush(ink);
      for (int i = -1; i <= 1; ++i) p.drawEllipse(iconCentre + QPointF(i * 7, 0), 2, 2);
      caption(QStringLiteral("其它"));
      break;
    }
    case 10: {  // colour knob
      p.setBrush(down ? kAccent : kText);
      p.setPen(Qt::NoPen);
      QPolygonF knob;
      // A pentagon pointing down: in the 8 by 12 picture the sides end at y 8 and the tip is at y
      // 11.5. Only the tip uses c, so it alone shifts when pressed, from x 4 to 5.
      knob << QPointF(r.left() + 0.5, r.top() + 0.5) << QPointF(r.right() + 0.5, r.top() + 0.5)
           << QPointF(r.right() + 0.5, r.bottom() - 3) << QPointF(c.x(), r.bottom() + 0.5)
           << QPointF(r.left() + 0.5, r.bottom() - 3);
      p.drawPolygon(knob);
      break;
    }
    case 11: {  // open all: a play mark
      p.setBrush(ink);
      QPolygonF tri;
      tri << c + QPointF(-4, -5) << c + QPointF(5, 0) << c + QPointF(-4, 5);
      p.drawPolygon(tri);
      break;
    }
    case 12:  // close all: a stop mark
      p.setBrush(ink);
      p.drawRect(QRectF(c.x() - 4, c.y() - 4, 8, 8));
      break;
    case 13:    // save
    case 14:    // default colours
    case 15: {  // copy to all
      // This c hides the centre point of the same name for the rest of the case.
      const PairCaption c = pairCaption(index);
      p.setFont(uiFont(c.pixelSize));
      p.drawText(r.translated(down ? 1 : 0, down ? 1 : 0), Qt::AlignCenter, c.text);
      break;
    }
    // Indexes 0, 2, 5, 6, 8 and 9 have no glyph and show the bare bevel.
    default:
      break;
  }
}

QPixmap functionPicture(int index, bool down) {
  const QSize size = pairSize(index);
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  // The knob has no plate: around its pentagon the pixmap stays transparent, so what lies behind
  // it shows through.
  if (index != 10) bevel(p, QRect(QPoint(0, 0), size), down);
  drawGlyph(p, index, QRect(QPoint(0, 0), size), down);
  return pm;
}

QPixmap barPicture(const QString& title, QSize size) {
  QPixmap pm(size);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, QColor(60, 92, 124));
  g.setColorAt(1, QColor(26, 42, 60));
  p.fillRect(pm.rect(), g);
  p.setPen(kEdge);
  // A 1-pixel outline covers one pixel more than its rectangle each way, so without the -1 the
  // right and bottom edges would fall outside the pixmap.
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  p.setPen(kText);
  p.setFont(uiFont(13, true));
  p.drawText(pm.rect(), Qt::AlignCenter, title);
  return pm;
}

QPixmap faceImage(QSize size) {
  // The video area takes what the form has beyond its default size; the side bar keeps its
  // width at the right edge and the tool bar its height at the bottom.
  const int w = std::max(size.width(), kFormWidth);
  const int h = std::max(size.height(), kFormHeight);
  // What belongs to the right edge adds dx to its x, what belongs to the bottom adds dy to its y.
  // For 1000 by 600, dx is 104 and dy 0 because the height is raised to 644; the side bar then
  // starts at 877 instead of 773. The result can thus be larger than the size asked for.
  const int dx = w - kFormWidth;
  const int dy = h - kFormHeight;
  QPixmap pm(w, h);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, kSteel);
  g.setColorAt(1, kSteelDark);
  p.fillRect(pm.rect(), g);
  // The video area, and the right-hand column of pages.
  p.fillRect(QRect(QPoint(13, 12), QPoint(769 + dx, 570 + dy)), Qt::black);
  p.setPen(QPen(kEdge, 1));
  p.drawRect(QRect(QPoint(12, 11), QPoint(770 + dx, 571 + dy)));
  p.fillRect(QRect(773 + dx, 12, 121, 56), QColor(18, 28, 40));
  p.drawRect(QRect(773 + dx, 12, 120, 55));
  p.setPen(kAccent);
  p.setFont(uiFont(20, true));
  p.drawText(QRect(773 + dx, 12, 121, 56), Qt::AlignCenter, QStringLiteral("Kestrova"));
  p.setPen(QPen(kEdge, 1));
  p.fillRect(QRect(773 + dx, 96, 121, 241), QColor(20, 31, 44));
  p.drawRect(QRect(773 + dx, 96, 120, 240));
  // The tool bar along the bottom and the clock well.
  QLinearGradient bar(0, 576 + dy, 0, h);
  bar.setColorAt(0, QColor(36, 54, 74));
  bar.setColorAt(1, QColor(12, 20, 30));
  // 644 - 576 leaves a bar 68 pixels high, which ends exactly at h whatever dy is.
  p.fillRect(QRect(0, 576 + dy, 768 + dx, kFormHeight - 576), bar);
  p.drawLine(0, 576 + dy, 768 + dx, 576 + dy);
  // Must come after the bar: the well starts 6 rows above the bar's top and its lower 12 rows lie
  // over it, so the bar would paint them out.
  p.fillRect(QRect(552, 570 + dy, 186, 18), QColor(10, 16, 24));
  p.setPen(kText);
  p.setFont(uiFont(12));
  p.drawText(QRect(480, 600 + dy, 280, 30), Qt::AlignCenter, QStringLiteral("网络视频监控客户端"));
  // Where the pan/tilt pad sits under its cover.
  p.fillRect(QRect(769 + dx, 368, 127, 277), QColor(24, 36, 50));
  return pm;
}

// Has the size of the area faceImage fills for the pad, 127 by 277; change the two together.
QPixmap coverPicture() {
  QPixmap pm(127, 277);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 127, 0);
  g.setColorAt(0, QColor(40, 60, 82));
  g.setColorAt(0.5, QColor(58, 84, 112));
  g.setColorAt(1, QColor(40, 60, 82));
  p.fillRect(pm.rect(), g);
  p.setPen(kEdge);
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  p.setPen(kText);
  p.setFont(uiFont(13, true));
  p.drawText(QRect(0, 150, 127, 100), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("云台控制"));
  return pm;
}

QPixmap handlePicture(const QString& text, QSize size) {
  QPixmap pm(size);
  // The bevel's rounded corners leave pixels untouched, and a new pixmap's content is undefined
  // until filled.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  bevel(p, QRect(QPoint(0, 0), size), false);
  p.setPen(kText);
  p.setFont(uiFont(11));
  p.drawText(pm.rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
  return pm;
}

QPixmap trackPicture() {
  QPixmap pm(93, 5);
  QPainter p(&pm);
  p.fillRect(pm.rect(), QColor(8, 12, 18));
  p.setPen(kEdge);
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  return pm;
}

QPixmap paraSignPicture() {
  QPixmap pm(21, 165);
  QPainter p(&pm);
  p.fillRect(pm.rect(), QColor(20, 31, 44));
  // The colours' names stand above their tracks (the form's labels); the strip marks the
  // tracks' right ends.
  p.setPen(kEdge);
  for (const int y : {12, 57, 99, 147}) p.drawLine(2, y, 8, y);
  return pm;
}

}  // namespace

QPixmap facePicture(QSize size) {
  return faceImage(size);
}

QPixmap loadBitmapResource(const QString& name) {
  static const QRegularExpression pair(QStringLiteral("^Function_(Up|Down)_(\\d+)$"));
  if (const auto m = pair.match(name); m.hasMatch()) {
    const int number = m.captured(2).toInt();
    // Names count from 1 and indexes from 0: "Function_Down_11" is index 10, the pressed knob. A
    // number too long for an int converts to 0 and is refused here as well.
    if (number < 1 || number > kPicturePairs) return {};
    return functionPicture(number - 1, m.captured(1) == QLatin1String("Down"));
  }
  if (name == QLatin1String("FaceImage")) return faceImage({kFormWidth, kFormHeight});
  if (name == QLatin1String("PreviewBar")) return barPicture(QStringLiteral("图像预览"), {121, 25});
  if (name == QLatin1String("PreviewParaBar")) {
    return barPicture(QStringLiteral("色彩调节"), {121, 25});
  }
  if (name == QLatin1String("YTCover")) return coverPicture();
  if (name == QLatin1String("YTUnconver"))
    return handlePicture(QStringLiteral("拉\n开"), {39, 117});
  if (name == QLatin1String("YTRecover")) return handlePicture(QStringLiteral("合上"), {39, 37});
  if (name == QLatin1String("ColorTrack")) return trackPicture();
  if (name == QLatin1String("PreviewParaSign")) return paraSignPicture();
  return {};
}

}  // namespace skin
