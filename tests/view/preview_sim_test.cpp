// The grid and the batch threads against the simulated DVR over loopback: opening through the
// client check, pictures on the panels' surfaces, closing, and the directory message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include "net/net_client.h"
#include "net/udp_message_client.h"
#include "sim/dvr_sim.h"
#include "sim/message_port.h"
#include "tests/view/grid_fixture.h"
#include "view/thread_close_all.h"
#include "view/thread_open_all.h"

namespace {

using namespace std::chrono_literals;

// Runs the preview grid and its two batch threads as a client of an in-process DVR simulator.
// SimGrid starts the simulator first and copies the ports it listens on into the grid's directory,
// so the client code connects to it without special handling. The tests ask the open and close
// threads, or click as a user would, and then poll with waitUntil, because the work finishes on
// other threads and on the server. Results are read in three places: the panel records, the
// simulator's counters and log, and the messages collected by the grid's sink.
settings::TPortSet portsOf(const sim::DvrSim& dvr) {
  return sim::toPortSet(dvr.ports());
}

// A grid bound to a running simulator, with both batch threads wired as the start-up does.
struct SimGrid {
  // The order matters: the ports are known only once the simulator runs, the directory must be
  // filled before the net client is built over it, and both threads get their panels and each
  // other before the preview can use them.
  explicit SimGrid(int channels, int messagePort = 0) : grid(0) {
    config.channelNames = sim::SimConfig::defaultChannelNames(channels);
    dvr = std::make_unique<sim::DvrSim>(config);
    // The result is kept for the test to check, because a fatal gtest assertion cannot be used in
    // a constructor.
    started = dvr->start();
    settings::TPortSet ports = portsOf(*dvr);
    // Zero keeps the simulator's own message port; another value sends the colour datagrams to a
    // listener of the test.
    if (messagePort != 0) ports.setPort(settings::TPortSet::UDPMessageServerPort, messagePort);
    gridtest::fillDirectory(grid.directory, channels, "127.0.0.1", ports);
    grid.info->Recalculate();
    net = std::make_unique<TNetClient>(grid.directory, *grid.info);
    grid.build(net.get(), &udp);
    grid.form.show();
    open.SetPanels(grid.preview.get());
    close.SetPanels(grid.preview.get());
    open.SetPeer(&close);
    close.SetPeer(&open);
    grid.preview->SetBatchThreads(&open, &close);
  }
  // Stops from the users down to what they use: no more opens, then everything closed, then the
  // preview that was built on the net client, then the client itself. The server goes last, so it
  // is still there to answer the closings.
  ~SimGrid() {
    open.Stop();
    close.CloseEverythingAndStop();
    grid.preview.reset();
    net.reset();
    dvr->stop();
  }
  TGridImage* indicator(int i) {
    return grid.form.findChild<TGridImage*>(QStringLiteral("Indicator_%1").arg(i));
  }
  // Looks at the first n panels only; one picture on each is enough.
  bool allShowPictures(int n) {
    for (int i = 0; i < n; ++i) {
      if (grid.panel(i).Panel->picturesReceived() == 0) return false;
    }
    return true;
  }

