// The PTZ pad against a scripted server: the datagrams of presses, repeats and releases byte
// for byte, and the ways a hold ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkDatagram>

#include "tests/ptz/pad_fixture.h"
#include "tests/support/test_support.h"

namespace {

using padtest::brief;
using padtest::decode;
using padtest::Pad;
using padtest::Wire;

std::vector<std::string> briefs(const std::vector<QByteArray>& ds) {
  std::vector<std::string> out;
  for (const QByteArray& d : ds) out.push_back(brief(d));
  return out;
}

// Delivers the event synchronously, so its effects are in place on return. In Qt's terms button is
// the one that changed and held is what remains down afterwards, which is why a release passes
// NoButton for held.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

QPoint centreOf(const QWidget* w) {
  return QPoint(w->width() / 2, w->height() / 2);
}

// Pins the whole layout: 51-byte text fields at 0 and 51, single bytes from 102, and 11-byte text
// fields at 108 and 119, which end at 130. A text field is a length byte followed by its
// characters.
TEST(YunTai, TheDatagramIsLaidOutByteForByte) {
  Pad p(4);
  p.set->Records[2].setProtocol(7);
  p.select(2);
  p.pad->ButtonDown(10);  // zoom left arrow
  // The start has to arrive before the release, so that received[0] is the start and the stop
  // follows it.
  ASSERT_TRUE(p.peer.waitFor(1));
  p.pad->ButtonUp(10);
  // Starting from zeros also checks what the test does not set: the two argument bytes at 106 and
  // 107 and the unused tail of every text field.
  QByteArray expected(130, '\0');
  // The length byte is a literal of its own because a hex escape takes in all hex digits after it,
  // so "\x09127" would not be 9 followed by "127". The size 10 is that byte plus nine characters.
  expected.replace(0, 10,
                   QByteArray("\x09"
                              "127.0.0.1",
                              10));
  expected.replace(51, 9,
                   QByteArray("\x08"
                              "10.1.2.3",
                              9));
  expected[102] = 2;  // the slot's channel number
  expected[103] = 7;  // the protocol of PTZ record 2
  // The wire command differs from the button's tag: tag 10 sends command 8.
  expected[104] = 8;  // zoom left arrow
  expected[105] = 0;  // start
  expected.replace(108, 6,
                   QByteArray("\x05"
                              "admin",
                              6));
  expected.replace(119, 4,
                   QByteArray("\x03"
                              "pw1",
                              4));
  // Hex text makes a failure print both datagrams in readable form.
  EXPECT_EQ(p.peer.received[0].toHex(' ').toStdString(), expected.toHex(' ').toStdString());
  ASSERT_TRUE(p.peer.waitFor(2));
  const Wire stop = decode(p.peer.settle().back());
  EXPECT_EQ(stop.command, 8);
  EXPECT_EQ(stop.action, 1);
}

TEST(YunTai, UpLeftStartsTwoDirectionsThenAlternatesAndStopsAllFour) {
  Pad p(2);
  p.select(1);
  p.pad->ButtonDown(19);
  // Eight datagrams are the two starts and at least six repeats; with the four stops that gives
  // the minimum of 12 checked below.
  ASSERT_TRUE(p.peer.waitFor(8));
  p.pad->ButtonUp(19);
  const std::vector<std::string> got = briefs(p.peer.settle());
  ASSERT_GE(got.size(), 12u);
  EXPECT_EQ(got[0], "start 0 a1=0 a2=0");
  EXPECT_EQ(got[1], "start 2 a1=0 a2=0");
  // What is left after two starts and four stops is repeats. With 12 datagrams there are six, at
  // got[2] to got[7], and the even ones carry a1=2 and the odd ones a1=0.
  const std::size_t repeats = got.size() - 6;
  for (std::size_t i = 0; i < repeats; ++i) {
    EXPECT_EQ(got[2 + i], i % 2 == 0 ? "start 2 a1=2 a2=0" : "start 2 a1=0 a2=0") << i;
  }
  // The release stops all four directions, not just the two that were started.
  EXPECT_EQ(std::vector<std::string>(got.end() - 4, got.end()),
            (std::vector<std::string>{"stop 0 a1=0 a2=0", "stop 1 a1=0 a2=0", "stop 2 a1=0 a2=0",
                                      "stop 3 a1=0 a2=0"}));
  for (const QByteArray& d : p.peer.received) EXPECT_EQ(decode(d).channelNo, 1);
  EXPECT_FALSE(p.pad->RepeatTimer->isActive());
  EXPECT_EQ(p.pad->RepeatKind, 0);
}

TEST(YunTai, EveryDirectionAndLensButtonRepeatsItsOwnCommands) {
  // One button's expected traffic in order: two starts, then repeats cycling through the list
  // until the release, then the stops. A list with one entry means the same datagram over and
  // over.
  struct Case {
    int tag;
    std::vector<std::string> starts;   // the two first datagrams
    std::vector<std::string> repeats;  // the alternation that follows
    std::vector<std::string> stops;
  };
  // Shared by all the direction buttons; a lens button stops only its own command.
  const std::vector<std::string> rose{"stop 0 a1=0 a2=0", "stop 1 a1=0 a2=0", "stop 2 a1=0 a2=0",
                                      "stop 3 a1=0 a2=0"};
  const Case cases[] = {
      {12, {"start 0 a1=0 a2=0", "start 0 a1=0 a2=0"}, {"start 0 a1=0 a2=0"}, rose},
      {13,
       {"start 0 a1=0 a2=0", "start 3 a1=0 a2=0"},
       {"start 3 a1=3 a2=0", "start 3 a1=0 a2=0"},
       rose},
      {14, {"start 3 a1=0 a2=0", "start 3 a1=0 a2=0"}, {"start 3 a1=0 a2=0"}, rose},
      {15,
       {"start 3 a1=0 a2=0", "start 1 a1=0 a2=0"},
       {"start 1 a1=1 a2=0", "start 1 a1=3 a2=0"},
       rose},
      {16, {"start 1 a1=0 a2=0", "start 1 a1=0 a2=0"}, {"start 1 a1=0 a2=0"}, rose},
      {17,
       {"start 2 a1=0 a2=0", "start 1 a1=0 a2=0"},
       {"start 1 a1=1 a2=0", "start 1 a1=2 a2=0"},
       rose},
      {18, {"start 2 a1=0 a2=0", "start 2 a1=0 a2=0"}, {"start 2 a1=0 a2=0"}, rose},
      {6, {"start 4 a1=0 a2=0", "start 4 a1=0 a2=0"}, {"start 4 a1=0 a2=0"}, {"stop 4 a1=0 a2=0"}},
      {7, {"start 5 a1=0 a2=0", "start 5 a1=0 a2=0"}, {"start 5 a1=0 a2=0"}, {"stop 5 a1=0 a2=0"}},
      {9, {"start 7 a1=0 a2=0", "start 7 a1=0 a2=0"}, {"start 7 a1=0 a2=0"}, {"stop 7 a1=0 a2=0"}},
      {11, {"start 9 a1=0 a2=0", "start 9 a1=0 a2=0"}, {"start 9 a1=0 a2=0"}, {"stop 9 a1=0 a2=0"}},
  };
  Pad p(1);
  for (const Case& c : cases) {
    // One pad serves all cases, so the datagrams of the case before have to go first.
    p.peer.clear();
    p.pad->ButtonDown(c.tag);
    // Six datagrams are two starts and four repeats, enough to see a two-step alternation twice.
    ASSERT_TRUE(p.peer.waitFor(6)) << c.tag;
    p.pad->ButtonUp(c.tag);
    const std::vector<std::string> got = briefs(p.peer.settle());
    ASSERT_GE(got.size(), 6 + c.stops.size()) << c.tag;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), c.starts) << c.tag;
    const std::size_t repeats = got.size() - 2 - c.stops.size();
    for (std::size_t i = 0; i < repeats; ++i) {
      // The modulo lets one check serve both lengths: with two entries, repeat 3 is compared with
      // entry 1, and with one entry always with entry 0.
      EXPECT_EQ(got[2 + i], c.repeats[i % c.repeats.size()]) << c.tag << " repeat " << i;
    }
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(c.stops.size()), got.end()),
              c.stops)
        << c.tag;
  }
}

