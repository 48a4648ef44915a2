/*
 * Paints the icons with QPainter instead of loading image files. The public functions each take a
 * transparent pixmap from blank, switch on antialiasing and let the shape helpers draw into a
 * given rectangle. The helpers set pen and brush without restoring them, so whatever is drawn next
 * has to set its own. Order matters as well: selection frames and corner signs go on last, over
 * the shape.
 */
#include "emap/map_pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace emap {
namespace {

const QColor kSelectedFrame(255, 214, 0);
const QColor kAlarmRed(220, 30, 30);

// A new QPixmap has undefined content, so the fill is needed before anything is painted over it.
QPixmap blank(int size) {
  QPixmap p(size, size);
  p.fill(Qt::transparent);
  return p;
}

// Laid out on a 32-unit grid and scaled by the width alone, so r should be square. At 32 pixels u
// is 1; in the 14-pixel tool icon it is 0.4375, which makes the 18-unit body about 7.9 pixels
// wide.
void drawCamera(QPainter& g, const QRectF& r, const QColor& body) {
  // A box camera on a short arm: body, lens, mount.
  const double u = r.width() / 32.0;
  g.setPen(QPen(QColor(30, 30, 30), 1.2 * u));
  g.setBrush(body);
  g.drawRoundedRect(QRectF(r.x() + 4 * u, r.y() + 8 * u, 18 * u, 11 * u), 2 * u, 2 * u);
  QPainterPath lens;
  lens.moveTo(r.x() + 22 * u, r.y() + 10 * u);
  lens.lineTo(r.x() + 28 * u, r.y() + 7 * u);
  lens.lineTo(r.x() + 28 * u, r.y() + 20 * u);
  lens.lineTo(r.x() + 22 * u, r.y() + 17 * u);
  lens.closeSubpath();
  g.drawPath(lens);
  // The arm starts at 19, the lower edge of the body (8 + 11), and ends at the foot line at 26.
  g.drawLine(QPointF(r.x() + 12 * u, r.y() + 19 * u), QPointF(r.x() + 12 * u, r.y() + 26 * u));
  g.drawLine(QPointF(r.x() + 7 * u, r.y() + 26 * u), QPointF(r.x() + 17 * u, r.y() + 26 * u));
  g.setBrush(QColor(250, 250, 250));
  g.drawEllipse(QPointF(r.x() + 8 * u, r.y() + 12 * u), 1.5 * u, 1.5 * u);
}

// Sizes are fractions of r, so the shape scales freely: at 16 pixels the outline is 1 pixel wide,
// the disc runs from 2.4 to 13.6 and the centre dot has a radius of 1.92.
void drawDetector(QPainter& g, const QRectF& r, const QColor& body) {
  // A ceiling sensor: a dome with three rings of its field.
  g.setPen(QPen(QColor(30, 30, 30), r.width() / 16.0));
  g.setBrush(body);
  g.drawEllipse(
      r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15));
  g.setBrush(QColor(250, 250, 250));
  g.drawEllipse(r.center(), r.width() * 0.12, r.height() * 0.12);
}

// The 2-pixel pen is centred on a rectangle inset by 1, so at size 32 it covers 0 to 2 and 30 to
// 32 and nothing is clipped. Without NoBrush the rectangle would be filled with the last brush and
// hide the marker.
void frameIfSelected(QPainter& g, int size, bool selected) {
  if (!selected) return;
  g.setPen(QPen(kSelectedFrame, 2));
  g.setBrush(Qt::NoBrush);
  g.drawRect(QRectF(1, 1, size - 2, size - 2));
}

