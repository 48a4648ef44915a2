/*
 * Draws the channel indicators and steering cursors by name and keeps the results. A name goes to
 * cached, which returns a stored pixmap or has parse split the name into a kind and a number, then
 * draws and stores the picture. indicatorPicture and screenCursor build such names from numbers,
 * so they share that cache; screenCursor also keeps the finished cursors. The caches are statics
 * without a lock, so calls must stay on one thread.
 */
#include "view/grid_pictures.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>
#include <array>

namespace grid {
namespace {

constexpr int kMaxChannel = 49;
constexpr int kDirections = 8;

QPixmap drawIndicator(int channel, bool working) {
  QPixmap pm(kIndicatorWidth, kIndicatorHeight);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor face = working ? QColor(40, 170, 60) : QColor(150, 150, 150);
  const QRect r(0, 0, kIndicatorWidth - 1, kIndicatorHeight - 1);
  p.fillRect(r, face);
  // A raised edge, light on the top left and dark on the bottom right, as a small button.
  p.setPen(face.lighter(150));
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  // Drawn after the light edges, so the two corners they share come out dark.
  p.setPen(face.darker(180));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  QFont f;
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.setPen(working ? Qt::white : Qt::black);
  p.drawText(r, Qt::AlignCenter, QString::number(channel));
  return pm;
}

// Degrees clockwise from "up" for directions 1..8.
constexpr std::array<int, kDirections> kAngles{-45, 0, 45, -90, 90, -135, 180, 135};

QPixmap drawCursor(int direction, bool pressed) {
  QPixmap pm(kCursorSize, kCursorSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Moves the origin to the middle, so the rotation turns the arrow about the cursor's hot spot.
  p.translate(kCursorSize / 2.0, kCursorSize / 2.0);
  // direction must be 1 to 8, which parse ensures: 3 reads kAngles[2], 45 degrees, up-right.
  p.rotate(kAngles[static_cast<std::size_t>(direction - 1)]);
  // An arrow pointing up, its shaft ending at the hot spot in the middle.
  QPainterPath arrow;
  arrow.moveTo(0, -14);
  arrow.lineTo(9, -4);
  arrow.lineTo(3, -4);
  arrow.lineTo(3, 6);
  arrow.lineTo(-3, 6);
  arrow.lineTo(-3, -4);
  arrow.lineTo(-9, -4);
  arrow.closeSubpath();
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(pressed ? QColor(255, 210, 0) : QColor(255, 255, 255));
  p.drawPath(arrow);
  return pm;
}

struct Parsed {
  enum Kind { None, Idle, Work, CursorUp, CursorDown } kind = None;
  int number = 0;
};

Parsed parse(const QString& name) {
  // Zero or a leading zero does not match; Idle_50 matches here but fails the limit below.
  static const QRegularExpression re(
      QStringLiteral("^(Idle|Work|Cursor_Up|Cursor_Down)_([1-9][0-9]?)$"));
  const auto m = re.match(name);
  if (!m.hasMatch()) return {};
  const int n = m.captured(2).toInt();
  const QString kind = m.captured(1);
  if (kind == QLatin1String("Idle") && n <= kMaxChannel) return {Parsed::Idle, n};
  if (kind == QLatin1String("Work") && n <= kMaxChannel) return {Parsed::Work, n};
  if (kind == QLatin1String("Cursor_Up") && n <= kDirections) return {Parsed::CursorUp, n};
  if (kind == QLatin1String("Cursor_Down") && n <= kDirections) return {Parsed::CursorDown, n};
  return {};
}

// Drawn once per name and kept, as a loaded resource would be.
QPixmap cached(const QString& name) {
  static QHash<QString, QPixmap> pictures;
  auto it = pictures.find(name);
  if (it != pictures.end()) return *it;
  const Parsed what = parse(name);
  QPixmap pm;
  switch (what.kind) {
    case Parsed::Idle:
      pm = drawIndicator(what.number, false);
      break;
    case Parsed::Work:
      pm = drawIndicator(what.number, true);
      break;
    case Parsed::CursorUp:
      pm = drawCursor(what.number, false);
      break;
    case Parsed::CursorDown:
      pm = drawCursor(what.number, true);
      break;
    case Parsed::None:
      // Returns before the insert, so unknown names do not pile up in the hash.
      return {};
  }
  pictures.insert(name, pm);
  return pm;
}

}  // namespace

QPixmap picture(const QString& name) {
  return cached(name);
}

// A channel outside 1 to 49 makes a name that parse rejects, so the result is a null pixmap.
QPixmap indicatorPicture(int channel, bool working) {
  return cached(QStringLiteral("%1_%2").arg(working ? "Work" : "Idle").arg(channel));
}

QCursor screenCursor(int n) {
  if (n < 1 || n > kScreenCursorCount) return QCursor(Qt::ArrowCursor);
  static std::array<QCursor, kScreenCursorCount> cursors;
  static std::array<bool, kScreenCursorCount> made{};
  const auto i = static_cast<std::size_t>(n - 1);
  // The flag is needed because a default QCursor is already a valid arrow and cannot show that its
  // slot is unfilled.
  if (!made[i]) {
    // Neighbours share a direction: 5 gives k = 3 and Cursor_Up_3, 6 gives 7 / 2 = 3 and
    // Cursor_Down_3.
    const int k = (n + 1) / 2;
    const QString name =
        QStringLiteral("%1_%2").arg(n % 2 == 1 ? "Cursor_Up" : "Cursor_Down").arg(k);
    cursors[i] = QCursor(cached(name), kCursorSize / 2, kCursorSize / 2);
    made[i] = true;
  }
  return cursors[i];
}

}  // namespace grid
