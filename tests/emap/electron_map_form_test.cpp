// The map window over a small directory and a map folder written by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "alarm/alarm.h"
#include "emap/electron_map_form.h"
#include "emap/electron_map_set_form.h"
#include "emap/map_file_name.h"
#include "emap/map_folder.h"
#include "emap/map_pictures.h"
#include "emap/map_placement.h"
#include "platform/drives.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "settings/net_client_set.h"
#include "tests/support/test_support.h"

namespace {

using emap::TMapFileContent;

// Runs the map window against real files: the builder functions make directory records, markers
// and alarm reports, and the MapForm fixture packs them into a directory and a map folder. A test
// usually writes its pictures and marker files, calls open(), selects a node with show(), then
// calls the form's click handlers or queues an alarm. Results are read from the form's public
// widgets, from the marker set of the current node and from the files on disk. Node pointers and
// marker sets belong to the current tree, so they are looked up again after RebuildTree.
settings::TChannelRecord channel(const std::string& name, int no, int groupId) {
  settings::TChannelRecord c;
  c.setEnabled(true);
  c.setName(name);
  c.setChannelNo(no);
  c.setGroupId(groupId);
  return c;
}

// The id is what ties channels to a group: a channel built with the same groupId becomes a child
// of this group's node, and its server address is the group's.
settings::TGroupRecord group(const std::string& name, const std::string& address, int id) {
  settings::TGroupRecord g;
  g.setName(name);
  g.setAddress(address);
  g.setId(id);
  return g;
}

// x and y are fractions of the panel, not pixels: 0.25 on a panel 400 wide puts the left edge at
// 100.
emap::TMapVidicon camera(const std::string& name, const std::string& address, int no, double x,
                         double y) {
  emap::TMapVidicon v;
  v.setName(name);
  v.setServerAddr(address);
  v.setChannel(no);
  v.setPosition(x, y);
  return v;
}

// detectorNo counts from 0, as in the stored record and the alarm report; the picker shows it one
// higher.
emap::TMapDetector detector(const std::string& address, int no, int detectorNo, double x,
                            double y) {
  emap::TMapDetector d;
  d.setName("探头" + std::to_string(detectorNo));
  d.setServerAddr(address);
  d.setChannel(no);
  d.setDetectorNo(detectorNo);
  d.setPosition(x, y);
  return d;
}

// A beacon refers to its map by node text alone, so a target may name no node at all.
emap::TMapLeader leader(const std::string& target, double x, double y) {
  emap::TMapLeader l;
  l.setTarget(target);
  l.setPosition(x, y);
  return l;
}

// Builds the raw report and runs it through the real parser. The address starts at byte 0;
// channel, kind and area are single bytes at 102, 103 and 104, so the casts cut larger values. The
// tests use '?' for a sensor alarm and '>' for a camera alarm.
TAlarmReport report(const std::string& address, int channelNo, char kind, int area) {
  std::vector<std::uint8_t> b(TAlarmReport::kSize, 0);
  platform::writeShortString(b, 0, 101, address);
  b[102] = static_cast<std::uint8_t>(channelNo);
  b[103] = static_cast<std::uint8_t>(kind);
  b[104] = static_cast<std::uint8_t>(area);
  return *TAlarmReport::parse(platform::ConstBytes(b));
}

// Compares pixels, as two pixmaps loaded separately share no identity. A missing label or a null
// pixmap against a real picture gives false, so the test fails instead of crashing.
bool samePicture(const QLabel* label, const QPixmap& expected) {
  return label != nullptr && label->pixmap().toImage() == expected.toImage();
}

// Two servers: 楼一 (10.0.0.7) with 门口, 大厅, 后门 and "../x"; 楼二 (10.0.0.8) with 仓库;
// and the empty group 空组.
class MapForm : public ::testing::Test {
 protected:
  // Leaves the window unbuilt, so that a test can put files in the folder before open() builds the
  // tree and its icons.
  void SetUp() override {
    directory_.AssignRecords(
        settings::packChannels({channel("门口", 0, 1), channel("大厅", 1, 1), channel("后门", 2, 1),
                                channel("../x", 3, 1), channel("仓库", 0, 2)}),
        settings::packGroups(
            {group("楼一", "10.0.0.7", 1), group("楼二", "10.0.0.8", 2), group("空组", "", 3)}));
    // open() hands the form the parent of this DOS path, so the form and the test work on the same
    // folder.
    folder_ = *platform::mapDosPath("C:\\Kestrova\\ElectronMap\\");
    // QImage::save creates no directories, so the folder must exist before writePicture is called.
    std::filesystem::create_directories(folder_);
  }