// The upper and lower edges zigzag by the same 2 pixels at each third, so every fold line has the
// same height, 8 for a sheet 10 high. The 2 pixels do not scale with r.
void drawMapSheet(QPainter& g, const QRectF& r, bool filled) {
  g.setPen(QPen(QColor(60, 60, 60), 1));
  g.setBrush(filled ? QColor(120, 190, 120) : QColor(245, 245, 245));
  QPainterPath fold;
  fold.moveTo(r.left(), r.top() + 2);
  fold.lineTo(r.left() + r.width() / 3, r.top());
  fold.lineTo(r.left() + 2 * r.width() / 3, r.top() + 2);
  fold.lineTo(r.right(), r.top());
  fold.lineTo(r.right(), r.bottom() - 2);
  fold.lineTo(r.left() + 2 * r.width() / 3, r.bottom());
  fold.lineTo(r.left() + r.width() / 3, r.bottom() - 2);
  fold.lineTo(r.left(), r.bottom());
  fold.closeSubpath();
  g.drawPath(fold);
  if (filled) {
    g.setPen(QPen(QColor(40, 90, 160), 1.5));
    g.drawLine(QPointF(r.left() + 2, r.bottom() - 4), QPointF(r.right() - 2, r.top() + 4));
  }
}

// Pole position and cloth height are fixed pixel offsets from the top left corner; r decides only
// how far the pole goes down and where the tip ends, at 15 for a width of 16 and at 12 for 13.
void drawFlag(QPainter& g, const QRectF& r) {
  g.setPen(QPen(QColor(40, 40, 40), 1.4));
  g.drawLine(QPointF(r.left() + 3, r.top() + 1), QPointF(r.left() + 3, r.bottom()));
  g.setBrush(QColor(40, 200, 60));
  QPainterPath flag;
  flag.moveTo(r.left() + 3.5, r.top() + 1.5);
  flag.lineTo(r.right() - 1, r.top() + 5);
  flag.lineTo(r.left() + 3.5, r.top() + 9);
  flag.closeSubpath();
  g.drawPath(flag);
}

// The small sign in a tool icon's lower right corner: add, delete or link.
enum class Sign { None, Add, Delete, Link };
// Uses absolute coordinates: the disc fills 9 to 16 in both directions, which fits only a 16-pixel
// icon. It is centred on 12.5, and the strokes are placed around that point.
void drawSign(QPainter& g, Sign sign) {
  if (sign == Sign::None) return;
  const QRectF r(9, 9, 7, 7);
  g.setPen(Qt::NoPen);
  g.setBrush(sign == Sign::Delete ? kAlarmRed
             : sign == Sign::Add  ? QColor(30, 150, 40)
                                  : QColor(40, 90, 200));
  g.drawEllipse(r);
  g.setPen(QPen(Qt::white, 1.4));
  const QPointF c = r.center();
  if (sign == Sign::Add) {
    g.drawLine(QPointF(c.x() - 2, c.y()), QPointF(c.x() + 2, c.y()));
    g.drawLine(QPointF(c.x(), c.y() - 2), QPointF(c.x(), c.y() + 2));
  } else if (sign == Sign::Delete) {
    g.drawLine(QPointF(c.x() - 2, c.y()), QPointF(c.x() + 2, c.y()));
  } else {
    // The centres are 2.2 apart and the radii add up to 2.6, so the two rings overlap like links
    // of a chain.
    g.drawEllipse(QPointF(c.x() - 1, c.y()), 1.3, 1.3);
    g.drawEllipse(QPointF(c.x() + 1.2, c.y()), 1.3, 1.3);
  }
}

}  // namespace

QPixmap vidiconPicture(int state) {
  QPixmap p = blank(kVidiconIconSize);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  // Undoes markerState: 2 and 3 are in alarm, and the odd values are selected. State 3 therefore
  // gives a red camera with a frame.
  const bool alarm = state >= 2;
  drawCamera(g, QRectF(0, 0, kVidiconIconSize, kVidiconIconSize),
             alarm ? kAlarmRed : QColor(70, 130, 200));
  frameIfSelected(g, kVidiconIconSize, state % 2 == 1);
  return p;
}

