// The speed-dome dialog: its buttons' datagrams at a scripted server, the cruise on a test
// clock, the lists' editors and the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>

#include "platform/drives.h"
#include "ptz/speed_dome_form.h"
#include "tests/ptz/pad_fixture.h"
#include "tests/support/test_support.h"

namespace {

using padtest::brief;
using padtest::decode;
using padtest::Pad;

std::vector<std::string> briefs(const std::vector<QByteArray>& ds) {
  std::vector<std::string> out;
  for (const QByteArray& d : ds) out.push_back(brief(d));
  return out;
}

// Declare a Dome after its Pad: locals are destroyed in reverse order, so the dialog goes before
// the pad and the grid whose pointers it was given.
struct Dome {
  explicit Dome(Pad& p)
      : form(std::make_unique<TSpeedDomeForm>(&p.grid.form, p.pad.get(), p.grid.info.get(),
                                              [](const std::string& dos) {
                                                // The dialog asks for its folder by DOS path;
                                                // mapping it first keeps the folder inside the
                                                // test's own file tree, and a path that does not map
                                                // gives false.
                                                const auto f = platform::mapDosPath(dos);
                                                return f && std::filesystem::create_directories(*f);
                                              })) {
    form->CruiseTimer->stop();  // the test is the clock
  }
  std::unique_ptr<TSpeedDomeForm> form;
};

// Adds an entry the way a user does, through the editor and its OK button, to the list of the
// channel selected at that moment. The entry's check box is left alone, so a test that needs the
// entry switched on checks it afterwards.
void addCruise(TSpeedDomeForm& f, int preset, int holding) {
  f.tb_CruiseAdd->click();
  f.se_CruisePreset->setValue(preset);
  f.se_CruiseHolding->setValue(holding);
  f.bt_CruiseOK->click();
}

TEST(SpeedDomeForm, PresetAndScanButtonsSendTheirCommandsForTheChosenChannel) {
  Pad p(4);
  Dome d(p);
  TSpeedDomeForm& f = *d.form;
  // The suffix is four spaces and the 12 characters of "Pre-position", hence 16.
  EXPECT_EQ(f.windowTitle().right(16), QStringLiteral("    Pre-position"));
  ASSERT_EQ(f.cb_Channel->count(), 49);
  EXPECT_EQ(f.cb_Channel->itemText(48), QStringLiteral("49"));
  // The index is zero-based while the labels start at 1: index 2 shows as "3" and goes out as
  // channel number 2.
  f.cb_Channel->setCurrentIndex(2);
  f.se_Preset->setValue(42);
  f.bt_Setup->click();
  f.bt_Use->click();
  f.bt_Delete->click();
  f.se_ScanStart->setValue(3);
  f.se_ScanEnd->setValue(9);
  f.bt_ScanStart->click();
  f.bt_ScanStop->click();
  // Waiting for five datagrams and then settling catches a surplus one as well as a missing one.
  ASSERT_TRUE(p.peer.waitFor(5));
  EXPECT_EQ(
      briefs(p.peer.settle()),
      (std::vector<std::string>{"start 15 a1=42 a2=0", "start 16 a1=42 a2=0", "start 17 a1=42 a2=0",
                                "start 18 a1=3 a2=9", "stop 18 a1=3 a2=9"}));
  for (const QByteArray& g : p.peer.received) EXPECT_EQ(decode(g).channelNo, 2);
  EXPECT_FALSE(p.pad->RepeatTimer->isActive()) << "preset commands do not repeat";

  // A channel beyond the server's channels sends nothing.
  p.peer.clear();
  // The list offers 49 channels whatever the server has; with four channels the valid indexes are
  // 0 to 3, so index 10 has no target.
  f.cb_Channel->setCurrentIndex(10);
  f.bt_Use->click();
  EXPECT_TRUE(p.peer.settle(150).empty());
}

TEST(SpeedDomeForm, TheCruiseCallsPresetsOneTwoOneTwoAtSecondsOneSixSixteenTwentyOne) {
  Pad p(2);
  Dome d(p);
  TSpeedDomeForm& f = *d.form;
  f.SelectChannel(1);
  // The holding time is how long the cruise stays before the next call: preset 1 at second 1,
  // preset 2 at 1 + 5 = 6, preset 1 again at 6 + 10 = 16 and preset 2 at 16 + 5 = 21.
  addCruise(f, 1, 5);
  addCruise(f, 2, 10);
  ASSERT_EQ(f.lv_Cruise->topLevelItemCount(), 2);
  // Both entries need their own check mark besides the cruise switch below, as the list's check
  // box is what enables an entry.
  for (int i = 0; i < 2; ++i) f.lv_Cruise->topLevelItem(i)->setCheckState(0, Qt::Checked);
  f.cb_CruiseStart->setChecked(true);
  ASSERT_TRUE(f.Records[1].cruiseOn());
  ASSERT_TRUE(f.Records[1].cruiseEnabled(1));

  std::vector<std::string> calls;
  // The 22 ticks take in the fourth call at second 21 and end well before the next one, due at 31.
  for (int second = 1; second <= 22; ++second) {
    f.CruiseTimerTimer();
    QCoreApplication::processEvents();  // the posted cruise step
    // Settling within every tick ties a datagram to the second that caused it.
    for (const QByteArray& g : p.peer.settle(30)) {
      calls.push_back(std::to_string(second) + " " + brief(g) + " ch" +
                      std::to_string(decode(g).channelNo));
    }
    // The peer keeps all it has received, so without this the next tick would report the same
    // datagrams again.
    p.peer.clear();
  }
  EXPECT_EQ(calls,
            (std::vector<std::string>{"1 start 16 a1=1 a2=0 ch1", "6 start 16 a1=2 a2=0 ch1",
                                      "16 start 16 a1=1 a2=0 ch1", "21 start 16 a1=2 a2=0 ch1"}));

  // Switched off, nothing more is called.
  f.cb_CruiseStart->setChecked(false);
  // Twenty more ticks pass second 31, where a cruise still running would have made its next call.
  for (int second = 0; second < 20; ++second) f.CruiseTimerTimer();
  EXPECT_TRUE(p.peer.settle(100).empty());
}

TEST(SpeedDomeForm, TheListEditorsAddEditAndDeleteRowsAndEntries) {
  Pad p(1);
  Dome d(p);
  TSpeedDomeForm& f = *d.form;
  addCruise(f, 5, 60);
  addCruise(f, 6, 70);
  addCruise(f, 7, 80);
  EXPECT_FALSE(f.pn_CruiseEdit->isVisible());
  // Edit and delete work on the current row, so the row is chosen before the button is clicked.
  f.lv_Cruise->setCurrentItem(f.lv_Cruise->topLevelItem(1));
  f.tb_CruiseEdit->click();
  EXPECT_EQ(f.se_CruisePreset->value(), 6);
  EXPECT_EQ(f.se_CruiseHolding->value(), 70);
  f.se_CruiseHolding->setValue(75);
  f.bt_CruiseCancel->click();
  EXPECT_EQ(f.Records[0].cruiseHolding(1), 70) << "cancel changes nothing";
  f.tb_CruiseEdit->click();
  f.se_CruiseHolding->setValue(75);
  f.bt_CruiseOK->click();
  EXPECT_EQ(f.Records[0].cruiseHolding(1), 75);
  EXPECT_EQ(f.lv_Cruise->topLevelItem(1)->text(1), QStringLiteral("75"));
  // The third entry is the one checked, so that the deletion below can show whether the mark moves
  // with its entry.
  f.lv_Cruise->topLevelItem(2)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(f.Records[0].cruiseEnabled(2)) << "the check box is the entry's switch";
  f.lv_Cruise->setCurrentItem(f.lv_Cruise->topLevelItem(0));
  // Deleting entry 0 moves the others down: preset 6 goes to index 0, preset 7 with its check mark
  // goes from 2 to 1, and the freed index 2 reads -1.
  f.tb_CruiseDelete->click();
  ASSERT_EQ(f.lv_Cruise->topLevelItemCount(), 2);
  EXPECT_EQ(f.lv_Cruise->topLevelItem(1)->checkState(0), Qt::Checked);
  EXPECT_EQ(f.Records[0].cruisePreset(0), 6);
  EXPECT_TRUE(f.Records[0].cruiseEnabled(1));
  EXPECT_EQ(f.Records[0].cruisePreset(2), -1);

  f.tb_AlarmAdd->click();
  f.se_AlarmPreset->setValue(12);
  f.se_AlarmPosition->setValue(3);
  f.bt_AlarmOK->click();
  f.tb_AlarmAdd->click();
  f.se_AlarmPreset->setValue(13);
  f.bt_AlarmOK->click();
  f.lv_Alarm->setCurrentItem(f.lv_Alarm->topLevelItem(0));
  f.tb_AlarmDelete->click();
  EXPECT_EQ(f.Records[0].alarmCount(), 1);
  EXPECT_EQ(f.Records[0].alarmPreset(0), 13);
  f.cb_AlarmStart->setChecked(true);
  EXPECT_TRUE(f.Records[0].alarmOn());

  // Another channel shows its own lists, and coming back shows these again.
  f.SelectChannel(1);
  EXPECT_EQ(f.lv_Cruise->topLevelItemCount(), 0);
  EXPECT_FALSE(f.cb_AlarmStart->isChecked());
  f.SelectChannel(0);
  EXPECT_EQ(f.lv_Cruise->topLevelItemCount(), 2);
  EXPECT_EQ(f.lv_Alarm->topLevelItem(0)->text(0), QStringLiteral("13"));
}

TEST(SpeedDomeForm, TheKeyboardAloneWorksTheDialog) {
  Pad p(1);
  Dome d(p);
  TSpeedDomeForm& f = *d.form;
  f.show();
  // Focus arrives through the event loop after the window is shown, so it has to be waited for
  // before any key is sent.
  ASSERT_TRUE(testsupport::waitUntil([&] { return f.cb_Channel->hasFocus(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(f.se_Preset->hasFocus()) << "Tab follows the rows";
  EXPECT_TRUE(f.bt_Save->isDefault());
  // Escape with an editor open closes the editor only, and Return is its OK meanwhile.
  f.tb_CruiseAdd->click();
  // The default button is what Return presses; it moves to the editor's OK while the editor is
  // open and back to Save once it closes.
  EXPECT_TRUE(f.bt_CruiseOK->isDefault());
  EXPECT_TRUE(f.se_CruisePreset->hasFocus());
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_FALSE(f.pn_CruiseEdit->isVisible());
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.bt_Save->isDefault());
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_FALSE(f.isVisible());
  // Escape left the editor without adding the entry it was opened for.
  EXPECT_EQ(f.Records[0].cruiseCount(), 0);
}

TEST(SpeedDomeForm, EachListsCancelClosesItsOwnEditor) {
  Pad p(1);
  Dome d(p);
  TSpeedDomeForm& f = *d.form;
  // A child widget counts as visible only while its window is shown, so the visibility checks
  // below need this.
  f.show();
  f.tb_CruiseAdd->click();
  f.tb_AlarmAdd->click();
  ASSERT_TRUE(f.pn_CruiseEdit->isVisible());
  ASSERT_TRUE(f.pn_AlarmEdit->isVisible());
  f.bt_AlarmCancel->click();
  EXPECT_FALSE(f.pn_AlarmEdit->isVisible());
  EXPECT_TRUE(f.pn_CruiseEdit->isVisible()) << "the other list's editor stays open";
  f.bt_CruiseCancel->click();
  EXPECT_FALSE(f.pn_CruiseEdit->isVisible());
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.Records[0].cruiseCount() + f.Records[0].alarmCount(), 0);
}

TEST(SpeedDomeForm, StartsFromTheFileAndSavesAll49Records) {
  Pad p(1);
  // This is the dialog's own folder, mapped the same way as in the Dome callback, so the test and
  // the dialog touch the same file.
  const auto folder = *platform::mapDosPath(p.grid.info->DataPath + "SDSet\\");
  {
    // No folder and no file: both are made, and every channel has its defaults.
    Dome d(p);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "SDSet.imf"));
    EXPECT_EQ(std::filesystem::file_size(folder / "SDSet.imf"), 0u);
    EXPECT_EQ(d.form->RecordsRead, 0);
    EXPECT_EQ(d.form->FilePath(), folder / "SDSet.imf");
  }
  {
    // A file of three records: channels 1..3 from it, the rest at their defaults.
    std::ofstream out(folder / "SDSet.imf", std::ios::binary | std::ios::trunc);
    // The scan starts are 10, 11 and 12, so each record can be told from its neighbours and
    // channel index 2 must show 12.
    for (int k = 0; k < 3; ++k) {
      TSpeedDomeRecord r;
      r.setScanStart(k + 10);
      r.setCruise(0, true, k, 4);
      out.write(reinterpret_cast<const char*>(r.bytes().data()), TSpeedDomeRecord::kSize);
    }
  }
  Dome d(p);
  TSpeedDomeForm& f = *d.form;
  EXPECT_EQ(f.RecordsRead, 3);
  f.SelectChannel(2);
  EXPECT_EQ(f.se_ScanStart->value(), 12);
  ASSERT_EQ(f.lv_Cruise->topLevelItemCount(), 1);
  EXPECT_EQ(f.lv_Cruise->topLevelItem(0)->checkState(0), Qt::Checked);
  f.SelectChannel(3);
  EXPECT_EQ(f.se_ScanStart->value(), 0);
  EXPECT_EQ(f.lv_Cruise->topLevelItemCount(), 0);
  // The last record lies far past the three in the file and must equal a freshly constructed one.
  EXPECT_TRUE(f.Records[48] == TSpeedDomeRecord());

  f.SelectChannel(48);
  // The last channel gets large values, so the reload below checks the final record and a holding
  // time that does not fit in 16 bits.
  addCruise(f, 200, 1000000);
  f.se_ScanEnd->setValue(255);
  f.bt_Save->click();
  // 359464 is 49 times 7336 bytes: channels that were not edited are written too.
  EXPECT_EQ(std::filesystem::file_size(folder / "SDSet.imf"), 359464u);
  // A second dialog reads the file from disk, so the comparison covers saving and loading together
  // rather than the first dialog's memory.
  Dome again(p);
  EXPECT_EQ(again.form->RecordsRead, 49);
  for (int k = 0; k < 49; ++k) EXPECT_TRUE(again.form->Records[k] == f.Records[k]) << k;
  EXPECT_EQ(again.form->Records[48].cruiseHolding(0), 1000000);
}

}  // namespace
