// The page tour on a test clock: the pages of the split in turn, the dwell's bounds, stepping by
// hand, an alarm's hold and what is kept across a restart.
#include "view/page_tour.h"

#include <gtest/gtest.h>

#include <QAction>
#include <cstdint>
#include <vector>

#include "tests/view/grid_fixture.h"

namespace {

using gridtest::Grid;

// The grid's own tour on a test clock.
struct Tour {
  explicit Tour(Grid& g) : tour(*g.preview->Tour) {
    tour.SetClock([this] { return nowMs; });
    tour.onPage = [this](int page, int pages) {
      shown.push_back(page);
      count = pages;
    };
  }
  void advance(std::int64_t ms) {
    nowMs += ms;
    tour.Poll();
  }
  std::int64_t nowMs = 1000;
  TPageTour& tour;
  std::vector<int> shown;
  int count = 0;
};

void split(Grid& g, int mode) {
  for (QAction* a : g.preview->SplitMenu->actions()) {
    if (a->data().toInt() == mode) a->trigger();
  }
}

TEST(PageTour, ShowsThePagesInTurnForTheDwellAndStepsByHand) {
  Grid g(16);
  g.form.show();
  split(g, 4);
  ASSERT_EQ(g.preview->PageCount(), 4);
  ASSERT_EQ(g.preview->CurrentPage(), 0);
  Tour t(g);
  t.tour.Start();
  t.advance(9'999);
  EXPECT_TRUE(t.shown.empty()) << "not before the dwell is over";
  t.advance(1);
  EXPECT_EQ(t.shown, (std::vector<int>{1}));
  EXPECT_EQ(g.shownPanels(), (std::vector<int>{4, 5, 6, 7}));
  for (int k = 0; k < 3; ++k) t.advance(10'000);
  EXPECT_EQ(t.shown, (std::vector<int>{1, 2, 3, 0})) << "the last page leads to the first";
  EXPECT_EQ(t.count, 4);

  // By hand, running or not; the page shown by hand gets a whole dwell.
  t.advance(6'000);
  t.tour.Previous();
  EXPECT_EQ(g.preview->CurrentPage(), 3);
  t.advance(9'000);
  EXPECT_EQ(g.preview->CurrentPage(), 3);
  t.tour.Next();
  EXPECT_EQ(g.shownPanels(), (std::vector<int>{0, 1, 2, 3}));
  t.tour.Stop();
  t.advance(60'000);
  EXPECT_EQ(g.preview->CurrentPage(), 0) << "a stopped tour stays";
  t.tour.Next();
  EXPECT_EQ(g.preview->CurrentPage(), 1);

  // The dwell's bounds.
  for (const auto& [asked, kept] : {std::pair{0, 5}, std::pair{4, 5}, std::pair{5, 5},
                                    std::pair{600, 600}, std::pair{601, 600}}) {
    t.tour.SetDwellSeconds(asked);
    EXPECT_EQ(t.tour.DwellSeconds(), kept) << asked;
  }
}

TEST(PageTour, AnAlarmHoldsItsPageWhileTheAlarmListIsOpen) {
  Grid g(16);
  g.form.show();
  split(g, 4);
  Tour t(g);
  bool listOpen = true;
  t.tour.holdWhile = [&] { return listOpen; };
  t.tour.Start();
  g.preview->ShowAlarmMark(13);
  EXPECT_EQ(g.preview->CurrentPage(), 3) << "the page holding panel 14";
  t.advance(120'000);
  EXPECT_EQ(g.preview->CurrentPage(), 3);
  EXPECT_TRUE(t.tour.Held());
  listOpen = false;
  t.advance(200);
  EXPECT_FALSE(t.tour.Held());
  EXPECT_EQ(g.preview->CurrentPage(), 3) << "the page gets its dwell after the hold";
  t.advance(10'000);
  EXPECT_EQ(g.preview->CurrentPage(), 0);
}

TEST(PageTour, TheDwellAndTheRunningTourSurviveARestart) {
  Grid g(16);
  split(g, 4);
  g.preview->Tour->SetDwellSeconds(42);
  g.preview->Tour->Start();
  // The next start: a new grid over the same store.
  g.build();
  EXPECT_FALSE(g.preview->Tour->Running());
  g.preview->Tour->Load();
  EXPECT_EQ(g.preview->Tour->DwellSeconds(), 42);
  EXPECT_TRUE(g.preview->Tour->Running());
  g.preview->Tour->Stop();
  g.build();
  g.preview->Tour->Load();
  EXPECT_FALSE(g.preview->Tour->Running());
  EXPECT_EQ(g.preview->Tour->DwellSeconds(), 42);
}

TEST(PageTour, ThePanelMenuStartsAndStopsIt) {
  Grid g(16);
  g.form.show();
  split(g, 4);
  ASSERT_NE(g.preview->TourItem, nullptr);
  g.preview->TourItem->trigger();
  EXPECT_TRUE(g.preview->Tour->Running());
  g.preview->TourItem->trigger();
  EXPECT_FALSE(g.preview->Tour->Running());
}

}  // namespace
