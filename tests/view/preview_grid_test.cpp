// The preview grid on an offscreen form: layouts, selection, maximising, the panel menu,
// steering and the region zoom band, driven through the named widgets as the mouse would.
#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/drives.h"

#include "tests/view/grid_fixture.h"
#include "view/grid_pictures.h"
#include "view/ptz_steering.h"
#include "view/recorder_link.h"
#include "view/thread_close_all.h"
#include "view/thread_open_all.h"

namespace {

using gridtest::Grid;

// Gives the rectangle a panel must have as cell `index` of an n-way split. Right and Bottom are
// exclusive, so {13, 12, 1474, 927} as a single cell is 1461 wide and 915 high. The cells come
// from GetSplitRects itself, so comparisons against this check which cell a panel gets, not the
// split arithmetic.
QRect cellOf(const settings::TRect& area, int n, int index) {
  std::vector<settings::TRect> rects(static_cast<std::size_t>(n));
  settings::TArithmetic::GetSplitRects(area, n, rects);
  const auto& r = rects[static_cast<std::size_t>(index)];
  return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

// Delivers one mouse event synchronously, so its effects can be checked on the next line. `button`
// is the one that changed and `buttons` are those still held: a release therefore passes
// Qt::NoButton for the latter, and a drag move passes it for the former. `pos` is in the widget's
// coordinates and may lie outside it.
void send(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
          QPoint pos) {
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Finds the first action below `root` whose text matches exactly, searching nested objects too, or
// returns null. The split items occur in more than one menu, so pass the particular submenu as the
// root when it matters which one is meant.
QAction* action(QObject* root, const QString& text) {
  for (QAction* a : root->findChildren<QAction*>()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

// Both ends are included: range(3, 6) is 3, 4, 5, 6. A `to` below `from` gives an empty vector.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Looks the panel up by its object name, counted from 0. The result is null if no such widget
// exists.
TCZPanel* panelWidget(Grid& g, int i) {
  return g.form.findChild<TCZPanel*>(QStringLiteral("Panel_%1").arg(i));
}

// A split shows consecutive panels from the selected one, moved back when too few are left: with
// 16 channels and panel 14 selected, four cells would need 14 to 17, so the page starts at 12.
// When the split holds every channel, it starts at 0.
TEST(PreviewGrid, SplitModesStartAtTheSelectedPanel) {
  struct Case {
    int channels;
    int selected;
    QString item;
    std::vector<int> shown;
    int firstShown;
    int cells;
  };
  const Case cases[] = {
      {16, 12, QStringLiteral("16 画面"), range(0, 15), 0, 16},
      {16, 3, QStringLiteral("4 画面"), range(3, 6), 3, 4},
      {16, 14, QStringLiteral("4 画面"), range(12, 15), 12, 4},
      {8, 0, QStringLiteral("9 画面"), range(0, 8), 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.toStdString() + " selected " + std::to_string(c.selected));
    Grid g(c.channels);
    g.form.show();
    // The selection has to be made before the split item is triggered, because the page is chosen
    // from SelectedPanel.
    QTest::mouseClick(panelWidget(g, c.selected), Qt::LeftButton);
    ASSERT_EQ(g.preview->SelectedPanel, c.selected);
    QAction* item = action(g.preview->SplitMenu, c.item);
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(g.shownPanels(), c.shown);
    // The item's text up to the first space is its cell count, so "16 画面" gives 16.
    EXPECT_EQ(g.preview->SplitMode, c.item.section(' ', 0, 0).toInt());
    // Cells are numbered from the first panel shown: with firstShown 3, panel 5 must sit in cell
    // 2.
    for (int j : c.shown) {
      EXPECT_EQ(panelWidget(g, j)->geometry(),
                cellOf(TPreview::kNormalArea, c.cells, j - c.firstShown))
          << "panel " << j;
      EXPECT_EQ(g.panel(j).State.load(), TPreview::kStateGrid);
    }
  }
}

TEST(PreviewGrid, SpareCellAfterTheLastChannelShowsTheBackground) {
  Grid g(8);
  g.form.show();
  action(g.preview->SplitMenu, QStringLiteral("9 画面"))->trigger();
  ASSERT_EQ(g.shownPanels(), range(0, 8));
  // Eight channels use panels 0 to 7, so panel 8 is the spare ninth cell. Its backdrop is placed
  // in the panel's own coordinates and must cover it completely.
  EXPECT_FALSE(g.panel(8).Backdrop->isHidden());
  EXPECT_EQ(g.panel(8).Backdrop->geometry(), QRect(QPoint(0, 0), panelWidget(g, 8)->size()));
  // Too many pictures for the channels: the mode is not applied.
  action(g.preview->SplitMenu, QStringLiteral("16 画面"))->trigger();
  EXPECT_EQ(g.preview->SplitMode, 9);
  EXPECT_EQ(g.shownPanels(), range(0, 8));
}

TEST(PreviewGrid, DoubleClickMaximisesAndRestoresWithTheSelectionFrame) {
  Grid g(9);
  g.form.show();
  TCZPanel* p = panelWidget(g, 4);
  const QRect cell = p->geometry();
  QTest::mouseClick(p, Qt::LeftButton);
  // The frame is a set of edge widgets that move from panel to panel by changing parent. It counts
  // as on only if every edge belongs to this panel and none is hidden.
  const auto frameOn = [&](QWidget* panel) {
    for (QWidget* edge : g.preview->SelectFrame) {
      if (edge->parentWidget() != panel || edge->isHidden()) return false;
    }
    return true;
  };
  ASSERT_TRUE(frameOn(p));
  // Edge 2 is the right-hand one: one pixel wide, in the panel's last column, over its full
  // height.
  EXPECT_EQ(g.preview->SelectFrame[2]->geometry(), QRect(cell.width() - 1, 0, 1, cell.height()));
  // The message carries the panel index in w; the last one received is the selection just made.
  ASSERT_EQ(g.sink.of(msg::kPanelSelected).back().w, 4);

  QTest::mouseDClick(p, Qt::LeftButton);
  EXPECT_EQ(g.panel(4).State.load(), TPreview::kStateMaximized);
  EXPECT_EQ(g.preview->MaximizedPanel(), 4);
  EXPECT_EQ(p->geometry(), QRect(13, 12, 757, 559));
  // The frame belongs to the grid view: it goes away while the panel is maximised and must come
  // back on the same panel afterwards.
  EXPECT_FALSE(frameOn(p));

  QTest::mouseDClick(p, Qt::LeftButton);
  EXPECT_EQ(g.panel(4).State.load(), TPreview::kStateGrid);
  EXPECT_EQ(g.preview->MaximizedPanel(), -1);
  EXPECT_EQ(p->geometry(), cell);
  EXPECT_TRUE(frameOn(p));
}

// Pins the results of ClosePreview: 1 when a preview was closed, 0 when there was none to close,
// and -1 when the request is refused. While a panel is maximised, opening or closing another one
// is refused and leaves its flags alone.
TEST(PreviewGrid, ClosingAndOpeningBehindAMaximisedPanel) {
  Grid g(4);
  g.form.show();
  // Setting the flag directly marks the previews as open without needing any stream behind them.
  for (int i = 0; i < 4; ++i) g.panel(i).PreviewRequested = true;
  g.preview->PanelDblClick(1);
  ASSERT_EQ(g.preview->MaximizedPanel(), 1);
  EXPECT_EQ(g.preview->ClosePreview(2), -1) << "a grid panel behind the maximised one";
  EXPECT_TRUE(g.panel(2).PreviewRequested.load());
  // With the flag cleared, panel 3 has no open preview, so the -1 from RequestOpen can't be put
  // down to one being open already.
  g.panel(3).PreviewRequested = false;
  EXPECT_EQ(g.preview->RequestOpen(3), -1);
  EXPECT_EQ(g.preview->ClosePreview(1), 1) << "the maximised panel itself";
  EXPECT_FALSE(g.panel(1).PreviewRequested.load());
  EXPECT_EQ(g.preview->ClosePreview(1), 0) << "nothing open any more";
  // Four channels use panels 0 to 3, so 4 is the first index past the end.
  EXPECT_EQ(g.preview->ClosePreview(4), -1) << "C itself is not a panel in use";
  // The closer's close of every panel leaves none open.
  TThreadCloseAll closer(&g.sink);
  closer.SetPanels(g.preview.get());
  ASSERT_TRUE(closer.Request(-1, true, false, false, false, -1));
  // The closing happens in the background, so the flags are only looked at once the closer is no
  // longer busy.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !closer.Busy(); }));
  EXPECT_FALSE(g.panel(0).PreviewRequested.load());
  // ClosePreview refused this same panel earlier while panel 1 was maximised; the closer clears it
  // regardless.
  EXPECT_FALSE(g.panel(2).PreviewRequested.load());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !g.panel(2).Backdrop->isHidden(); }))
      << "the closed panel shows its backdrop again, from the UI thread";
}

// A stream message only prompts the grid to look again at the panel's record. The test sets the
// flags itself, then sends the message, and checks that the panel's look follows the flags, even
// when a message arrives late.
TEST(PreviewGrid, ClosedLookIsPutBackAndStaleStreamMessagesDoNothing) {
  Grid g(2);
  g.form.show();
  TPanelRecord& r = g.panel(0);
  r.AlarmLabel->setText(QStringLiteral("侦"));
  r.AlarmLabel->show();
  r.PreviewRequested = true;
  r.Playing = true;
  // The message names the panel in its first parameter. Playing has to be set beforehand, since
  // the message itself says nothing more about the stream.
  platform::sendMessage(g.preview.get(), msg::kPanelPlaying, 0, 0);
  EXPECT_TRUE(r.Backdrop->isHidden());
  // Equal cache keys mean both pixmaps share the same data, so this proves that the record's own
  // picture is shown, without comparing pixels.
  EXPECT_EQ(r.Indicator->picture().cacheKey(), r.WorkPicture.cacheKey());
  r.Playing = false;  // the stream layer closes first ...
  EXPECT_EQ(g.preview->ClosePreview(0), 1);
  EXPECT_FALSE(r.Backdrop->isHidden());
  EXPECT_EQ(r.Indicator->picture().cacheKey(), r.IdlePicture.cacheKey());
  // Closing must also clear the alarm mark, text included, so that a later preview doesn't start
  // with an old alarm.
  EXPECT_TRUE(r.AlarmLabel->isHidden());
  EXPECT_TRUE(r.AlarmLabel->text().isEmpty());
  // ... and a playing message that arrives after the close changes nothing.
  platform::sendMessage(g.preview.get(), msg::kPanelPlaying, 0, 0);
  // Playing is already false here, so hiding the backdrop on the message alone would leave a
  // closed panel uncovered.
  EXPECT_FALSE(r.Backdrop->isHidden());
  platform::sendMessage(g.preview.get(), msg::kPanelRecordMarkShown, 1, 0);
  EXPECT_EQ(g.panel(1).RecordLabel->text(), QStringLiteral("录"));
  EXPECT_FALSE(g.panel(1).RecordLabel->isHidden());
  platform::sendMessage(g.preview.get(), msg::kPanelRecordMarkHidden, 1, 0);
  EXPECT_TRUE(g.panel(1).RecordLabel->isHidden());
  // No backdrop for a channel whose setting says so.
  g.previewSet.Records[1].setShowBackdrop(false);
  // The changed setting is checked after a new layout, and record 1 belongs to panel 1.
  g.layOut();
  EXPECT_TRUE(g.panel(1).Backdrop->isHidden());
}

// Follows the view through its states: grid to full area and back, then maximised to full area and
// back, and last from a layout with no panels shown. After each change the panel's State, its
// geometry and the full-area backdrop have to agree.
TEST(PreviewGrid, FullAreaToggleFromThePanelMenu) {
  Grid g(4);
  g.form.show();
  TCZPanel* p = panelWidget(g, 2);
  send(p, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
  send(p, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {5, 5});
  ASSERT_TRUE(g.preview->ContextMenu->isVisible());
  // The menu remembers the panel it was opened on, and its commands act on that one.
  EXPECT_EQ(g.preview->MenuPanel, 2);
  // Split items up to the layout's cell count are enabled, the current mode is checked.
  QMenu* split = g.preview->ContextMenu->findChild<QMenu*>(QStringLiteral("ContextSplitMenu"));
  ASSERT_NE(split, nullptr);
  // Look in the context menu's own split submenu, because the separate split menu has items with
  // the same texts. Four channels allow four cells, so 6 is disabled.
  EXPECT_TRUE(action(split, QStringLiteral("4 画面"))->isEnabled());
  EXPECT_TRUE(action(split, QStringLiteral("4 画面"))->isChecked());
  EXPECT_FALSE(action(split, QStringLiteral("6 画面"))->isEnabled());
  action(g.preview->ContextMenu, QStringLiteral("全屏切换"))->trigger();
  g.preview->ContextMenu->hide();
  EXPECT_FALSE(g.preview->FullAreaBackdrop->isHidden());
  // The split and the cell stay the same; only the area being divided changes.
  EXPECT_EQ(p->geometry(), cellOf(TPreview::kFullArea, 4, 2));
  EXPECT_EQ(g.panel(2).State.load(), TPreview::kStateFullGrid);
  EXPECT_EQ(g.info->VideoArea, TPreview::kFullArea);
  // The full area is left by a double-click on its grid, as by Escape.
  g.preview->PanelDblClick(2);
  EXPECT_TRUE(g.preview->FullAreaBackdrop->isHidden());
  EXPECT_EQ(g.panel(2).State.load(), TPreview::kStateGrid);
  EXPECT_EQ(p->geometry(), cellOf(TPreview::kNormalArea, 4, 2));
  // Maximised in the window, the full area shows every panel and a toggle brings the grid back.
  g.preview->PanelDblClick(2);
  EXPECT_EQ(p->geometry(), QRect(13, 12, 757, 559));
  g.preview->ToggleFullArea();
  // Going to the full area ends the maximised view rather than enlarging it, so the next toggle
  // leads to the grid and MaximizedPanel is -1.
  EXPECT_EQ(g.panel(2).State.load(), TPreview::kStateFullGrid);
  g.preview->ToggleFullArea();
  EXPECT_TRUE(g.preview->FullAreaBackdrop->isHidden());
  EXPECT_EQ(p->geometry(), cellOf(TPreview::kNormalArea, 4, 2));
  EXPECT_EQ(g.preview->MaximizedPanel(), -1);
  EXPECT_EQ(g.preview->SplitMode, 4);
  // With no panel shown the area in use decides.
  g.preview->ApplyDefaultLayout(4, {}, 4, -1);
  // With nothing shown there is no panel State to tell which view is active, so the toggle has to
  // go by the area.
  ASSERT_TRUE(g.shownPanels().empty());
  g.preview->ToggleFullArea();
  EXPECT_EQ(g.info->VideoArea, TPreview::kFullArea);
  EXPECT_EQ(g.shownPanels(), range(0, 3));
}

// Builds the chain A, B&C, C with one channel in each of the lower two, plus two groups that are
// each other's parent. Records are assigned first and BindPanels then rebuilds the menus from
// them.
TEST(PreviewGrid, GroupMenusFollowTheTreeAndSurviveACycle) {
  Grid g(0);
  settings::TGroupRecord a, b, c;
  a.setName("A");
  a.setId(1);
  b.setName("B&C");
  b.setId(2);
  b.setParentId(1);
  c.setName("C");
  c.setId(3);
  c.setParentId(2);
  settings::TGroupRecord loopA, loopB;  // each the other's parent: never shown, never loops
  loopA.setName("X");
  loopA.setId(7);
  loopA.setParentId(8);
  loopB.setName("Y");
  loopB.setId(8);
  loopB.setParentId(7);
  std::vector<settings::TChannelRecord> channels(2);
  channels[0].setName("门口");
  channels[0].setGroupId(2);
  channels[1].setName("后院");
  channels[1].setGroupId(3);
  const auto cb = settings::packChannels(channels);
  const auto gb = settings::packGroups({a, b, c, loopA, loopB});
  g.directory.AssignRecords(cb, gb);
  g.preview->BindPanels();
  QMenu* groups = g.preview->ContextMenu->findChild<QMenu*>(QStringLiteral("SwitchGroupMenu"));
  ASSERT_NE(groups, nullptr);
  // This menu is a flat list with five rows for five groups, the looping pair included. Only the
  // nested tree leaves those two out.
  ASSERT_EQ(groups->actions().size(), 5);
  // A single & in an action's text marks a keyboard shortcut, so the name's own & has to be
  // doubled to appear at all.
  EXPECT_EQ(groups->actions()[1]->text(), QStringLiteral("B&&C"));
  // Top level: A only; A holds B, which holds its channel and then C.
  QMenu* top = nullptr;
  for (QAction* item : g.preview->ContextMenu->actions()) {
    if (item->menu() != nullptr && item->text() == QStringLiteral("A")) top = item->menu();
  }
  ASSERT_NE(top, nullptr);
  // A has no channels of its own, so the only row is its child group.
  ASSERT_EQ(top->actions().size(), 1);
  QMenu* bMenu = top->actions()[0]->menu();
  ASSERT_NE(bMenu, nullptr);
  ASSERT_EQ(bMenu->actions().size(), 2);
  EXPECT_EQ(bMenu->actions()[0]->text(), QStringLiteral("门口"));
  ASSERT_NE(bMenu->actions()[1]->menu(), nullptr);
  EXPECT_EQ(bMenu->actions()[1]->menu()->actions()[0]->text(), QStringLiteral("后院"));
  QStringList tops;
  for (QAction* item : g.preview->ContextMenu->actions()) {
    if (item->menu() != nullptr) tops << item->text();
  }
  // X and Y are missing because neither has a way up to a top-level group. Walking the tree down
  // from the top never reaches them, which is also what keeps the loop from being followed.
  EXPECT_EQ(tops, (QStringList{QStringLiteral("画面分割"), QStringLiteral("切换到组"),
                               QStringLiteral("A")}));
}

TEST(PreviewGrid, ALongChannelListIsSplitIntoSubMenus) {
  // A menu row costs a scan of the rows before it; long lists go into blocks of 256 rows so
  // a rebuild stays linear. Every channel is still there, in order.
  Grid g(0);
  settings::TGroupRecord group;
  group.setName("Big");
  group.setId(1);
  std::vector<settings::TChannelRecord> channels(600);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    channels[i].setName("c" + std::to_string(i + 1));
    channels[i].setGroupId(1);
  }
  g.directory.AssignRecords(settings::packChannels(channels), settings::packGroups({group}));
  g.preview->BindPanels();
  QMenu* big = nullptr;
  for (QAction* item : g.preview->ContextMenu->actions()) {
    if (item->menu() != nullptr && item->text() == QStringLiteral("Big")) big = item->menu();
  }
  ASSERT_NE(big, nullptr);
  const QList<QAction*> rows = big->actions();
  // Rows 0 to 255 are channels c1 to c256. The other 344 channels need two more blocks, 257 to 512
  // with 256 rows and 513 to 600 with 88, each a submenu row.
  ASSERT_EQ(rows.size(), 256 + 2);
  EXPECT_EQ(rows[255]->text(), QStringLiteral("c256"));
  ASSERT_NE(rows[256]->menu(), nullptr);
  EXPECT_EQ(rows[256]->text(), QStringLiteral("257–512"));
  EXPECT_EQ(rows[257]->text(), QStringLiteral("513–600"));
  // Joining the direct rows and then each block's rows has to give back the whole list, which
  // would show up a channel lost, doubled or moved at a block boundary.
  QStringList all;
  for (QAction* a : rows.mid(0, 256)) all << a->text();
  for (QAction* block : rows.mid(256)) {
    for (QAction* a : block->menu()->actions()) all << a->text();
  }
  ASSERT_EQ(all.size(), 600);
  for (int i = 0; i < 600; ++i) EXPECT_EQ(all[i], QStringLiteral("c%1").arg(i + 1));
}

// Logs a press as the tag and a release as its negative, so one list shows order and pairing: {10,
// -10} is a single press of 10 and its release. This works only because the tags are not zero.
class FakeSteering : public TPtzSteering {
 public:
  bool SteeringMode() const override { return on; }
  void ButtonDown(int tag) override { events.push_back(tag); }
  void ButtonUp(int tag) override { events.push_back(-tag); }
  bool on = true;
  std::vector<int> events;
};

// In steering mode a panel is divided into three by three zones. Hovering sets ScreenCursor for
// the zone, pressing sends the zone's tag for that button, and the centre does nothing.
TEST(PreviewGrid, SteeringZonesDriveThePadButtons) {
  Grid g(1);
  g.form.show();
  FakeSteering steering;
  g.preview->SetSteering(&steering);
  TCZPanel* p = panelWidget(g, 0);
  // Sizes that are no multiple of 3: the remainder pixels belong to the last column and row.
  p->resize(100, 80);
  // At 100 x 80 a third is 33 wide with 1 left over and 26 high with 2 left over. Column 99 and
  // rows 78 and 79 are the remainder, and points at w - 1 and h - 1 fall there.
  const int w = p->width();
  const int h = p->height();

  // A right-drag in the top zone presses and releases zoom left once.
  send(p, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {w / 2, 2});
  EXPECT_EQ(g.preview->ScreenCursor, 3);
  EXPECT_EQ(p->cursor().pixmap().cacheKey(), grid::screenCursor(3).pixmap().cacheKey());
  send(p, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {w / 2, 2});
  // The pressed cursor is the hover number plus one, here 3 + 1.
  EXPECT_EQ(g.preview->ScreenCursor, 4);
  send(p, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {w / 2, h - 2});
  EXPECT_EQ(g.preview->ScreenCursor, 4) << "a drag does not change the cursor";
  send(p, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {w / 2, h - 2});
  // The drag ended in the bottom zone, yet the release carries the tag of the press. Releasing by
  // pointer position instead would leave button 10 held down.
  EXPECT_EQ(steering.events, (std::vector<int>{10, -10}));
  // The cursor likewise returns to the hover picture of the zone where the press began.
  EXPECT_EQ(g.preview->ScreenCursor, 3);
  EXPECT_FALSE(g.preview->ContextMenu->isVisible()) << "no menu in steering mode";

  // Every zone, with the remainder pixels at the right and bottom edges in the last zones.
  struct Zone {
    QPoint at;
    int cursor;
    int left;
  };
  // Hover numbers run through the zones row by row, leaving out the centre, as odd numbers: the
  // k-th zone from 0 has 2k + 1, so the bottom right one, k = 7, has 15. The even numbers are left
  // for the pressed pictures.
  const Zone zones[] = {{{0, 0}, 1, 19},          {{w / 2, 0}, 3, 12},     {{w - 1, 0}, 5, 13},
                        {{0, h / 2}, 7, 18},      {{w - 1, h / 2}, 9, 14}, {{0, h - 1}, 11, 17},
                        {{w / 2, h - 1}, 13, 16}, {{w - 1, h - 1}, 15, 15}};
  for (const Zone& z : zones) {
    // Clearing the log makes the comparison below demand exactly one press and one release for
    // this zone.
    steering.events.clear();
    send(p, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, z.at);
    EXPECT_EQ(g.preview->ScreenCursor, z.cursor) << z.at.x() << "," << z.at.y();
    send(p, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, z.at);
    send(p, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, z.at);
    EXPECT_EQ(steering.events, (std::vector<int>{z.left, -z.left}));
  }
  // The centre drives nothing, and a double click there maximises; on a zone it does not.
  steering.events.clear();
  send(p, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {w / 2, h / 2});
  EXPECT_EQ(g.preview->ScreenCursor, 0);
  send(p, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {w / 2, h / 2});
  send(p, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {w / 2, h / 2});
  EXPECT_TRUE(steering.events.empty());
  send(p, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {0, 0});
  // The call passes no position, so the zone can only come from the move just before it.
  g.preview->PanelDblClick(0);
  EXPECT_EQ(g.preview->MaximizedPanel(), -1);
  // Leaving the panel puts the default cursor back.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(p, &leave);
  EXPECT_EQ(g.preview->ScreenCursor, 0);
}

// Notes the ports zoomed and the regions shown, each region flattened to {port, left, top, right,
// bottom} so that one comparison covers it all.
class FakeZoom : public TRegionZoom {
 public:
  void Start(int port) override { started.push_back(port); }
  bool IsVisible() const override { return visible; }
  void ShowRegion(int port, const T15_RECT& r) override {
    shown.push_back({port, r.left, r.top, r.right, r.bottom});
  }
  bool visible = true;
  std::vector<int> started;
  std::vector<std::array<int, 5>> shown;
};

// A band dragged over the panel is kept in panel pixels with its corners in order, and on release
// it is scaled to a 352 x 288 picture and handed to the zoom.
TEST(PreviewGrid, RubberBandChoosesARegionInPictureSpace) {
  Grid g(2);
  g.form.show();
  FakeZoom zoom;
  g.preview->SetRegionZoom(&zoom);
  TCZPanel* p = panelWidget(g, 1);
  // 64 x 48: 352 / 64 = 5.5 per pixel, so odd pixels land on halves.
  p->setGeometry(p->x(), p->y(), 64, 48);
  // Zooming needs a panel with video, so the flag must be set before the menu item is triggered.
  g.panel(1).Playing = true;
  g.preview->MenuPanel = 1;
  action(g.preview->ContextMenu, QStringLiteral("局部放大"))->trigger();
  EXPECT_EQ(zoom.started, std::vector<int>{1});

  send(p, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {3, 1});
  send(p, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {1, 30});
  // The drag went left from x = 3 to x = 1, so the corners are swapped to keep Left below Right.
  EXPECT_EQ(g.preview->ZoomBand, (settings::TRect{1, 1, 3, 30}));
  send(p, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {200, 200});  // past the edge
  // The starting corner (3, 1) stays fixed while the pointer's (200, 200) is cut to the panel's
  // size, 64 x 48.
  EXPECT_EQ(g.preview->ZoomBand, (settings::TRect{3, 1, 64, 48}));
  send(p, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {200, 200});
  // 3 x 5.5 = 16.5 -> 16 (halves to even); the band was clamped to the panel's edges.
  ASSERT_EQ(zoom.shown.size(), 1u);
  // Vertically the scale is 288 / 48 = 6, so top 1 becomes 6 and bottom 48 becomes 288. On the
  // right, 64 x 5.5 = 352. The first number is the panel.
  EXPECT_EQ(zoom.shown[0], (std::array<int, 5>{1, 16, 6, 352, 288}));

  send(p, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {1, 1});
  send(p, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {5, 2});
  send(p, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {5, 2});
  ASSERT_EQ(zoom.shown.size(), 2u);
  // 1 x 5.5 = 5.5 -> 6 and 5 x 5.5 = 27.5 -> 28: halves go to the even neighbour.
  EXPECT_EQ(zoom.shown[1], (std::array<int, 5>{1, 6, 6, 28, 12}));

  // A click without a drag keeps the region shown; a panel without video draws no band.
  send(p, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {9, 9});
  send(p, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {9, 9});
  g.panel(1).Playing = false;
  send(p, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {1, 1});
  send(p, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {20, 20});
  send(p, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {20, 20});
  // Still two regions: neither the plain click nor the drag on the panel without video added one.
  EXPECT_EQ(zoom.shown.size(), 2u);
  // StartRegionZoom takes no panel and works on MenuPanel. Calling it directly shows that it
  // refuses by itself, not only through a disabled menu item.
  g.preview->MenuPanel = 1;
  g.preview->StartRegionZoom();
  EXPECT_EQ(zoom.started.size(), 1u) << "no zoom of a panel without video";
}

TEST(PreviewGrid, MenuItemsOfSubsystemsNotWiredAreDisabled) {
  Grid g(2);
  g.form.show();
  TCZPanel* p = panelWidget(g, 1);
  // Item states are brought up to date when the menu opens, so every change of wiring or of the
  // panel is followed by a new popup before the items are checked.
  const auto popUp = [&] {
    send(p, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
    send(p, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {5, 5});
    g.preview->ContextMenu->hide();
  };
  popUp();
  EXPECT_FALSE(action(g.preview->ContextMenu, QStringLiteral("局部放大"))->isEnabled());
  EXPECT_FALSE(action(g.preview->ContextMenu, QStringLiteral("报警静音"))->isEnabled());
  EXPECT_TRUE(action(g.preview->ContextMenu, QStringLiteral("全屏切换"))->isEnabled());
  FakeZoom zoom;
  g.preview->SetRegionZoom(&zoom);
  bool muted = false;
  // Assigning the callback is what makes the mute item usable.
  g.preview->onAlarmMute = [&](bool on) { muted = on; };
  popUp();
  EXPECT_FALSE(action(g.preview->ContextMenu, QStringLiteral("局部放大"))->isEnabled())
      << "nothing to zoom on a closed panel";
  g.panel(1).Playing = true;
  popUp();
  // The zoom item needs both a zoom object and a playing panel; each was missing in one of the
  // earlier checks.
  EXPECT_TRUE(action(g.preview->ContextMenu, QStringLiteral("局部放大"))->isEnabled());
  g.panel(1).Playing = false;
  QAction* mute = action(g.preview->ContextMenu, QStringLiteral("报警静音"));
  ASSERT_TRUE(mute->isEnabled());
  // The item is checkable and was unchecked, so triggering it passes true to the callback.
  mute->trigger();
  EXPECT_TRUE(muted);
}

TEST(PreviewGrid, EachStreamStateShowsItsLineOverThePanel) {
  Grid g(2);
  g.form.show();
  TPanelRecord& r = g.panel(1);
  // The state goes into the record first, because the message carries just the panel index.
  // sendEvent handles it before returning, which is why the message can live on the stack.
  const auto post = [&](TLinkState state) {
    r.Link = static_cast<int>(state);
    platform::WindowMessage m(msg::kPanelLink, 1, 0);
    QCoreApplication::sendEvent(g.preview.get(), &m);
  };
  struct Case {
    TLinkState state;
    bool shown;
    const char* line;
  };
  // DecoderFailed and NoPicture share one text. Playing and Idle show no line, so for them only
  // the visibility is compared.
  for (const Case& k :
       {Case{TLinkState::Connecting, true, "正在连接…"}, Case{TLinkState::NoAnswer, true, "无应答"},
        Case{TLinkState::Denied, true, "无权访问"}, Case{TLinkState::Refused, true, "验证失败"},
        Case{TLinkState::DecoderFailed, true, "解码失败"},
        Case{TLinkState::UnsupportedCodec, true, "不支持的编码"},
        Case{TLinkState::NoPicture, true, "解码失败"}, Case{TLinkState::Playing, false, ""},
        Case{TLinkState::Idle, false, ""}}) {
    SCOPED_TRACE(k.line);
    post(k.state);
    // isVisible also depends on the parents being shown, hence the form is shown at the start.
    EXPECT_EQ(r.Status->isVisible(), k.shown);
    if (k.shown) {
      EXPECT_EQ(r.Status->Line(), QString::fromUtf8(k.line));
    }
  }

  // Reconnecting: the last picture, darkened, with the time since the loss.
  QImage last(r.Panel->size(), QImage::Format_RGB32);
  last.fill(QColor(200, 200, 200));
  r.setLastPicture(last);
  // LostAtMs is a reading of the steady clock in milliseconds, so the test takes its own times
  // from the same clock.
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  // 7400 ms are shown as whole seconds, 0:07. The extra 400 ms keep the value off the boundary,
  // leaving about 600 ms before it would read 0:08.
  r.LostAtMs = nowMs - 7'400;
  post(TLinkState::Reconnecting);
  ASSERT_TRUE(r.Status->isVisible());
  EXPECT_EQ(r.Status->geometry(), r.Panel->rect());
  EXPECT_EQ(r.Status->Line(), QStringLiteral("正在重新连接… 0:07"));
  const QImage shown = r.Status->grab().toImage();
  const QColor corner = shown.pixelColor(2, 2);
  // The picture was filled with 200, so a value between 10 and 120 is clearly dimmed but not
  // black.
  EXPECT_LT(corner.value(), 120) << "the frozen picture is darkened";
  EXPECT_GT(corner.value(), 10) << "and still recognisable";
  r.LostAtMs = nowMs - 75'000;
  post(TLinkState::Reconnecting);
  // 75000 ms is one minute and 15 seconds.
  EXPECT_EQ(r.Status->Line(), QStringLiteral("正在重新连接… 1:15"));
  post(TLinkState::Playing);
  EXPECT_FALSE(r.Status->isVisible());
}

// Indicators stand four to a row, rows 16 pixels apart: index 7 is row 1, column 3 and index 9 is
// row 2, column 1. The columns are not evenly spaced: column 1 is 26 pixels from the first but
// column 3 is 74, not 78.
TEST(PreviewGrid, IndicatorsSitInTheirBlockAndFollowTheCount) {
  Grid g(10);
  g.form.show();
  const auto ind = [&](int i) {
    return g.form.findChild<TGridImage*>(QStringLiteral("Indicator_%1").arg(i));
  };
  EXPECT_EQ(ind(0)->pos(), QPoint(784, 100));
  EXPECT_EQ(ind(7)->pos(), QPoint(858, 116));
  EXPECT_EQ(ind(9)->pos(), QPoint(810, 132));
  EXPECT_EQ(ind(9)->size(), QSize(grid::kIndicatorWidth, grid::kIndicatorHeight));
  EXPECT_FALSE(ind(9)->isHidden());
  // Ten channels use indicators 0 to 9, so 10 is the first unused one.
  EXPECT_TRUE(ind(10)->isHidden());
  g.preview->HideIndicators();
  EXPECT_TRUE(ind(0)->isHidden());
  g.preview->ShowIndicators();
  EXPECT_FALSE(ind(9)->isHidden());
  // Showing the indicators again must bring back only those in use, not the whole block.
  EXPECT_TRUE(ind(10)->isHidden());
}

// The files are saved with different sizes, so the picture's size alone tells which one was
// loaded. That also avoids comparing pixels that JPEG compression may alter.
TEST(PreviewGrid, BackgroundPictureFromTheDataFolder) {
  Grid g(2);
  EXPECT_TRUE(g.panel(0).Backdrop->picture().isNull()) << "no file: idle panels stay black";
  const auto folder = platform::mapDosPath("C:\\Kestrova\\");
  ASSERT_TRUE(folder.has_value());
  std::filesystem::create_directories(*folder);
  QImage jpg(40, 30, QImage::Format_RGB32);
  jpg.fill(Qt::red);
  ASSERT_TRUE(jpg.save(QString::fromStdString((*folder / "BG.JPG").string()), "JPG"));
  // The grid is built again because the file did not exist when it was first built.
  g.build();
  EXPECT_EQ(g.panel(1).Backdrop->picture().size(), QSize(40, 30));
  // BG.BMP comes first when both are there.
  QImage bmp(20, 10, QImage::Format_RGB32);
  bmp.fill(Qt::blue);
  ASSERT_TRUE(bmp.save(QString::fromStdString((*folder / "BG.BMP").string()), "BMP"));
  g.build();
  EXPECT_EQ(g.panel(1).Backdrop->picture().size(), QSize(20, 10));
  EXPECT_EQ(g.preview->BackgroundImage->geometry(), QRect(13, 12, 757, 559));
  EXPECT_TRUE(g.preview->BackgroundImage->isHidden());
}

// Pictures are fetched by name and number. An unknown name gives a null picture rather than a
// substitute, and cursor 0 stands for the ordinary arrow.
TEST(GridPictures, NamesAndCursors) {
  for (int n = 1; n <= 49; ++n) {
    const QPixmap idle = grid::picture(QStringLiteral("Idle_%1").arg(n));
    const QPixmap work = grid::picture(QStringLiteral("Work_%1").arg(n));
    ASSERT_FALSE(idle.isNull()) << n;
    EXPECT_EQ(idle.size(), QSize(grid::kIndicatorWidth, grid::kIndicatorHeight));
    // The two states of an indicator must look different for every number, or a working channel
    // could not be told from an idle one.
    EXPECT_NE(idle.toImage(), work.toImage()) << n;
  }
  // Numbers just outside the range, a missing number and a name in the wrong case are all
  // rejected.
  for (const char* bad : {"Idle_0", "Idle_50", "Work_", "Cursor_Up_9", "Cursor_Down_0", "idle_1"}) {
    EXPECT_TRUE(grid::picture(QString::fromLatin1(bad)).isNull()) << bad;
  }
  for (int n = 1; n <= 16; ++n) {
    EXPECT_EQ(grid::screenCursor(n).shape(), Qt::BitmapCursor) << n;
    // Comparing each cursor with those before it covers every pair once, 16 x 15 / 2 = 120 in all.
    for (int m = 1; m < n; ++m) {
      EXPECT_NE(grid::screenCursor(n).pixmap().toImage(), grid::screenCursor(m).pixmap().toImage());
    }
  }
  EXPECT_EQ(grid::screenCursor(0).shape(), Qt::ArrowCursor);
}

}  // namespace

namespace {

// Stands in for the recorder: it logs each call as text, so order and arguments are compared
// together. `recording` is the one slot reported as recording, and -1 means none. The calls don't
// change it, so a test sets it by hand.
class MenuRecorder : public TRecorderLink {
 public:
  bool IsRecording(int slot) const override { return slot == recording; }
  void RequestRecord(int slot, int reason, int kind) override {
    calls.push_back("request " + std::to_string(slot) + " " + std::to_string(reason) + " " +
                    std::to_string(kind));
  }
  void StopRecord(int slot, int reason) override {
    calls.push_back("stop " + std::to_string(slot) + " " + std::to_string(reason));
  }
  int recording = -1;
  std::vector<std::string> calls;
};

}  // namespace

TEST(PreviewGrid, TheLocalRecordingItemFollowsAlarmMuteAndSwitchesTheMenusPanel) {
  Grid g(4);
  g.form.show();
  TCZPanel* p = panelWidget(g, 2);
  const auto popUp = [&] {
    send(p, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
    send(p, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {5, 5});
    g.preview->ContextMenu->hide();
  };
  const QList<QAction*> items = g.preview->ContextMenu->actions();
  // The recording item is located relative to the mute item, so rows added elsewhere in the menu
  // don't disturb the check.
  const auto mute = std::find(items.begin(), items.end(), g.preview->AlarmMuteItem);
  ASSERT_NE(mute, items.end());
  ASSERT_NE(mute + 1, items.end());
  EXPECT_EQ((*(mute + 1))->text(), QStringLiteral("本地录像"));
  QAction* item = g.preview->LocalRecordItem;
  ASSERT_EQ(*(mute + 1), item);
  EXPECT_TRUE(item->isCheckable());

  // Without a recorder the item is there but cannot be used.
  popUp();
  EXPECT_FALSE(item->isEnabled());

  MenuRecorder recorder;
  g.preview->SetRecorder(&recorder);
  popUp();
  ASSERT_TRUE(item->isEnabled());
  EXPECT_FALSE(item->isChecked());
  item->trigger();  // checks it
  // The request only got logged, so the test plays the recorder's part and reports panel 2 as
  // recording before the menu opens again.
  recorder.recording = 2;
  popUp();
  EXPECT_TRUE(item->isChecked()) << "checked while the menu's panel records";
  item->trigger();  // unchecks it
  // Both calls name slot 2, the panel the menu was opened on, though no left click ever selected
  // it.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"request 2 43 0", "stop 2 43"}));
  recorder.recording = 3;
  popUp();
  EXPECT_FALSE(item->isChecked()) << "another panel records, not this one";
  // Locals are destroyed in reverse order, so the recorder goes before the grid and has to be
  // detached first.
  g.preview->SetRecorder(nullptr);
}

TEST(PreviewGrid, ThePanelMenuActsOnThePanelItWasOpenedOn) {
  Grid g(16);
  g.form.show();
  std::vector<QString> notices;
  g.preview->onNotice = [&](const QString& text) { notices.push_back(text); };
  const auto rightClick = [&](int i) {
    send(panelWidget(g, i), QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
    send(panelWidget(g, i), QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {5, 5});
    g.preview->ContextMenu->hide();
  };
  // The click selects the panel first, so a split from its menu shows the page holding it.
  rightClick(6);
  EXPECT_EQ(g.preview->SelectedPanel, 6);
  // A selection made by right-click is announced with the same message as one made by left-click.
  EXPECT_EQ(g.sink.of(msg::kPanelSelected).back().w, 6);
  QMenu* split = g.preview->ContextMenu->findChild<QMenu*>(QStringLiteral("ContextSplitMenu"));
  action(split, QStringLiteral("4 画面"))->trigger();
  // The four-way page starts at the newly selected panel 6. Without that selection it would not be
  // tied to the panel whose menu was used.
  EXPECT_EQ(g.shownPanels(), range(6, 9));

  // Seven channels in nine cells: the two spare cells have nothing to record or put a channel
  // on, and say so when asked anyway; whole-grid commands still act there.
  Grid spare(7);
  spare.form.show();
  MenuRecorder recorder;
  spare.preview->SetRecorder(&recorder);
  spare.preview->onNotice = [&](const QString& text) { notices.push_back(text); };
  QMenu* menu = spare.preview->ContextMenu;
  // The last row: the server's group with its channels.
  QAction* channelRow = menu->actions().back();
  ASSERT_EQ(channelRow->text(), QStringLiteral("DVR"));
  // Panel 2 has a channel; panel 8 is the ninth cell and has none.
  for (const auto& [panel, inUse] : {std::pair{2, true}, std::pair{8, false}}) {
    SCOPED_TRACE(panel);
    send(panelWidget(spare, panel), QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton,
         {5, 5});
    send(panelWidget(spare, panel), QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton,
         {5, 5});
    menu->hide();
    EXPECT_EQ(spare.preview->MenuPanel, panel);
    EXPECT_EQ(spare.preview->LocalRecordItem->isEnabled(), inUse);
    // Choosing a channel from this row would put it on the menu's panel, so the row is disabled
    // where that panel can't take one.
    EXPECT_EQ(channelRow->isEnabled(), inUse);
    EXPECT_TRUE(action(menu, QStringLiteral("全屏切换"))->isEnabled());
    EXPECT_TRUE(action(menu, QStringLiteral("画面分割"))->isEnabled());
  }
  // Both grids write to the same list, so it is emptied to count only the two refusals below.
  notices.clear();
  // This acts on the menu's panel, which is 8 after the loop's last pass.
  EXPECT_FALSE(spare.preview->LocalRecordClick(true));
  EXPECT_FALSE(spare.preview->ReassignPanel(8, spare.directory.Channels[0], {}, nullptr));
  EXPECT_TRUE(recorder.calls.empty());
  ASSERT_EQ(notices.size(), 2u);
  // Notices count panels from 1, so panel 8 is called 9.
  EXPECT_TRUE(notices[0].contains(QStringLiteral("画面 9"))) << notices[0].toStdString();
  EXPECT_TRUE(notices[1].contains(QStringLiteral("CH1"))) << notices[1].toStdString();
}

// The caption is what an idle panel with a channel shows. It gives way to video and to a state
// line, and a cell without a channel has none.
TEST(PreviewGrid, AClosedPanelShowsItsChannelAndServer) {
  Grid g(3);
  g.form.show();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TPanelCaption* caption = g.panel(i).Caption;
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(caption->isHidden());
    // Both %1 markers are replaced by the same number, so panel 0 reads "1  CH1".
    EXPECT_EQ(caption->Channel(), QStringLiteral("%1  CH%1").arg(i + 1));
    EXPECT_EQ(caption->Server(), QStringLiteral("DVR"));
    EXPECT_EQ(caption->geometry(), QRect(QPoint(0, 0), panelWidget(g, i)->size()));
  }
  EXPECT_TRUE(g.panel(3).Caption->isHidden()) << "a spare cell has no channel to name";
  // Playing hides it, closing brings it back.
  g.panel(1).Playing = true;
  platform::sendMessage(g.preview.get(), msg::kPanelPlaying, 1, 0);
  EXPECT_TRUE(g.panel(1).Caption->isHidden());
  g.panel(1).Playing = false;
  platform::sendMessage(g.preview.get(), msg::kPanelClosed, 1, 0);
  EXPECT_FALSE(g.panel(1).Caption->isHidden());
  // A state line over the panel takes its place.
  g.panel(0).Link = static_cast<int>(TLinkState::Refused);
  platform::sendMessage(g.preview.get(), msg::kPanelLink, 0, 0);
  EXPECT_TRUE(g.panel(0).Caption->isHidden());
}

// SetAreas replaces the areas that splits are laid out in, and takes the distance the indicators
// move to the right. The test calls it in the grid, with a panel maximised and in the full area,
// and each time expects the current view to be kept and only its geometry to change.
TEST(PreviewGrid, AResizedFormLaysTheSplitOutInItsNewArea) {
  Grid g(16);
  g.form.resize(1600, 1000);
  g.form.show();
  std::vector<bool> fullCalls;
  g.preview->onFullArea = [&](bool full) { fullCalls.push_back(full); };
  // The right and bottom edges move out by 704 and 356, giving {13, 12, 1474, 927}.
  const settings::TRect normal{13, 12, 770 + 704, 571 + 356};
  const settings::TRect full{0, 0, 1600, 1000};
  g.preview->SetAreas(normal, full, 704);
  for (int i : {0, 5, 15}) {
    EXPECT_EQ(panelWidget(g, i)->geometry(), cellOf(normal, 16, i)) << i;
  }
  // Indicator 5 is in the column at x = 810, which shifts by the 704 passed in, to 1514.
  EXPECT_EQ(g.panel(5).Indicator->x(), 810 + 704);
  EXPECT_EQ(g.info->VideoArea, normal);

  // The split shown and a maximised panel survive the next resize.
  QTest::mouseClick(panelWidget(g, 6), Qt::LeftButton);
  action(g.preview->SplitMenu, QStringLiteral("4 画面"))->trigger();
  QTest::mouseDClick(panelWidget(g, 7), Qt::LeftButton);
  ASSERT_EQ(g.preview->MaximizedPanel(), 7);
  const settings::TRect wider{13, 12, 770 + 1024, 571 + 436};
  g.preview->SetAreas(wider, {0, 0, 1920, 1080}, 1024);
  EXPECT_EQ(g.shownPanels(), range(6, 9));
  EXPECT_EQ(g.preview->SplitMode, 4);
  EXPECT_EQ(g.preview->MaximizedPanel(), 7);
  // The maximised panel fills the new area, 1794 - 13 = 1781 wide and 1007 - 12 = 995 high.
  EXPECT_EQ(panelWidget(g, 7)->geometry(), QRect(13, 12, 770 + 1024 - 13, 571 + 436 - 12));
  QTest::mouseDClick(panelWidget(g, 7), Qt::LeftButton);
  // Restoring must use the new area, not the cell remembered from before the resize. Panel 6 is
  // the first of the page, hence cell 0.
  EXPECT_EQ(panelWidget(g, 6)->geometry(), cellOf(wider, 4, 0));

  // The full area is the whole form, and the form is told to take the whole screen.
  g.preview->ToggleFullArea();
  EXPECT_TRUE(g.preview->InFullArea());
  // The full area shows all 16 panels starting from panel 0, although the split in use had four
  // cells.
  EXPECT_EQ(panelWidget(g, 0)->geometry(), cellOf({0, 0, 1920, 1080}, 16, 0));
  EXPECT_GE(g.preview->FullAreaBackdrop->width(), 1920);
  g.preview->SetAreas(wider, {0, 0, 2560, 1440}, 1024);
  // A resize while in the full area lays the panels out again at once, in the new full rectangle.
  EXPECT_EQ(panelWidget(g, 15)->geometry(), cellOf({0, 0, 2560, 1440}, 16, 15));
  g.preview->PanelDblClick(3);
  EXPECT_FALSE(g.preview->InFullArea());
  // The callback reports only entering and leaving: the SetAreas call made in between adds no
  // entry.
  EXPECT_EQ(fullCalls, (std::vector<bool>{true, false}));
}