  // The path comes from mapFilePath, which encodes names that are no plain file name. A failed
  // ASSERT here leaves this helper but not the calling test, which runs on.
  void writePicture(const std::string& node, QColor colour = Qt::darkCyan) {
    QImage plan(200, 150, QImage::Format_RGB32);
    plan.fill(colour);
    ASSERT_TRUE(plan.save(QString::fromStdString(emap::mapFilePath(folder_, node, ".jpg").string()),
                          "JPEG"));
  }
  void writeMarkers(const std::string& node, const TMapFileContent& c) {
    ASSERT_TRUE(emap::writeMarkerFile(folder_, node, c));
  }

  // The window shown, its panel 400 x 300.
  void open() {
    form_ = std::make_unique<TElectronMapForm>(&directory_, "C:\\Kestrova\\", nullptr);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    // Resized after the window is exposed, because the layout done on showing can set another
    // size. The pixel positions expected in the tests are fractions of 400 and 300.
    form_->pn_MapPanel->resize(400, 300);
  }
  // Walks the tree from the top down and returns the first item with this text, or null if there
  // is none.
  QTreeWidgetItem* node(const QString& text) const {
    for (QTreeWidgetItemIterator it(form_->tv_MapTree); *it != nullptr; ++it) {
      if ((*it)->text(0) == text) return *it;
    }
    return nullptr;
  }
  // Calls ShowSelectedMap itself, so the map is up to date when this returns. The resize comes
  // last, to bring the panel back to 400 x 300 after a test has stretched it.
  void show(const QString& text) {
    form_->tv_MapTree->setCurrentItem(node(text));
    form_->ShowSelectedMap();
    form_->pn_MapPanel->resize(400, 300);
  }
  // Needs a current node that has a marker set: both pointers are used unchecked, and WatchersOf
  // gives null after the node's map is deleted.
  emap::TWatchers& shown() { return *form_->WatchersOf(form_->FCurrentNode); }
  // Queues the report before posting the message, since a message that finds the queue empty does
  // nothing. The second processEvents gives a turn to events raised while the first was handled.
  void alarm(const TAlarmReport& r, int flag = 1) {
    form_->QueueAlarm(r);
    platform::postMessage(form_.get(), msg::kAlarmQueued, flag, 0);
    QApplication::processEvents();
    QApplication::processEvents();
  }
  // A drag step with the left button and Ctrl held, the pointer at `at` on the control.
  static void ctrlDrag(QWidget* control, QPoint at) {
    // A move has no button that caused it, hence NoButton; the held left button goes in the next
    // argument. `at` is relative to the control, so a step adds it to the control's position.
    QMouseEvent move(QEvent::MouseMove, at, control->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::ControlModifier);
    QApplication::sendEvent(control, &move);
  }
  // sendEvent delivers at once, so the handler has run when this returns. The point (2, 2) lies
  // inside even the 16 x 16 detector icon. No release follows.
  static void press(QWidget* control, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), control->mapToGlobal(QPointF(2, 2)),
                  Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(control, &e);
  }

  // The order of these members matters: they are destroyed from the last up, so the form goes
  // before the directory it points to, and the data root goes last.
  testsupport::ScopedDataRoot root_;
  settings::TNetClientSet directory_;
  std::filesystem::path folder_;
  std::unique_ptr<TElectronMapForm> form_;
};