TEST(YunTai, LockedPadSendsNothingAndOnlyTheLockReactsToClicks) {
  Pad p(2);
  // A click acts only while the target panel shows video, so without this the lock itself would
  // not engage.
  p.setPlaying(0, true);
  // Down, click and up are the three calls one real click makes, in that order.
  p.pad->ButtonDown(5);
  p.pad->ButtonClick(5);
  p.pad->ButtonUp(5);
  ASSERT_TRUE(p.pad->Locked);
  // Equal cache keys mean both pixmaps share the same data, which is cheaper than comparing
  // pixels. Picture names count from 1, so tag 5 uses the picture ending in 6.
  EXPECT_EQ(p.pad->Buttons[5]->picture().cacheKey(),
            ptz::picture(QStringLiteral("YT_Ctrl_Down_6")).cacheKey());
  for (int tag = 0; tag < ptz::kButtonCount; ++tag) {
    if (tag == 5) continue;
    p.pad->ButtonDown(tag);
    p.pad->ButtonClick(tag);
    p.pad->ButtonUp(tag);
  }
  // The streamed text is evaluated only when the check fails, and then there is a datagram for
  // front() to return.
  EXPECT_TRUE(p.peer.settle(200).empty()) << brief(p.peer.received.front());
  EXPECT_FALSE(p.pad->steeringMode);
  EXPECT_FALSE(p.pad->AutoMode);
  EXPECT_FALSE(p.pad->AuxMenu->isVisible());
  EXPECT_EQ(p.pad->Notice, nullptr);

  // The lock is lifted on the panel selected now, even when the one it was put on closed.
  p.setPlaying(0, false);
  p.setPlaying(1, true);
  p.select(1);
  p.pad->ButtonDown(5);
  p.pad->ButtonClick(5);
  p.pad->ButtonUp(5);
  EXPECT_FALSE(p.pad->Locked);
  // A direction button that sends again proves the lock is really off, not just its flag.
  p.pad->ButtonDown(12);
  EXPECT_TRUE(p.peer.waitFor(1));
  p.pad->ButtonUp(12);
}

