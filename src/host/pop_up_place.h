#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a pop-up window (the chat room, the alarm list, the map) goes so that it hides no live
// panel: right of the main window where the screen has room, else left of it, else below, else
// above; when the main window leaves no room on any side, over its side bar at the right edge
// of the screen, so it covers as little of the grid as it can. All rectangles in screen
// coordinates.
namespace pop_up_place {

QPoint besideMainWindow(const QRect& mainFrame, const QRect& screen, QSize popUp,
                        const QRect& sideBar);

}  // namespace pop_up_place