TEST_F(MapForm, TheTreeMirrorsTheDirectoryAndItsIconsTellWhichNodesHavePictures) {
  writePicture("门口");
  writeMarkers("大厅", {});  // a marker file alone is no map
  open();
  QTreeWidgetItem* top = form_->tv_MapTree->topLevelItem(0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->text(0), QStringLiteral("地图列表"));
  ASSERT_EQ(top->childCount(), 3);
  const QTreeWidgetItem* first = top->child(0);
  EXPECT_EQ(first->text(0), QStringLiteral("楼一"));
  ASSERT_EQ(first->childCount(), 4);
  EXPECT_EQ(first->child(0)->text(0), QStringLiteral("门口"));
  // Index 1 means the node has a picture, 0 that it has none.
  EXPECT_EQ(TElectronMapForm::IconIndex(node(QStringLiteral("门口"))), 1);
  EXPECT_EQ(TElectronMapForm::IconIndex(node(QStringLiteral("大厅"))), 0);
  EXPECT_EQ(TElectronMapForm::IconIndex(top), 0);
  // Nodes without a picture have a marker set too, the root included, so a non-null WatchersOf
  // does not mean that there is a map.
  for (QTreeWidgetItemIterator it(form_->tv_MapTree); *it != nullptr; ++it) {
    EXPECT_NE(form_->WatchersOf(*it), nullptr) << (*it)->text(0).toStdString();
  }
  EXPECT_TRUE(form_->windowTitle().endsWith(QStringLiteral("    电子地图")));
  EXPECT_TRUE(form_->cb_AutoShowForAlarm->isChecked());
}

TEST_F(MapForm, AMapShowsItsMarkersAtTheSavedFractions) {
  writePicture("门口");
  TMapFileContent c;
  c.Leaders = {leader("大厅", 0.1, 0.2), leader("0123456789", 0.5, 0.5)};
  c.Vidicons = {camera("门口", "10.0.0.7", 0, 0.25, 0.5)};
  // On the 400 x 300 panel this gives 0.5125 * 400 = 205 and 0.75 * 300 = 225.
  c.Detectors = {detector("10.0.0.7", 0, 3, 0.5125, 0.75)};
  writeMarkers("门口", c);
  writeMarkers("大厅", c);
  open();
  show(QStringLiteral("门口"));
  ASSERT_TRUE(form_->MapShown());
  EXPECT_FALSE(form_->pn_MapPanel->pixmap().isNull());
  emap::TWatchers& w = shown();
  ASSERT_EQ(w.LeaderCount(), 2);
  EXPECT_EQ(w.Leaders[0].Button->pos(), QPoint(40, 60));
  EXPECT_EQ(w.Leaders[0].Button->text(), QStringLiteral("大厅"));
  // A beacon is 6 pixels wide per GBK byte plus 36. The two characters of 大厅 take 4 bytes, so 60;
  // counting UTF-8 bytes would give 6 * 6 + 36 = 72.
  EXPECT_EQ(w.Leaders[0].Button->width(), 6 * 4 + 36);
  EXPECT_EQ(w.Leaders[0].Button->height(), 25);
  EXPECT_EQ(w.Leaders[1].Button->width(), 96);  // a 10-byte caption
  const QLabel* icon = w.Vidicons[0].Icon;
  EXPECT_EQ(icon->pos(), QPoint(100, 150));
  EXPECT_EQ(icon->size(), QSize(32, 32));
  EXPECT_EQ(icon->toolTip(), QStringLiteral("门口"));
  // The caption stands right of the 32-pixel icon and 5 lower: 100 + 32 = 132 and 150 + 5 = 155.
  EXPECT_EQ(w.Vidicons[0].Caption->pos(), QPoint(132, 155));
  EXPECT_EQ(w.Detectors[0].Icon->pos(), QPoint(205, 225));
  EXPECT_EQ(w.Detectors[0].Icon->size(), QSize(16, 16));
  EXPECT_TRUE(samePicture(icon, emap::vidiconPicture(0)));

  // Twice the width: every left edge doubles, the tops stay.
  form_->pn_MapPanel->resize(800, 300);
  EXPECT_EQ(w.Leaders[0].Button->pos(), QPoint(80, 60));
  EXPECT_EQ(w.Leaders[1].Button->pos(), QPoint(400, 150));
  EXPECT_EQ(w.Vidicons[0].Icon->pos(), QPoint(200, 150));
  // The caption's offset from its icon is not scaled: 200 + 32 = 232, not twice 132.
  EXPECT_EQ(w.Vidicons[0].Caption->pos(), QPoint(232, 155));
  EXPECT_EQ(w.Detectors[0].Icon->pos(), QPoint(410, 225));

  // A marker file without its picture: nothing at all, and the markers left are released.
  show(QStringLiteral("大厅"));
  EXPECT_FALSE(form_->MapShown());
  EXPECT_TRUE(form_->pn_MapPanel->pixmap().isNull());
  // The current node follows the selection even when there is no map to show.
  EXPECT_EQ(form_->FCurrentNode, node(QStringLiteral("大厅")));
  // w is still the set of 门口: its entries remain, but their widgets are gone, so code that walks a
  // set not on display must expect null.
  EXPECT_EQ(w.Vidicons[0].Icon, nullptr);
  EXPECT_EQ(w.Leaders[0].Button, nullptr);
}

