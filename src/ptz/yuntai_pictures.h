#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The PTZ pad's pictures, drawn by code under the resource names the pad asks for:
//   "YT_Ctrl_Up_1".."YT_Ctrl_Up_20": button k - 1 released (or, for the switches, off);
//   "YT_Ctrl_Down_1".."YT_Ctrl_Down_20": the same button pressed (or on);
//   "YT_Pad": the plate under the buttons, with the rose ring and the lens captions.
// Transparent where the button is not, so the picture's mask is the button's shape.
// UI thread only (QPixmap).
namespace ptz {

inline constexpr int kButtonCount = 20;

// The size button `tag` is drawn at (its control's size).
QSize buttonSize(int tag);
// A null pixmap for any other name.
QPixmap picture(const QString& name);

}  // namespace ptz