  sim::SimConfig config;
  std::unique_ptr<sim::DvrSim> dvr;
  bool started = false;
  // Declared ahead of the client and both threads, which refer to its directory or sink: members
  // are destroyed in reverse order, so the grid outlives them.
  gridtest::Grid grid;
  std::unique_ptr<TNetClient> net;
  TUDPMessageClient udp;
  TThreadOpenAll open{&grid.sink};
  TThreadCloseAll close{&grid.sink};
};

TEST(PreviewSim, OpenAllShowsPicturesAndTheGroupSwitchClosesThemAll) {
  SimGrid s(4);
  ASSERT_TRUE(s.started) << s.dvr->error().toStdString();
  // With -1 the request covers all the panels; a panel index, such as 0 in a later test, covers
  // that one.
  ASSERT_TRUE(s.open.Request(-1, true, false, false));
  EXPECT_FALSE(s.close.Request(-1, true, true, true, true, -1)) << "ignored during the open";
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.allShowPictures(4); }, 60s));
  // Pictures can show before the opener has finished, and a close request is refused until then.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !s.open.Busy(); }));
  for (int i = 0; i < 4; ++i) {
    TPanelRecord& r = s.grid.panel(i);
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.Backdrop->isHidden(); })) << i;
    // Equal cache keys mean that both are the same shared pixmap, so no pixels need comparing.
    EXPECT_EQ(r.Indicator->picture().cacheKey(), r.WorkPicture.cacheKey()) << i;
    EXPECT_TRUE(r.PreviewRequested.load());
    EXPECT_TRUE(r.Playing.load());
  }
  EXPECT_EQ(s.dvr->counters().clientChecks.load(), 4);
  EXPECT_EQ(s.dvr->counters().videoSessionsOpen.load(), 4);
  // An open request for a panel that is already shown starts no second check.
  EXPECT_EQ(s.grid.preview->RequestOpen(1), 0);
  EXPECT_EQ(s.dvr->counters().clientChecks.load(), 4);

  // The channel button of an open channel closes it through the batch closer.
  QTest::mouseClick(s.indicator(1), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !s.close.Busy() && !s.grid.panel(1).Playing; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !s.grid.panel(1).Backdrop->isHidden(); }));
  EXPECT_EQ(s.grid.panel(1).Indicator->picture().cacheKey(),
            s.grid.panel(1).IdlePicture.cacheKey());
  // The server ends the session in its own time, so its count is polled: four open less the one
  // closed.
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return s.dvr->counters().videoSessionsOpen.load() == 3; }));

  // Leaves only messages caused by the coming close, so the wait below cannot be met by an older
  // one.
  s.grid.sink.messages.clear();
  ASSERT_TRUE(s.close.Request(-1, true, true, true, true, 3));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !s.grid.sink.of(0x40D).empty(); }));
  // The last argument 3 of the request is expected back as 4 in l, with w set to 1.
  const auto dir = s.grid.sink.of(0x40D);
  EXPECT_EQ(dir[0].w, 1);
  EXPECT_EQ(dir[0].l, 4);
  // These flags are checked without waiting: every panel must already be marked closed when the
  // message arrives.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(s.grid.panel(i).PreviewRequested.load()) << i;
    EXPECT_FALSE(s.grid.panel(i).Playing.load()) << i;
  }
  EXPECT_TRUE(
      testsupport::waitUntil([&] { return s.dvr->counters().videoSessionsOpen.load() == 0; }));
  // One stop from the button and three from the group close make four, so panel 1, already closed,
  // must not send a second one.
  EXPECT_EQ(s.dvr->counters().stopRequests.load(), 4) << "each closed with \"C\"";
}

TEST(PreviewSim, TheSelectedPanelShowsItsPicturesUnderItsBlueFrame) {
  // The selection outline lies over the selected panel's edges: each new picture is drawn
  // whole and the outline painted over it in the same pass, never a picture over the outline.
  SimGrid s(4);
  ASSERT_TRUE(s.started) << s.dvr->error().toStdString();
  ASSERT_TRUE(s.open.Request(-1, true, false, false));
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.allShowPictures(4); }, 60s));
  TCZPanel* panel = s.grid.panel(0).Panel;
  ASSERT_EQ(s.grid.preview->SelectedPanel, 0);
  // The edges are children of the video panel itself, so a picture drawn without regard to them
  // would overwrite them.
  for (QWidget* edge : s.grid.preview->SelectFrame) {
    ASSERT_EQ(edge->parentWidget(), panel);
    ASSERT_TRUE(edge->isVisible());
  }
  // At least eleven further pictures give a wrong paint order the chance to damage the outline.
  const std::uint64_t before = panel->picturesReceived();
  ASSERT_TRUE(testsupport::waitUntil([&] { return panel->picturesReceived() > before + 10; }));

  // Grabs what the window really holds rather than rendering the widgets afresh, then cuts out the
  // panel.
  const QImage pixels = s.grid.form.screen()
                            ->grabWindow(s.grid.form.winId())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32)
                            .copy(panel->geometry());
  const int w = pixels.width();
  const int h = pixels.height();
  // Corners are counted twice, which does no harm as the expected count is zero.
  int notBlue = 0;
  for (int x = 0; x < w; ++x) {
    notBlue += pixels.pixel(x, 0) != qRgb(0, 0, 255);
    notBlue += pixels.pixel(x, h - 1) != qRgb(0, 0, 255);
  }
  for (int y = 0; y < h; ++y) {
    notBlue += pixels.pixel(0, y) != qRgb(0, 0, 255);
    notBlue += pixels.pixel(w - 1, y) != qRgb(0, 0, 255);
  }
  EXPECT_EQ(notBlue, 0);
  // Inside the outline the picture itself, not a black or stale fill.
  int distinct = 0;
  // Every seventh pixel inside the one-pixel outline is compared with one sample; a flat fill
  // would give a count of 0.
  const QRgb first = pixels.pixel(w / 4, h / 4);
  for (int y = 1; y < h - 1; y += 7) {
    for (int x = 1; x < w - 1; x += 7) distinct += pixels.pixel(x, y) != first;
  }
  EXPECT_GT(distinct, 100);
}