TEST_F(MapForm, ABeaconLeadsToTheFirstNodeOfItsTargetAndCtrlOnlySelectsIt) {
  writePicture("门口");
  writePicture("仓库", Qt::darkYellow);
  // The three lists are beacons, cameras and detectors, in that order.
  writeMarkers("门口", {{leader("仓库", 0, 0), leader("无此图", 0.5, 0)}, {}, {}});
  open();
  show(QStringLiteral("门口"));
  press(shown().Leaders[0].Button, Qt::ControlModifier);
  // Lets a jump that was wrongly queued happen before the checks that the node has not changed.
  QApplication::processEvents();
  EXPECT_EQ(form_->FLeaderIndex, 0);
  EXPECT_EQ(form_->FCurrentNode, node(QStringLiteral("门口")));
  press(shown().Leaders[1].Button);  // no such map: only selected
  QApplication::processEvents();
  EXPECT_EQ(form_->FLeaderIndex, 1);
  EXPECT_EQ(form_->FCurrentNode, node(QStringLiteral("门口")));
  // The switch of maps may come after the press handler has returned, so the test waits for it.
  press(shown().Leaders[0].Button);
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return form_->FCurrentNode == node(QStringLiteral("仓库")); }));
  EXPECT_TRUE(form_->MapShown());
}

