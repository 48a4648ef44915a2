// The page tour against the simulated DVR: only the page shown is open, and the panels a page
// change closed come back when their page does, or when the operator shows them with the tour
// stopped.
#include <gtest/gtest.h>

#include <QAction>
#include <QScopeGuard>
#include <cstdint>

#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "sim/dvr_sim.h"
#include "tests/view/grid_fixture.h"
#include "view/page_tour.h"

namespace {

using namespace std::chrono_literals;
using testsupport::waitUntil;

TEST(PageTourSim, APageChangeClosesThePanelsItHidesAndReopensThemWhenTheirPageComesBack) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(8);
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start()) << dvr.error().toStdString();
  gridtest::Grid grid(0);
  gridtest::fillDirectory(grid.directory, 8, "127.0.0.1", sim::toPortSet(dvr.ports()));
  grid.info->Recalculate();
  TNetClient net(grid.directory, *grid.info);
  TUDPMessageClient udp;
  grid.build(&net, &udp);
  // The grid unbinds its panels from the net client's slots, so it goes first.
  const auto unbind = qScopeGuard([&] { grid.preview.reset(); });
  grid.form.show();
  TPreview& p = *grid.preview;
  // The operator opened 0..3 and 5 of eight channels; 6 and 7 stay closed.
  for (int i : {0, 1, 2, 3, 5}) ASSERT_EQ(p.RequestOpen(i), 0) << i;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (int i : {0, 1, 2, 3, 5}) {
          if (p.Record(i).Panel->picturesReceived() == 0) return false;
        }
        return true;
      },
      30s));
  for (QAction* a : p.SplitMenu->actions()) {
    if (a->data().toInt() == 4) a->trigger();
  }
  ASSERT_EQ(p.PageCount(), 2);
  const auto open = [&] {
    std::vector<int> v;
    for (int i = 0; i < 8; ++i) {
      if (p.PreviewRequested(i)) v.push_back(i);
    }
    return v;
  };
  EXPECT_EQ(open(), (std::vector<int>{0, 1, 2, 3, 5})) << "the split alone closes nothing";
  // A clock that stands still: pages change only by hand here.
  p.Tour->SetClock([] { return std::int64_t{0}; });
  p.Tour->Start();
  EXPECT_EQ(open(), (std::vector<int>{0, 1, 2, 3})) << "the tour starts with the page shown only";

  // Opening goes through the client check, so it is awaited.
  const auto becomes = [&](const std::vector<int>& wanted) {
    return waitUntil([&] { return open() == wanted; }, 10s);
  };
  p.Tour->Next();
  EXPECT_TRUE(becomes({5})) << "page 0 closed; of page 1 only 5 was open";
  // Two changes in a row, before any client check answers: what is shown at the end is open.
  p.Tour->Next();
  p.Tour->Next();
  EXPECT_TRUE(becomes({5}));
  p.Tour->Next();
  EXPECT_TRUE(becomes({0, 1, 2, 3})) << "page 0's panels open again";
  const auto before = p.Record(2).Panel->picturesReceived();
  EXPECT_TRUE(waitUntil([&] { return p.Record(2).Panel->picturesReceived() > before; }, 10s))
      << "with pictures";
  p.Tour->Previous();
  EXPECT_TRUE(becomes({5})) << "6 and 7, never opened, stay closed";
  const auto shown5 = p.Record(5).Panel->picturesReceived();
  EXPECT_TRUE(waitUntil([&] { return p.Record(5).Panel->picturesReceived() > shown5; }, 10s));

  // The tour stopped, the operator shows all eight: what a page change closed opens again.
  p.Tour->Stop();
  for (QAction* a : p.SplitMenu->actions()) {
    if (a->data().toInt() == 9) a->trigger();
  }
  ASSERT_EQ(p.PageCount(), 1);
  EXPECT_TRUE(becomes({0, 1, 2, 3, 5})) << "the wall is as the operator left it";
  const auto shown0 = p.Record(0).Panel->picturesReceived();
  EXPECT_TRUE(waitUntil([&] { return p.Record(0).Panel->picturesReceived() > shown0; }, 10s));
}

}  // namespace