QPixmap detectorPicture(int state) {
  QPixmap p = blank(kDetectorIconSize);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  // The states are split as in vidiconPicture; only the normal colour and the size differ.
  const bool alarm = state >= 2;
  drawDetector(g, QRectF(0, 0, kDetectorIconSize, kDetectorIconSize),
               alarm ? kAlarmRed : QColor(60, 170, 80));
  frameIfSelected(g, kDetectorIconSize, state % 2 == 1);
  return p;
}

QPixmap leaderPicture() {
  QPixmap p = blank(16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  drawFlag(g, QRectF(0, 0, 16, 16));
  return p;
}

QIcon treeIcon(int index) {
  QPixmap p = blank(16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  // The half-pixel left and right edges, 1.5 and 14.5, put the 1-pixel pen exactly on whole pixel
  // columns. Any index other than 1 gives the empty sheet.
  drawMapSheet(g, QRectF(1.5, 3, 13, 10), index == 1);
  return QIcon(p);
}

QIcon toolIcon(MapTool tool) {
  QPixmap p = blank(16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const QRectF whole(0, 0, 16, 16);
  // Smaller than the icon, so that less of the flag lies under the corner sign.
  const QRectF body(0, 0, 13, 13);
  switch (tool) {
    case MapTool::LoadMap:
      drawMapSheet(g, QRectF(1, 3, 12, 9), true);
      drawSign(g, Sign::Add);
      break;
    case MapTool::DelMap:
      drawMapSheet(g, QRectF(1, 3, 12, 9), true);
      drawSign(g, Sign::Delete);
      break;
    case MapTool::AddLeader:
    case MapTool::DelLeader:
    case MapTool::ModLeader:
      drawFlag(g, body);
      // The last branch serves ModLeader: the Mod tools carry the link sign, here and in the two
      // groups below.
      drawSign(g, tool == MapTool::AddLeader   ? Sign::Add
                  : tool == MapTool::DelLeader ? Sign::Delete
                                               : Sign::Link);
      break;
    case MapTool::AddVidicon:
    case MapTool::DelVidicon:
    case MapTool::ModVidicon:
      drawCamera(g, QRectF(0, 0, 14, 14), QColor(70, 130, 200));
      drawSign(g, tool == MapTool::AddVidicon   ? Sign::Add
                  : tool == MapTool::DelVidicon ? Sign::Delete
                                                : Sign::Link);
      break;
    case MapTool::AddDetector:
    case MapTool::DelDetector:
    case MapTool::ModDetector:
      drawDetector(g, QRectF(0, 0, 12, 12), QColor(60, 170, 80));
      drawSign(g, tool == MapTool::AddDetector   ? Sign::Add
                  : tool == MapTool::DelDetector ? Sign::Delete
                                                 : Sign::Link);
      break;
    case MapTool::Save:
      // A floppy disk.
      g.setPen(QPen(QColor(30, 30, 30), 1));
      g.setBrush(QColor(50, 90, 170));
      g.drawRect(QRectF(2, 2, 12, 12));
      g.setBrush(QColor(235, 235, 235));
      g.drawRect(QRectF(4.5, 2, 7, 4.5));
      g.drawRect(QRectF(4, 9, 8, 5));
      break;
    case MapTool::HideTree:
      g.setPen(QPen(QColor(40, 40, 40), 1.3));
      g.drawLine(QPointF(3, 3), QPointF(3, 13));
      // The last branch meets the lower end of the trunk at 13; each bar is 3 high and centred on
      // its branch.
      for (const double y : {4.0, 8.5, 13.0}) {
        g.drawLine(QPointF(3, y), QPointF(6, y));
        g.fillRect(QRectF(7, y - 1.5, 7, 3), QColor(90, 140, 200));
      }
      break;
    case MapTool::Exit:
      g.setPen(QPen(kAlarmRed, 2.2, Qt::SolidLine, Qt::RoundCap));
      // A QRectF ends at its true edge, so this runs from (4, 4) to (12, 12) and crosses the next
      // line in the middle.
      g.drawLine(whole.topLeft() + QPointF(4, 4), whole.bottomRight() - QPointF(4, 4));
      g.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
  }
  return QIcon(p);
}

}  // namespace emap