TEST_F(MapForm, MarkersAreAddedDraggedWithCtrlTiedToChannelsAndSavedToReadBackEqual) {
  writePicture("门口");
  open();
  show(QStringLiteral("门口"));
  form_->tb_AddVidiconClick();
  form_->tb_AddDetectorClick();
  form_->tb_AddLeaderClick();
  emap::TWatchers& w = shown();
  ASSERT_EQ(w.VidiconCount(), 1);
  QLabel* icon = w.Vidicons[0].Icon;
  EXPECT_EQ(icon->pos(), QPoint(0, 0));

  // Without Ctrl nothing moves; with it the corner jumps to the pointer.
  QMouseEvent plain(QEvent::MouseMove, QPointF(50, 30), icon->mapToGlobal(QPointF(50, 30)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(icon, &plain);
  EXPECT_EQ(icon->pos(), QPoint(0, 0));
  // From (0, 0) this step leads to (100, 75); the next adds (20, 0) and ends at (120, 75).
  ctrlDrag(icon, QPoint(100, 75));
  ctrlDrag(icon, QPoint(20, 0));
  EXPECT_EQ(icon->pos(), QPoint(120, 75));
  EXPECT_EQ(w.Vidicons[0].Caption->pos(), QPoint(152, 80));
  // Dragging writes the fractions back into the record: 120 / 400 = 0.3 and 75 / 300 = 0.25.
  EXPECT_DOUBLE_EQ(w.Vidicons[0].Record.X(), 0.3);
  EXPECT_DOUBLE_EQ(w.Vidicons[0].Record.Y(), 0.25);

  // Selecting shows the selected picture; associating takes the channel of the chosen node.
  press(icon);
  EXPECT_EQ(form_->FVidiconIndex, 0);
  // Picture 1 is the selected camera, 0 the plain one and 2 the one in alarm.
  EXPECT_TRUE(samePicture(icon, emap::vidiconPicture(1)));
  QString offered;
  // Stands in for running the dialog, which would block the test. It serves all three associate
  // handlers below and holds `offered` by reference.
  form_->RunPicker = [&](TElectronMapSetForm& picker) {
    offered = picker.tv_MapTree->topLevelItem(0)->text(0);
    for (QTreeWidgetItemIterator it(picker.tv_MapTree); *it != nullptr; ++it) {
      if ((*it)->text(0) == QStringLiteral("后门")) picker.tv_MapTree->setCurrentItem(*it);
    }
    // The number field exists only in detector mode, so it is null for the camera and the beacon.
    if (picker.se_DetectorNo != nullptr) picker.se_DetectorNo->setValue(4);
    picker.bt_OKClick();
    return picker.result();
  };
  form_->tb_ModVidiconClick();
  EXPECT_EQ(offered, QStringLiteral("地图列表"));
  EXPECT_EQ(w.Vidicons[0].Record.Name(), "后门");
  EXPECT_EQ(w.Vidicons[0].Record.ServerAddrGbk(), "10.0.0.7");
  EXPECT_EQ(w.Vidicons[0].Record.Channel(), 2);
  EXPECT_EQ(w.Vidicons[0].Caption->text(), QStringLiteral("后门"));
  EXPECT_EQ(icon->toolTip(), QStringLiteral("后门"));
  press(w.Detectors[0].Icon);
  form_->tb_ModDetectorClick();
  EXPECT_EQ(w.Detectors[0].Record.DetectorNo(), 3);  // shown to the operator as 4
  EXPECT_EQ(w.Detectors[0].Record.Channel(), 2);
  // Set directly, because a press without Ctrl would also try to follow the beacon.
  form_->FLeaderIndex = 0;
  form_->tb_ModLeaderClick();
  EXPECT_EQ(w.Leaders[0].Record.Target(), "后门");
  EXPECT_EQ(w.Leaders[0].Button->width(), 6 * 4 + 36);

  form_->tb_SaveClick();
  EXPECT_EQ(emap::readMarkerFile(folder_, "门口"), w.Content());
  // A 12-byte header, then one beacon of 64 bytes, one camera of 192 and one detector of 200: 468
  // in all.
  EXPECT_EQ(std::filesystem::file_size(folder_ / "门口.ifm"), 12u + 64 + 192 + 200);

  // Deleting moves the later markers up and clears the selection.
  form_->tb_AddVidiconClick();
  // Index 0 is the camera named 后门 and index 1 the new one without a name, so an empty name at
  // index 0 afterwards shows which was removed.
  form_->FVidiconIndex = 0;
  form_->tb_DelVidiconClick();
  EXPECT_EQ(w.VidiconCount(), 1);
  EXPECT_EQ(w.Vidicons[0].Record.Name(), "");
  EXPECT_EQ(form_->FVidiconIndex, -1);
  form_->tb_DelVidiconClick();  // nothing selected: nothing happens
  EXPECT_EQ(w.VidiconCount(), 1);
}

TEST_F(MapForm, SavingTheCountsZeroOneZeroWritesTwelvePlus192Bytes) {
  writePicture("门口");
  open();
  show(QStringLiteral("门口"));
  form_->tb_SaveClick();
  // A map with no markers still gets a file, which is just the header.
  EXPECT_EQ(std::filesystem::file_size(folder_ / "门口.ifm"), 12u);
  form_->tb_AddVidiconClick();
  form_->tb_SaveClick();
  EXPECT_EQ(std::filesystem::file_size(folder_ / "门口.ifm"), 12u + 192u);
  // Nothing displayed: nothing to save.
  show(QStringLiteral("大厅"));
  form_->tb_SaveClick();
  EXPECT_FALSE(emap::findMapFile(folder_, "大厅", ".ifm"));
}

TEST_F(MapForm, ThePickerRefusesWhatIsNoChannelAndKeepsItsKeys) {
  open();
  struct Case {
    int mode;
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {TElectronMapSetForm::kLeaderMode, "地图列表", true},
      {TElectronMapSetForm::kLeaderMode, "楼一", true},
      {TElectronMapSetForm::kVidiconMode, "地图列表", false},
      {TElectronMapSetForm::kVidiconMode, "楼一", false},   // has children
      {TElectronMapSetForm::kDetectorMode, "空组", false},  // names no channel
      {TElectronMapSetForm::kVidiconMode, "大厅", true},
      {TElectronMapSetForm::kDetectorMode, "仓库", true},
  };
  // Beacon mode takes groups and the root as well, since a beacon needs just a name; the other
  // modes need a node that resolves to a channel in the directory.
  for (const Case& c : cases) {
    settings::TChannelRecord found;
    EXPECT_EQ(TElectronMapSetForm::Acceptable(c.mode, node(QString::fromUtf8(c.text)), &directory_,
                                              &found),
              c.accepted)
        << c.mode << " " << c.text;
    // `found` is checked just for accepted camera and detector cases, where a channel has to be
    // looked up.
    if (c.accepted && c.mode != TElectronMapSetForm::kLeaderMode) {
      EXPECT_EQ(found.name(), c.text);
    }
  }

  TElectronMapSetForm picker(TElectronMapSetForm::kDetectorMode, form_->tv_MapTree->topLevelItem(0),
                             &directory_);
  EXPECT_TRUE(picker.windowTitle().endsWith(QStringLiteral("    设置电子地图")));
  // The operator sees 1 to 16, while the record stores one less, so 0 to 15.
  EXPECT_EQ(picker.se_DetectorNo->minimum(), 1);
  EXPECT_EQ(picker.se_DetectorNo->maximum(), 16);
  EXPECT_EQ(picker.se_DetectorNo->value(), 1);
  picker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
  EXPECT_EQ(QApplication::focusWidget(), picker.tv_MapTree);
  QTest::keyClick(picker.tv_MapTree, Qt::Key_Tab);
  QWidget* next = QApplication::focusWidget();
  // Focus may sit on the line edit inside the spin box rather than on the box itself; both count.
  EXPECT_TRUE(next == picker.se_DetectorNo || picker.se_DetectorNo->isAncestorOf(next));
  picker.tv_MapTree->setFocus();
  EXPECT_TRUE(picker.bt_OK->isDefault());
  // Return on the root is refused; on a channel it accepts.
  QTest::keyClick(picker.tv_MapTree, Qt::Key_Return);
  EXPECT_TRUE(picker.isVisible());
  for (QTreeWidgetItemIterator it(picker.tv_MapTree); *it != nullptr; ++it) {
    if ((*it)->text(0) == QStringLiteral("仓库")) picker.tv_MapTree->setCurrentItem(*it);
  }
  QTest::keyClick(picker.tv_MapTree, Qt::Key_Return);
  EXPECT_EQ(picker.result(), QDialog::Accepted);
  ASSERT_TRUE(picker.ChosenChannel.has_value());
  // Servers count from 0 and 仓库 belongs to 楼二, the second one.
  EXPECT_EQ(picker.ChosenChannel->serverIndex(), 1);

  TElectronMapSetForm cancelled(TElectronMapSetForm::kLeaderMode,
                                form_->tv_MapTree->topLevelItem(0), &directory_);
  EXPECT_EQ(cancelled.se_DetectorNo, nullptr);
  cancelled.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cancelled));
  QTest::keyClick(cancelled.tv_MapTree, Qt::Key_Escape);
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
  EXPECT_FALSE(cancelled.isVisible());
}

