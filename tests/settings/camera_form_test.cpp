// Cameras in the connection settings dialog: a channel of a group can be a standard IP camera,
// kept in a list of our own beside the directory's records, which stay exactly what they were.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <iterator>

#include "platform/store.h"
#include "settings/net_set_form.h"
#include "tests/support/test_support.h"

namespace {

using platform::kLocalMachine;
using settings::kClientKey;
using settings::TArithmetic;
using settings::TCameraRecord;
using settings::TCameraSet;
using settings::TChannelRecord;
using settings::TGroupRecord;
using settings::TNetClientSet;

// Asks for the size first and then reads exactly that many bytes. A negative size is clamped to
// zero, so such a value comes back as an empty vector and not as a huge allocation.
std::vector<std::uint8_t> storedValue(std::string_view name) {
  const int size = TArithmetic::RegDataSize(kLocalMachine, kClientKey, name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(size, 0)));
  TArithmetic::ReadRegBinary(kLocalMachine, kClientKey, name, bytes.data(),
                             static_cast<int>(bytes.size()));
  return bytes;
}

// Reports whether a notice was visible and closes each one it finds, so the next call does not see
// an old one. It runs after the click that raised the notice, so it depends on notices that do not
// block.
bool noticeShown(QWidget* dialog) {
  bool shown = false;
  for (auto* box : dialog->findChildren<QMessageBox*>(QStringLiteral("notice"))) {
    shown = shown || box->isVisible();
    box->close();
  }
  return shown;
}

// "北区" (Id 5, a DVR with 3 channels), then "摄像机" (Id 9, 2 channels; its channel 2 is a
// camera). Ids are stored sparse so the dialog's renumbering shows.
class CameraFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TGroupRecord> groups;
    std::vector<TChannelRecord> channels;
    int index = 0;
    for (const auto& [name, id, count] :
         std::vector<std::tuple<std::string, int, int>>{{"北区", 5, 3}, {"摄像机", 9, 2}}) {
      TGroupRecord g;
      g.setName(name);
      g.setId(id);
      settings::TPortSet ports;
      TArithmetic::SetDefaultPorts(ports);
      g.setPorts(ports);
      groups.push_back(g);
      for (int i = 0; i < count; ++i) {
        TChannelRecord c;
        c.setEnabled(true);
        c.setName(name + std::to_string(i + 1));
        // Stored channel numbers count from 0 within their group, while the editor's spin box
        // counts from 1.
        c.setChannelNo(i);
        c.setServerIndex(index);
        c.setGroupId(id);
        channels.push_back(c);
      }
      ++index;
    }
    ASSERT_EQ(TNetClientSet::SaveGroups(groups), 0);
    ASSERT_EQ(TNetClientSet::SaveChannels(channels), 0);
    TCameraRecord cam;
    // The camera is tied to its channel by group id and channel number alone: 9 and 1 mean the
    // second channel of the second group. If the group is renumbered, this id has to follow.
    cam.setGroupId(9);
    cam.setChannelNo(1);
    cam.setAddress("rtsp://127.0.0.1:8554/gate");
    cam.setUserName("viewer");
    cam.setPassword("Gx4#cam");
    ASSERT_EQ(TCameraSet::Save({cam}), 0);
    // The static Save calls write to the store and not to this object, so it must be reloaded
    // before the dialog is built from it.
    directory_.Reload();
    open();
  }
  void open() {
    form_ = std::make_unique<TNetSetForm>(directory_);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  // The group has to be made current first, because the rows of the port list are looked up after
  // that. Rows count from 0. A failed ASSERT leaves only this helper, not the calling test.
  void select(const QString& group, int row) {
    const auto found = form_->tv_GroupTree->findItems(group, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.isEmpty());
    form_->tv_GroupTree->setCurrentItem(found.first());
    QTreeWidgetItem* r = form_->lv_PortList->topLevelItem(row);
    ASSERT_NE(r, nullptr);
    form_->lv_PortList->setCurrentItem(r);
  }
  // Reloads after accepting, so that the checks see what was stored and not what the dialog still
  // holds.
  void pressOkAndReload() {
    form_->bt_OK->click();
    ASSERT_EQ(form_->result(), QDialog::Accepted);
    directory_.Reload();
  }
  // The dialog gives out new ids on saving, so tests find a group by name. A missing name gives
  // -1.
  std::int32_t idOf(const std::string& name) const {
    for (const auto& g : directory_.Groups) {
      if (g.name() == name) return g.id();
    }
    return -1;
  }

  // Declared first and so destroyed last: the dialog goes before the directory it was built on,
  // and both before the data root.
  testsupport::ScopedDataRoot root_;
  TNetClientSet directory_;
  std::unique_ptr<TNetSetForm> form_;
};