TEST(YunTai, ClicksDoNothingWhileTheTargetPanelShowsNoVideo) {
  Pad p(2);
  p.setPlaying(1, true);  // another panel plays; the target does not
  p.select(0);
  // Tag 2 is left out here, as the auxiliary menu has a test of its own.
  for (int tag : {0, 1, 3, 4, 5}) {
    p.pad->ButtonDown(tag);
    p.pad->ButtonClick(tag);
    p.pad->ButtonUp(tag);
  }
  EXPECT_TRUE(p.peer.settle(200).empty());
  EXPECT_FALSE(p.pad->steeringMode);
  EXPECT_FALSE(p.pad->AutoMode);
  EXPECT_FALSE(p.pad->Locked);
  EXPECT_EQ(p.pad->Notice, nullptr);

  // With video the same clicks act: steering and automatic mode on, the notice shown.
  p.setPlaying(0, true);
  // Tag 5 is not clicked this time, because it would lock the pad and the clicks after it would do
  // nothing.
  for (int tag : {0, 1, 4}) {
    p.pad->ButtonDown(tag);
    p.pad->ButtonClick(tag);
    p.pad->ButtonUp(tag);
  }
  EXPECT_TRUE(p.pad->steeringMode);
  EXPECT_TRUE(p.pad->AutoMode);
  ASSERT_NE(p.pad->Notice, nullptr);
  EXPECT_EQ(p.pad->Notice->text(), QStringLiteral("此功能暂时无法实现！"));
  p.pad->Notice->close();
  ASSERT_TRUE(p.peer.waitFor(1));
  // The exact list also shows that the steering and notice buttons send nothing: the one datagram
  // is the start of automatic mode.
  EXPECT_EQ(briefs(p.peer.settle()), (std::vector<std::string>{"start 10 a1=0 a2=0"}))
      << "automatic mode is not repeated";
  p.peer.clear();
  // The same button is a toggle, so its second click sends the stop for command 10.
  p.pad->ButtonDown(1);
  p.pad->ButtonClick(1);
  p.pad->ButtonUp(1);
  ASSERT_TRUE(p.peer.waitFor(1));
  EXPECT_EQ(briefs(p.peer.settle()), (std::vector<std::string>{"stop 10 a1=0 a2=0"}));
}