TEST_F(MapForm, ADetectorAlarmMarksOnlyTheDetectorOfItsNumber) {
  writePicture("门口");
  writeMarkers("门口",
               {{},
                {camera("门口", "10.0.0.7", 0, 0, 0)},
                {detector("10.0.0.7", 0, 2, 0.1, 0.1), detector("10.0.0.7", 0, 3, 0.2, 0.2),
                 detector("10.0.0.7", 1, 3, 0.3, 0.3), detector("10.0.0.8", 0, 3, 0.4, 0.4)}});
  open();
  // Hidden first, so that becoming visible can be put down to the alarm.
  form_->hide();
  // Address, channel and detector number must all agree. Detector 0 differs in number, 2 in
  // channel and 3 in server, which leaves index 1.
  alarm(report("10.0.0.7", 0, '?', 3));
  ASSERT_TRUE(testsupport::waitUntil([&] { return form_->isVisible(); }));
  EXPECT_EQ(form_->FCurrentNode, node(QStringLiteral("门口")));
  emap::TWatchers& w = shown();
  const bool expected[] = {false, true, false, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.Detectors[static_cast<std::size_t>(i)].AlarmState, expected[i]) << i;
  }
  EXPECT_FALSE(w.Vidicons[0].AlarmState);  // a sensor alarm is no camera alarm
  EXPECT_TRUE(samePicture(w.Detectors[1].Icon, emap::detectorPicture(2)));
  EXPECT_TRUE(samePicture(w.Detectors[0].Icon, emap::detectorPicture(0)));
  EXPECT_EQ(form_->QueuedAlarms(), 0u);

  // The alarm state is never stored.
  form_->tb_SaveClick();
  const auto saved = emap::readMarkerFile(folder_, "门口");
  // Byte 176 of the detector record is its alarm state. It is written as 0 although this
  // detector's AlarmState is still true in memory.
  EXPECT_EQ(saved.Detectors[1].bytes()[176], 0);
}