TEST(PreviewSim, ClosingEveryPanelEndsTheLinesOfOpensThatFoundNoServer) {
  constexpr int kPanels = 3;
  SimGrid s(kPanels);
  ASSERT_TRUE(s.started) << s.dvr->error().toStdString();
  // The server has to start first so that the directory holds real ports, and only then
  // disappears.
  s.dvr->goAway();
  ASSERT_TRUE(s.open.Request(-1, true, false, false));
  // An empty line means that every status must be hidden; otherwise each must be visible with
  // exactly this text.
  const auto lines = [&](const QString& line) {
    for (int i = 0; i < kPanels; ++i) {
      const TPanelRecord& r = s.grid.panel(i);
      if (r.Status->isVisible() != !line.isEmpty()) return false;
      if (!line.isEmpty() && r.Status->Line() != line) return false;
    }
    return true;
  };
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return !s.open.Busy() && lines(QStringLiteral("无应答")); }, 20s));
  ASSERT_TRUE(s.close.Request(-1, true, false, false, false, -1));
  EXPECT_TRUE(testsupport::waitUntil([&] { return !s.close.Busy() && lines(QString()); }));
  for (int i = 0; i < kPanels; ++i) EXPECT_EQ(s.grid.panel(i).link(), TLinkState::Idle) << i;
  ASSERT_TRUE(s.dvr->comeBack());
}

TEST(PreviewSim, ChannelButtonOpensAndACloseBeforeTheAnswerWins) {
  SimGrid s(2);
  ASSERT_TRUE(s.started) << s.dvr->error().toStdString();
  QTest::mouseClick(s.indicator(0), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.allShowPictures(1); }, 60s));
  EXPECT_EQ(s.dvr->counters().videoConnections.load(), 1);

  // A close that comes while the client check is still out: the granted check opens nothing.
  ASSERT_EQ(s.grid.preview->RequestOpen(1), 0);
  // Called straight after the request, with no event loop run in between by the test.
  const int closed = s.grid.preview->ClosePreview(1);
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.dvr->counters().clientChecks.load() == 2; }));
  // The condition is never true, so this just lets half a second pass in which a wrongly opened
  // connection would show up.
  testsupport::waitUntil([] { return false; }, 500ms);
  // The connection count is held to 1 only when the close returned 0; the two checks after it
  // apply in either case.
  if (closed == 0) {
    EXPECT_EQ(s.dvr->counters().videoConnections.load(), 1);
  }
  EXPECT_FALSE(s.grid.panel(1).PreviewRequested.load());
  EXPECT_EQ(s.grid.panel(1).Panel->picturesReceived(), 0u);
}

TEST(PreviewSim, ChannelPickedFromThePanelMenuReplacesThePanelsChannel) {
  SimGrid s(2);
  ASSERT_TRUE(s.started) << s.dvr->error().toStdString();
  ASSERT_TRUE(s.open.Request(0, true, false, false));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return s.grid.panel(0).Playing.load() && !s.open.Busy(); }, 60s));
  TCZPanel* p = s.grid.panel(0).Panel;
  // The right click is sent directly to the panel, and sendEvent returns after it is handled, so
  // the menu can be searched at once.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(p->mapToGlobal(QPoint(5, 5))),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5),
                      QPointF(p->mapToGlobal(QPoint(5, 5))), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(p, &press);
  QApplication::sendEvent(p, &release);
  QAction* ch2 = nullptr;
  // The menu has two levels: the server's entry carries a submenu with its channels.
  for (QAction* top : s.grid.preview->ContextMenu->actions()) {
    if (top->menu() == nullptr || top->text() != QStringLiteral("DVR")) continue;
    for (QAction* a : top->menu()->actions()) {
      if (a->text() == QStringLiteral("CH2")) ch2 = a;
    }
  }
  ASSERT_NE(ch2, nullptr);
  ch2->trigger();
  s.grid.preview->ContextMenu->hide();
  EXPECT_FALSE(s.grid.panel(0).PreviewRequested.load()) << "the old channel is closed at once";
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.grid.panel(0).Playing.load(); }, 60s));
  // Channel numbers count from 0, so CH2 is 1, and it takes over slot 0 of the panel it was picked
  // on.
  EXPECT_EQ(s.net->Slot(0).channelNo(), 1);
  EXPECT_FALSE(s.dvr->log().joined(QStringLiteral("video/1")).isEmpty())
      << "panel 0 now shows the server's channel 1";
}

TEST(PreviewSim, ColourKnobReachesTheServersMessagePort) {
  sim::ReceivedLog log;
  sim::MessagePort port(log, 4, 30);
  // Port 0 lets the system choose a free port, which is then handed to the grid in place of the
  // simulator's.
  ASSERT_TRUE(port.listen(QStringLiteral("127.0.0.1"), 0));
  SimGrid s(4, port.port());
  ASSERT_TRUE(s.started);
  // Four different values, so that swapped fields would be noticed.
  ASSERT_TRUE(s.grid.preview->SendColorAdjust(3, {200, 60, 10, 100}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return port.color(3).brightness == 200; }));
  EXPECT_EQ(port.color(3), (sim::ColorAdjust{200, 60, 10, 100}));
}

}  // namespace
