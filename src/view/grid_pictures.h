#pragma once

#include <QCursor>
#include <QPixmap>
#include <QString>

// The grid's pictures, drawn by code instead of loaded from bitmap resources, under the
// resource names the rest of the program uses:
//   "Idle_1".."Idle_49", "Work_1".."Work_49": the channel buttons, a small button with the
//   channel number, grey while idle and green while the channel is shown;
//   "Cursor_Up_1".."Cursor_Up_8", "Cursor_Down_1".."Cursor_Down_8": the steering cursors, an
//   arrow per direction (1 up-left, 2 up, 3 up-right, 4 left, 5 right, 6 down-left, 7 down,
//   8 down-right), released and pressed.
// UI thread only (QPixmap).
namespace grid {

inline constexpr int kIndicatorWidth = 22;
inline constexpr int kIndicatorHeight = 15;
inline constexpr int kCursorSize = 32;
// Screen cursors 1..16: 2k-1 is "Cursor_Up_k", 2k is "Cursor_Down_k".
inline constexpr int kScreenCursorCount = 16;

// The picture of that name; a null pixmap for any other name.
QPixmap picture(const QString& name);
// "Idle_<channel>" or "Work_<channel>", channel 1..49.
QPixmap indicatorPicture(int channel, bool working);
// Screen cursor n (1..16) as registered by the grid; the default arrow for 0 or out of range.
QCursor screenCursor(int n);

}  // namespace grid