TEST_F(MapForm, AnAlarmMatchingTwoMapsLeavesTheLaterOneShown) {
  writePicture("门口");
  writePicture("仓库", Qt::darkYellow);
  // The same server channel on two maps (a camera is found by address and channel only).
  writeMarkers("门口", {{}, {camera("门口", "10.0.0.8", 0, 0.1, 0.1)}, {}});
  writeMarkers("仓库", {{}, {camera("仓库", "10.0.0.8", 0, 0.5, 0.5)}, {}});
  open();
  form_->hide();
  form_->cb_AutoShowForAlarm->setChecked(false);
  // 门口 comes before 仓库 in the tree, so the last match stays on display. The match uses the address
  // in the marker, not the server its map hangs under: 门口 belongs to 10.0.0.7.
  alarm(report("10.0.0.8", 0, '>', 0));
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return form_->FCurrentNode == node(QStringLiteral("仓库")); }));
  EXPECT_FALSE(form_->isVisible());  // not ticked: the map changes, the window stays hidden
  // Both matching cameras are marked, including the one whose map is not on display.
  EXPECT_TRUE(form_->WatchersOf(node(QStringLiteral("门口")))->Vidicons[0].AlarmState);
  EXPECT_TRUE(samePicture(shown().Vidicons[0].Icon, emap::vidiconPicture(2)));

  // A report that matches no marker shows nothing and pops nothing up.
  form_->cb_AutoShowForAlarm->setChecked(true);
  alarm(report("10.0.0.9", 0, '>', 0));
  // An unwanted pop-up would come from the event loop, so it gets time to appear before the check.
  QTest::qWait(50);
  EXPECT_FALSE(form_->isVisible());
  // A report without a match is taken off the queue as well, so it cannot come up again with a
  // later message.
  EXPECT_EQ(form_->QueuedAlarms(), 0u);
  // An empty queue: the message does nothing.
  platform::postMessage(form_.get(), msg::kAlarmQueued, 1, 0);
  QTest::qWait(20);
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(MapForm, LoadingAPictureStoresItAsJpgAndNeverReplacesIt) {
  open();
  // The odd extension shows that the stored name takes nothing from the source file's suffix.
  const auto source = root_.path() / "Plan.JPEG";
  QImage first(40, 30, QImage::Format_RGB32);
  first.fill(Qt::red);
  ASSERT_TRUE(first.save(QString::fromStdString(source.string()), "JPEG"));
  // Stands in for the file dialog and returns the same path on both loads.
  form_->ChoosePicture = [&] { return QString::fromStdString(source.string()); };
  form_->tv_MapTree->setCurrentItem(node(QStringLiteral("../x")));
  form_->tb_LoadMapClick();
  // The slash becomes %2F, so the node "../x" yields a file inside the folder rather than one
  // beside it.
  const auto stored = folder_ / "..%2Fx.jpg";
  ASSERT_TRUE(std::filesystem::exists(stored));
  EXPECT_EQ(TElectronMapForm::IconIndex(node(QStringLiteral("../x"))), 1);
  // A default-made iterator is the end, so this counts the entries: the picture alone, with no
  // marker file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
  const auto before = std::filesystem::file_size(stored);

  // Differs in size and colour, so a replacement would show in the file size and in the 40 x 30
  // check at the end.
  QImage second(400, 300, QImage::Format_RGB32);
  second.fill(Qt::blue);
  ASSERT_TRUE(second.save(QString::fromStdString(source.string()), "JPEG"));
  form_->tb_LoadMapClick();
  EXPECT_EQ(std::filesystem::file_size(stored), before);
  show(QStringLiteral("../x"));
  EXPECT_EQ(form_->pn_MapPanel->pixmap().size(), QSize(40, 30));
}