TEST(YunTai, NothingIsSentForAPanelAtOrAboveTheChannelCount) {
  Pad p(3);
  // With three channels the valid panels are 0 to 2; 3 is the first one past them and -1 is below
  // the range.
  for (int panel : {3, 4, 48, -1}) {
    EXPECT_FALSE(p.pad->Send(panel, 0, 0)) << panel;
    p.select(panel);
    p.pad->ButtonDown(14);
    p.pad->ButtonUp(14);
  }
  EXPECT_TRUE(p.peer.settle(150).empty());
  // The highest valid panel still sends, which fixes the limit exactly at the channel count.
  EXPECT_TRUE(p.pad->Send(2, 0, 0));
  EXPECT_TRUE(p.peer.waitFor(1));

  // With no channels even panel 0 is out of range.
  Pad none(0);
  EXPECT_FALSE(none.pad->Send(0, 0, 0));
  none.pad->ButtonDown(12);
  none.pad->ButtonUp(12);
  EXPECT_TRUE(none.peer.settle(150).empty());
}

TEST(YunTai, TheAuxiliaryMenuSwitchesEachOutputOnAndOff) {
  Pad p(1);
  p.pad->ButtonDown(2);
  p.pad->ButtonUp(2);
  // The menu may open only after the event loop has run, hence the wait.
  ASSERT_TRUE(testsupport::waitUntil([&] { return p.pad->AuxMenu->isVisible(); }));
  const QList<QAction*> items = p.pad->AuxMenu->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[2]->text(), QStringLiteral("辅助 3"));
  EXPECT_FALSE(items[2]->isChecked());
  p.pad->AuxMenu->hide();
  // Output i uses command 11 + i: items[2] starts 13, items[0] starts 11, and the second trigger
  // of items[2] stops 13, so just output 1 stays on.
  items[2]->trigger();
  items[0]->trigger();
  items[2]->trigger();
  ASSERT_TRUE(p.peer.waitFor(3));
  EXPECT_EQ(
      briefs(p.peer.settle()),
      (std::vector<std::string>{"start 13 a1=0 a2=0", "start 11 a1=0 a2=0", "stop 13 a1=0 a2=0"}));
  EXPECT_EQ(p.pad->AuxOn, (std::array<bool, 4>{true, false, false, false}));
  // Opening the menu again must bring the check marks in line with AuxOn; the action pointers
  // fetched earlier are still the menu's own.
  p.pad->ButtonDown(2);
  p.pad->ButtonUp(2);
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_FALSE(items[2]->isChecked());
  p.pad->AuxMenu->hide();
}

