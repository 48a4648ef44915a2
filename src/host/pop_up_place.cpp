#include "host/pop_up_place.h"

#include <algorithm>

namespace pop_up_place {
namespace {

// Keeps a window of size s inside screen, its top-left corner winning when it is larger.
QPoint clampInto(QPoint p, QSize s, const QRect& screen) {
  const int x = std::max(screen.left(), std::min(p.x(), screen.right() + 1 - s.width()));
  const int y = std::max(screen.top(), std::min(p.y(), screen.bottom() + 1 - s.height()));
  return {x, y};
}

}  // namespace

QPoint besideMainWindow(const QRect& mainFrame, const QRect& screen, QSize popUp,
                        const QRect& sideBar) {
  const int w = popUp.width();
  const int h = popUp.height();
  if (mainFrame.right() + 1 + w <= screen.right() + 1) {
    return clampInto({mainFrame.right() + 1, mainFrame.top()}, popUp, screen);
  }
  if (mainFrame.left() - w >= screen.left()) {
    return clampInto({mainFrame.left() - w, mainFrame.top()}, popUp, screen);
  }
  if (mainFrame.bottom() + 1 + h <= screen.bottom() + 1) {
    return clampInto({mainFrame.left(), mainFrame.bottom() + 1}, popUp, screen);
  }
  if (mainFrame.top() - h >= screen.top()) {
    return clampInto({mainFrame.left(), mainFrame.top() - h}, popUp, screen);
  }
  // Right edges together, or further right where the screen goes on past the side bar: what
  // covers the grid is then as narrow as it can be.
  return clampInto({std::max(sideBar.right(), screen.right()) + 1 - w, sideBar.top()}, popUp,
                   screen);
}

}  // namespace pop_up_place