TEST_F(MapForm, DeletingTheShownMapClearsItAndItsSelections) {
  writePicture("门口");
  writeMarkers("门口", {{}, {camera("门口", "10.0.0.7", 0, 0.5, 0.5)}, {}});
  open();
  show(QStringLiteral("门口"));
  // Selected by hand so that the later -1 proves the deletion cleared it.
  form_->FVidiconIndex = 0;
  form_->tb_DelMapClick();
  EXPECT_EQ(TElectronMapForm::IconIndex(node(QStringLiteral("门口"))), 0);
  // Deleting the map drops the marker set too, so shown() must not be used until the node has been
  // displayed again.
  EXPECT_EQ(form_->WatchersOf(node(QStringLiteral("门口"))), nullptr);
  EXPECT_FALSE(form_->MapShown());
  EXPECT_TRUE(form_->pn_MapPanel->pixmap().isNull());
  EXPECT_EQ(form_->FVidiconIndex, -1);
  // Both files are gone, the picture and the markers.
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
  // A new picture and a display later: an empty set of markers from no file.
  writePicture("门口");
  show(QStringLiteral("门口"));
  ASSERT_NE(form_->WatchersOf(node(QStringLiteral("门口"))), nullptr);
  EXPECT_EQ(shown().VidiconCount(), 0);
}

TEST_F(MapForm, TheTreeIsBuiltAgainWhenTheDirectoryChangesKeepingTheMarkers) {
  writePicture("门口");
  open();
  show(QStringLiteral("门口"));
  form_->tb_AddVidiconClick();  // not saved
  // The marker and its alarm state exist in memory alone, so finding them after the rebuild proves
  // they were carried over and not read from a file.
  shown().Vidicons[0].AlarmState = true;
  writePicture("新门");

  // 门口 moves from first to second place among the children, so its markers cannot be carried over
  // by position.
  directory_.AssignRecords(settings::packChannels({channel("新门", 5, 1), channel("门口", 0, 1)}),
                           settings::packGroups({group("楼一", "10.0.0.7", 1)}));
  form_->RebuildTree();
  QTreeWidgetItem* again = node(QStringLiteral("门口"));
  ASSERT_NE(again, nullptr);
  // The current node has to point to the new item, as the rebuild replaced the old ones.
  EXPECT_EQ(form_->FCurrentNode, again);
  EXPECT_TRUE(form_->MapShown());
  ASSERT_EQ(shown().VidiconCount(), 1);
  EXPECT_TRUE(shown().Vidicons[0].AlarmState);
  ASSERT_NE(shown().Vidicons[0].Icon, nullptr);
  EXPECT_TRUE(samePicture(shown().Vidicons[0].Icon, emap::vidiconPicture(2)));
  EXPECT_EQ(TElectronMapForm::IconIndex(node(QStringLiteral("新门"))), 1);
  EXPECT_NE(form_->WatchersOf(node(QStringLiteral("新门"))), nullptr);
  EXPECT_EQ(node(QStringLiteral("仓库")), nullptr);

  // The shown node goes away: nothing is shown.
  directory_.AssignRecords(settings::packChannels({channel("新门", 5, 1)}),
                           settings::packGroups({group("楼一", "10.0.0.7", 1)}));
  // With 门口 gone there is no node to return to, so the current node becomes null and the panel is
  // cleared.
  form_->RebuildTree();
  EXPECT_EQ(form_->FCurrentNode, nullptr);
  EXPECT_FALSE(form_->MapShown());
  EXPECT_TRUE(form_->pn_MapPanel->pixmap().isNull());
}

TEST_F(MapForm, HidingTheTreeFoldsTheSplitterAndExitHidesTheWindow) {
  open();
  // The same handler hides and shows the tree. The handle goes to 0 with it, so that no strip is
  // left at the edge, and back to 3 on the second click.
  form_->tb_HideTreeClick();
  EXPECT_TRUE(form_->tv_MapTree->isHidden());
  EXPECT_EQ(form_->sp_Splitter->handleWidth(), 0);
  form_->tb_HideTreeClick();
  EXPECT_FALSE(form_->tv_MapTree->isHidden());
  EXPECT_EQ(form_->sp_Splitter->handleWidth(), 3);
  // The form object lives on after this; the window is just hidden and can be shown again.
  form_->tb_ExitClick();
  EXPECT_FALSE(form_->isVisible());
}

}  // namespace