// How a held button can end, and each must leave the camera stopped.
TEST(YunTai, AHeldButtonAlwaysEndsWithItsStops) {
  struct Case {
    const char* how;
    std::function<void(Pad&)> end;
  };
  const Case cases[] = {
      {"released outside the button",
       [](Pad& p) {
         // Qt sends the release to the widget that took the press even when the pointer has left
         // it, so the button gets a position outside itself.
         TYunTaiButton* b = p.pad->Buttons[14];
         mouse(b, QEvent::MouseButtonRelease, QPoint(-40, -40), Qt::LeftButton, Qt::NoButton);
       }},
      {"window lost focus",
       [](Pad& p) {
         QEvent e(QEvent::WindowDeactivate);
         QApplication::sendEvent(&p.grid.form, &e);
       }},
      {"form disabled by a batch", [](Pad& p) { p.grid.form.setEnabled(false); }},
      {"target panel closed", [](Pad& p) { p.setPlaying(0, false); }},
      {"pad freed", [](Pad& p) { p.pad.reset(); }},
  };
  for (const Case& c : cases) {
    Pad p(1);
    p.grid.form.show();
    // The target panel has to be playing at the start so that closing it can be one of the
    // endings.
    p.setPlaying(0, true);
    TYunTaiButton* right = p.pad->Buttons[14];
    mouse(right, QEvent::MouseButtonPress, centreOf(right), Qt::LeftButton, Qt::LeftButton);
    // Three datagrams are the two starts and one repeat, so the hold is well under way before it
    // is ended.
    ASSERT_TRUE(p.peer.waitFor(3)) << c.how;
    c.end(p);
    const std::vector<std::string> got = briefs(p.peer.settle(150));
    ASSERT_GE(got.size(), 4u) << c.how;
    EXPECT_EQ(std::vector<std::string>(got.end() - 4, got.end()),
              (std::vector<std::string>{"stop 0 a1=0 a2=0", "stop 1 a1=0 a2=0", "stop 2 a1=0 a2=0",
                                        "stop 3 a1=0 a2=0"}))
        << c.how;
    // Nothing repeats afterwards, and the real release, should it come, changes nothing.
    const std::size_t n = p.peer.received.size();
    // After the pad is freed the pointer in right no longer refers to a live button, so these
    // checks are skipped for that case.
    if (p.pad != nullptr) {
      EXPECT_EQ(p.pad->HeldButton(), -1) << c.how;
      EXPECT_FALSE(p.pad->RepeatTimer->isActive()) << c.how;
      mouse(right, QEvent::MouseButtonRelease, centreOf(right), Qt::LeftButton, Qt::NoButton);
      EXPECT_EQ(right->picture().cacheKey(),
                ptz::picture(QStringLiteral("YT_Ctrl_Up_15")).cacheKey())
          << c.how;
    }
    // The late release may at most send the four stops again; a larger total would mean that
    // repeating went on.
    EXPECT_LE(p.peer.settle(100).size(), n + 4) << c.how;
    EXPECT_EQ(p.peer.settle(100).size(), p.peer.received.size());
  }
}

TEST(YunTai, ADiagonalLetGoBeforeItsSecondDirectionStopsAll) {
  Pad p(1);
  // Down and up follow each other without the event loop running, so the second direction, command
  // 1, is still pending and must be dropped. The four stops go out all the same.
  p.pad->ButtonDown(15);
  p.pad->ButtonUp(15);
  EXPECT_EQ(briefs(p.peer.settle(150)),
            (std::vector<std::string>{"start 3 a1=0 a2=0", "stop 0 a1=0 a2=0", "stop 1 a1=0 a2=0",
                                      "stop 2 a1=0 a2=0", "stop 3 a1=0 a2=0"}));
}

TEST(YunTai, TheDestinationPortIsThatOfTheFirstEntryOfTheAddress) {
  // Two entries of one address: the first one's message port takes the datagrams even for the
  // second one's channels.
  padtest::Peer first;
  // The pad starts with no channels because the directory is filled by hand below.
  Pad p(0);
  settings::TPortSet a;
  settings::TArithmetic::SetDefaultPorts(a);
  a.setPort(settings::TPortSet::UDPMessageServerPort, first.port());
  settings::TPortSet b = a;
  b.setPort(settings::TPortSet::UDPMessageServerPort, p.peer.port());
  settings::TGroupRecord ga;
  ga.setName("A");
  ga.setAddress("127.0.0.1");
  ga.setPorts(a);
  ga.setId(1);
  settings::TGroupRecord gb = ga;
  // The second group is a copy, so it shares the address and the account and differs in name, port
  // and id.
  gb.setName("B");
  gb.setPorts(b);
  gb.setId(2);
  settings::TChannelRecord c;
  c.setEnabled(true);
  c.setChannelNo(5);
  // The channel belongs to the second group, whose port is that of the pad's own peer.
  c.setGroupId(2);
  p.grid.directory.AssignRecords(settings::packChannels({c}), settings::packGroups({ga, gb}));
  // Counts and slots are derived from the directory, so they are rebuilt in this order after its
  // records are replaced; otherwise the pad would still see the empty directory.
  p.grid.directory.CountChannels();
  p.grid.info->Recalculate();
  p.net->LoadAllSlots();
  // Confirms that the slot itself carries the second group's port, so the arrival at the first
  // peer can only come from the lookup by address.
  ASSERT_EQ(p.net->ServerOfSlot(0).Ports.port(settings::TPortSet::UDPMessageServerPort),
            p.peer.port());
  EXPECT_TRUE(p.pad->Send(0, 3, 0));
  ASSERT_TRUE(first.waitFor(1));
  // The number sent is the channel record's 5, not the panel index 0.
  EXPECT_EQ(decode(first.received[0]).channelNo, 5);
  EXPECT_TRUE(p.peer.settle(100).empty());
}