TEST_F(CameraFormTest, AStoredCameraShowsInTheEditorAndFollowsItsGroupsFreshId) {
  select(QStringLiteral("摄像机"), 0);
  form_->sb_ModPortItemClick();
  EXPECT_FALSE(form_->cb_Camera->isChecked()) << "a DVR channel";
  EXPECT_FALSE(form_->ed_CameraAddress->isEnabled());
  form_->sb_PortSetCancelClick();

  select(QStringLiteral("摄像机"), 1);
  EXPECT_TRUE(form_->lv_PortList->topLevelItem(1)->toolTip(0).contains("rtsp://127.0.0.1:8554"));
  form_->sb_ModPortItemClick();
  ASSERT_TRUE(form_->pn_CameraPannel->isVisible());
  EXPECT_TRUE(form_->cb_Camera->isChecked());
  EXPECT_TRUE(form_->ed_CameraAddress->isEnabled());
  EXPECT_EQ(form_->ed_CameraAddress->text(), QStringLiteral("rtsp://127.0.0.1:8554/gate"));
  EXPECT_EQ(form_->ed_CameraUser->text(), QStringLiteral("viewer"));
  EXPECT_EQ(form_->ed_CameraPassword->text(), QStringLiteral("Gx4#cam"));
  EXPECT_EQ(form_->ed_CameraPassword->echoMode(), QLineEdit::Password);
  // The second entry is the UDP transport, as the udp() check after the reload shows.
  form_->cb_CameraTransport->setCurrentIndex(1);
  // This confirms the channel editor only; the change reaches the store when the dialog's own OK
  // is pressed.
  form_->sb_PortSetOKClick();
  EXPECT_TRUE(form_->pn_CameraPannel->isHidden());

  pressOkAndReload();
  ASSERT_EQ(directory_.Cameras.Records.size(), 1u);
  const TCameraRecord& c = directory_.Cameras.Records[0];
  EXPECT_EQ(c.groupId(), idOf("摄像机")) << "renumbered with its group";
  EXPECT_NE(c.groupId(), 9);
  EXPECT_EQ(c.channelNo(), 1);
  EXPECT_TRUE(c.udp());
  EXPECT_EQ(c.password(), "Gx4#cam");
  // The camera's password is sealed at rest like the groups' passwords.
  const auto file = platform::store().file();
  // Closed before the raw files are read, with the path fetched beforehand. The "-wal" file is
  // searched too, as SQLite's write-ahead log can hold recent writes that are not yet in the main
  // file. If it does not exist, it reads as empty and passes.
  platform::closeStore();
  for (const auto& f : {file, std::filesystem::path(file.string() + "-wal")}) {
    std::ifstream in(f, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("Gx4#cam"), std::string::npos) << f;
  }
}

TEST_F(CameraFormTest, MakingAChannelACameraLeavesTheDirectorysRecordsByteForByte) {
  // The records as the dialog stores them with the one camera it started with.
  form_->bt_OK->click();
  directory_.Reload();
  // The snapshot follows a first save because that save already renumbers the sparse ids 5 and 9.
  // Taken earlier, it would differ for that reason alone.
  const auto groups = storedValue(settings::kGroupInfoValue);
  const auto channels = storedValue(settings::kChannelInfoValue);

  open();
  select(QStringLiteral("北区"), 2);
  form_->sb_ModPortItemClick();
  // A click toggles the box, so here it turns a DVR channel into a camera, and the same click
  // further down turns the stored camera back.
  form_->cb_Camera->click();
  form_->ed_CameraAddress->setText(QStringLiteral("rtsp://192.0.2.7/stream1"));
  form_->sb_PortSetOKClick();
  // Unmaking the other one.
  select(QStringLiteral("摄像机"), 1);
  form_->sb_ModPortItemClick();
  form_->cb_Camera->click();
  form_->sb_PortSetOKClick();
  pressOkAndReload();

  // One channel became a camera and another stopped being one, yet both record lists must be
  // identical: the change may show in the camera list alone.
  EXPECT_EQ(storedValue(settings::kGroupInfoValue), groups);
  EXPECT_EQ(storedValue(settings::kChannelInfoValue), channels);
  ASSERT_EQ(directory_.Cameras.Records.size(), 1u);
  EXPECT_EQ(directory_.Cameras.Records[0].groupId(), idOf("北区"));
  EXPECT_EQ(directory_.Cameras.Records[0].channelNo(), 2);
  EXPECT_EQ(directory_.Cameras.Records[0].address(), "rtsp://192.0.2.7/stream1");
  EXPECT_FALSE(directory_.Cameras.Records[0].udp());
}

TEST_F(CameraFormTest, TheEditorRefusesACameraItCouldNotFindOrOpen) {
  struct Case {
    const char* name;
    QString address;
    int channel;  // 1-based, as the spin box shows it
  };
  // The first three cases keep channel 3, the edited row's own number, so the address is the only
  // thing wrong. The last has a good address but takes number 1, which belongs to the first row.
  const Case cases[] = {
      {"no address", QString(), 3},
      {"not rtsp", QStringLiteral("http://192.0.2.7/stream"), 3},
      {"only the scheme", QStringLiteral("rtsp://"), 3},
      {"a number another connection of the group has", QStringLiteral("rtsp://192.0.2.7/s"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select(QStringLiteral("北区"), 2);
    form_->sb_ModPortItemClick();
    // Clicking unconditionally would untick a box that is already on, and the address would then
    // not be checked as a camera's.
    if (!form_->cb_Camera->isChecked()) form_->cb_Camera->click();
    form_->ed_CameraAddress->setText(c.address);
    form_->se_PortMainChannel->setValue(c.channel);
    form_->sb_PortSetOKClick();
    EXPECT_TRUE(noticeShown(form_.get()));
    EXPECT_TRUE(form_->pn_ClientPortSetPannel->isVisible()) << "the editor stays open";
    // Cancelling drops the refused input, so each case starts from the stored channel.
    form_->sb_PortSetCancelClick();
  }
  // Saving the whole dialog afterwards proves that none of the refused edits was kept along the
  // way.
  pressOkAndReload();
  ASSERT_EQ(directory_.Cameras.Records.size(), 1u) << "only the stored camera";
  EXPECT_EQ(directory_.Cameras.Records[0].groupId(), idOf("摄像机"));
}

}  // namespace
