#pragma once

#include <QColor>
#include <QFont>
#include <QGradient>
#include <QString>

// The skin's colours and type: one set for every picture drawn for the form (its own and the
// pan/tilt pad's), so that a change of look reaches all of them.
namespace skin {

inline const QColor kSteelDark(14, 22, 32);
inline const QColor kSteel(29, 43, 58);
inline const QColor kEdge(70, 96, 122);
inline const QColor kAccent(86, 160, 220);
inline const QColor kText(220, 230, 240);

inline QFont uiFont(int pixelSize, bool bold = false) {
  QFont f(QStringLiteral("WenQuanYi Micro Hei"));
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

// A button's face from top to bottom: lit from above when up, sunk when pressed.
inline void setFaceStops(QGradient& g, bool down) {
  g.setColorAt(0, down ? QColor(20, 34, 48) : QColor(74, 104, 134));
  g.setColorAt(1, down ? QColor(44, 66, 90) : QColor(30, 46, 64));
}

}  // namespace skin