TEST(YunTai, AnAddressWithoutAnEntryIsSentToPort57000) {
  padtest::Peer unused;
  QUdpSocket server;
  // The fixed port has to be free on the machine running the test, or it ends here.
  ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 57000));
  Pad p(1);
  // The directory no longer holds the slot's server (it changed since the slots were loaded).
  padtest::fillServer(p.grid.directory, "127.0.0.2", p.peer.port(), 1);
  EXPECT_TRUE(p.pad->Send(0, 1, 1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.hasPendingDatagrams(); }));
  const Wire w = decode(server.receiveDatagram().data());
  EXPECT_EQ(w.address, "127.0.0.1");
  EXPECT_EQ(w.command, 1);
  EXPECT_EQ(w.action, 1);
}

TEST(YunTai, DraggingOnThePictureInSteeringModeSteersTheSelectedPanelsCamera) {
  Pad p(4);
  p.grid.form.show();
  p.setPlaying(2, true);
  p.select(2);
  // Steering is switched on while panel 2 is selected; the drag below then uses panel 3 to show
  // that the mode is not tied to one panel.
  p.pad->ButtonDown(0);
  p.pad->ButtonClick(0);
  p.pad->ButtonUp(0);
  ASSERT_TRUE(p.pad->SteeringMode());
  EXPECT_EQ(p.pad->Buttons[0]->picture().cacheKey(),
            ptz::picture(QStringLiteral("YT_Ctrl_Down_1")).cacheKey());
  TCZPanel* panel = p.grid.panel(3).Panel;
  p.setPlaying(3, true);
  // Two pixels in from the corner falls in the up-right zone, which stands for the pad's button
  // 13.
  const QPoint topRight(panel->width() - 2, 2);
  mouse(panel, QEvent::MouseMove, topRight, Qt::NoButton, Qt::NoButton);
  mouse(panel, QEvent::MouseButtonPress, topRight, Qt::LeftButton, Qt::LeftButton);
  // The press selects the panel under the pointer before steering begins, so every datagram
  // carries channel 3 and not 2.
  EXPECT_EQ(p.grid.preview->SelectedPanel, 3);
  EXPECT_EQ(p.pad->Buttons[13]->picture().cacheKey(),
            ptz::picture(QStringLiteral("YT_Ctrl_Down_14")).cacheKey());
  ASSERT_TRUE(p.peer.waitFor(4));
  // The drag ends outside the picture, and the release must still stop the camera.
  mouse(panel, QEvent::MouseButtonRelease, QPoint(-5, -5), Qt::LeftButton, Qt::NoButton);
  const std::vector<QByteArray> got = p.peer.settle();
  EXPECT_EQ(brief(got[0]), "start 0 a1=0 a2=0");
  EXPECT_EQ(brief(got[1]), "start 3 a1=0 a2=0");
  EXPECT_EQ(brief(got[2]), "start 3 a1=3 a2=0");
  EXPECT_EQ(brief(got.back()), "stop 3 a1=0 a2=0");
  for (const QByteArray& d : got) EXPECT_EQ(decode(d).channelNo, 3);
  EXPECT_EQ(p.pad->HeldButton(), -1);
}

}  // namespace
