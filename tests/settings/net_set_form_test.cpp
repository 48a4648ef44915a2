// The connection settings dialog, driven through its named controls under the offscreen platform.
#include "settings/net_set_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <iterator>

#include "platform/osk.h"
#include "platform/store.h"
#include "tests/support/test_support.h"
#include "tests/support/type_text.h"

namespace {

using platform::kLocalMachine;
using settings::kClientKey;
using settings::TArithmetic;
using settings::TChannelRecord;
using settings::TGroupRecord;
using settings::TNetClientSet;
using settings::TPortSet;

TGroupRecord group(const std::string& name, std::int32_t id, std::int32_t parentId,
                   const std::string& password = {}) {
  TGroupRecord g;
  g.setName(name);
  g.setAddress("10.0.0." + std::to_string(id));
  g.setUserName("admin");
  g.setPassword(password);
  TPortSet p;
  TArithmetic::SetDefaultPorts(p);
  g.setPorts(p);
  g.setId(id);
  g.setParentId(parentId);
  return g;
}

// Builds records that differ in a predictable way: ticks alternate starting with on, names count
// from 1, channel numbers count from 0 and smoothness cycles through 0, 1, 2. With the prefix "北",
// i = 2 gives "北3", enabled, channelNo 2, smoothness 2.
std::vector<TChannelRecord> channels(int count, std::int32_t groupId, int serverIndex,
                                     const std::string& prefix) {
  std::vector<TChannelRecord> out;
  for (int i = 0; i < count; ++i) {
    TChannelRecord c;
    c.setEnabled(i % 2 == 0);
    c.setName(prefix + std::to_string(i + 1));
    c.setChannelNo(i);
    c.setSmoothness(i % 3);
    c.setServerIndex(serverIndex);
    c.setGroupId(groupId);
    out.push_back(c);
  }
  return out;
}

// Asks for the size first and then reads that many bytes. A negative size is clamped to 0 so that
// it cannot become a huge vector length; the result is then empty.
std::vector<std::uint8_t> storedValue(std::string_view name) {
  const int size = TArithmetic::RegDataSize(kLocalMachine, kClientKey, name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(size, 0)));
  TArithmetic::ReadRegBinary(kLocalMachine, kClientKey, name, bytes.data(),
                             static_cast<int>(bytes.size()));
  return bytes;
}

// Searches all levels of the tree for an exact text and takes the first hit, so the names used in
// a test must be unique. Returns null when no node matches.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& text) {
  const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// The dialog's open notice (the refusals and the keyboard's absence are shown in one).
QMessageBox* openNotice(QWidget* dialog) {
  // A box that was closed can still be a child of the dialog, so the name alone is not enough;
  // only a visible one counts as open.
  for (auto* box : dialog->findChildren<QMessageBox*>(QStringLiteral("notice"))) {
    if (box->isVisible()) return box;
  }
  return nullptr;
}

void closeNotices(QWidget* dialog) {
  for (auto* box : dialog->findChildren<QMessageBox*>(QStringLiteral("notice"))) box->close();
  // Lets events queued by the closing run before the test looks at the dialog again.
  QCoreApplication::processEvents();
}

// Stored directory: "北区" (Id 5) with 3 channels and its sub-group "分站" (Id 9) with 2, then the
// top-level "满组" (Id 12) with 49 channels. Ids are stored sparse so renumbering shows.
class NetSetFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    groups_ = {group("北区", 5, 0, "Zq7#pw"), group("分站", 9, 5), group("满组", 12, 0)};
    // Each tuple holds group Id, channel count, server index and name prefix, 54 channels in all.
    // The groups stand in tree order here, which later lets record i of the stored list be
    // compared with record i of channels_.
    for (const auto& [id, count, index, prefix] :
         std::vector<std::tuple<int, int, int, std::string>>{
             {5, 3, 0, "北"}, {9, 2, 1, "分"}, {12, 49, 2, "满"}}) {
      const auto list = channels(count, id, index, prefix);
      channels_.insert(channels_.end(), list.begin(), list.end());
    }
    // The order matters: the records must be in the store before Reload reads them, and the
    // directory must be filled before the dialog is built on it.
    ASSERT_EQ(TNetClientSet::SaveGroups(groups_), 0);
    ASSERT_EQ(TNetClientSet::SaveChannels(channels_), 0);
    directory_.Reload();
    open();
  }

  // Builds a dialog on the present contents of directory_, replacing an earlier one, so tree items
  // taken from the old dialog must not be used afterwards. A failed assertion here leaves only
  // this helper, not the test that called it.
  void open() {
    form_ = std::make_unique<TNetSetForm>(directory_);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }

  // Changes the current item of the tree itself, so the dialog reacts through its own selection
  // handling, including the write-back of the group being left.
  void select(const QString& text) {
    QTreeWidgetItem* node = findNode(form_->tv_GroupTree, text);
    ASSERT_NE(node, nullptr) << text.toStdString();
    form_->tv_GroupTree->setCurrentItem(node);
  }

  // OK, then the directory as the next load sees it.
  void pressOkAndReload() {
    form_->bt_OK->click();
    // Checked before the reload, because a dialog that refused its input stays open and has stored
    // nothing new to read.
    ASSERT_EQ(form_->result(), QDialog::Accepted);
    directory_.Reload();
  }

  // The result points into directory_.Groups, so it has to be fetched after the last Reload and
  // not kept across another one. Null means that no group has this name.
  const TGroupRecord* storedGroup(const std::string& name) const {
    for (const auto& g : directory_.Groups) {
      if (g.name() == name) return &g;
    }
    return nullptr;
  }

  // Members are destroyed in reverse order: the dialog goes first, then the directory it was built
  // on, and the data root last, after everything that works on it.
  testsupport::ScopedDataRoot root_;
  std::vector<TGroupRecord> groups_;
  std::vector<TChannelRecord> channels_;
  TNetClientSet directory_;
  std::unique_ptr<TNetSetForm> form_;
};

TEST_F(NetSetFormTest, OpensOnTheRootWithTheTreeShownAndTheGroupControlsIdle) {
  // Only the end of the title is compared, so whatever stands before it is left open.
  EXPECT_TRUE(form_->windowTitle().endsWith(QStringLiteral("    分控设置")));
  QTreeWidgetItem* root = form_->tv_GroupTree->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0), QStringLiteral("连接组"));
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(form_->FCurrentGroupNode, root);
  EXPECT_FALSE(form_->FDirty);
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(0)->text(0), QStringLiteral("北区"));
  EXPECT_EQ(root->child(0)->child(0)->text(0), QStringLiteral("分站"));
  EXPECT_EQ(root->child(1)->text(0), QStringLiteral("满组"));
  // The root carries no record: nothing to rename, delete or fill in.
  EXPECT_FALSE(form_->sb_ModTreeNode->isEnabled());
  EXPECT_FALSE(form_->sb_DelTreeNode->isEnabled());
  EXPECT_FALSE(form_->sb_AddPortItem->isEnabled());
  EXPECT_FALSE(form_->ed_MainAddr->isEnabled());
  // isHidden asks for the panel's own state. A test for not visible would also pass if merely the
  // dialog around it were not shown.
  EXPECT_TRUE(form_->pn_ClientPortSetPannel->isHidden());
  EXPECT_TRUE(form_->pn_SocketPortList->isHidden());
  // The text names 50 ports, the base and the 49 after it: 50000 + 49 = 50049.
  EXPECT_EQ(form_->lb_VideoPort_Info->text(),
            QStringLiteral("（将占用的端口共有：从50000到50049）"));
  EXPECT_EQ(form_->ed_Password->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(form_->bt_OK->isDefault());
}

TEST_F(NetSetFormTest, ASelectedGroupShowsItsServerAndChannels) {
  select(QStringLiteral("北区"));
  EXPECT_EQ(form_->ed_MainAddr->text(), QStringLiteral("10.0.0.5"));
  EXPECT_EQ(form_->ed_UserName->text(), QStringLiteral("admin"));
  EXPECT_EQ(form_->ed_Password->text(), QStringLiteral("Zq7#pw"));
  ASSERT_EQ(form_->lv_PortList->topLevelItemCount(), 3);
  // The expected rows follow from channels(): i = 0, 1, 2 gives ticks on, off, on, and the stored
  // channel numbers 0, 1, 2 are shown one higher. Smoothness 0, 1, 2 reads "高", "一般", "低".
  const struct {
    Qt::CheckState tick;
    const char* name;
    const char* channel;
    const char* smoothness;
  } rows[] = {{Qt::Checked, "北1", "1", "高"},
              {Qt::Unchecked, "北2", "2", "一般"},
              {Qt::Checked, "北3", "3", "低"}};
  for (int i = 0; i < 3; ++i) {
    const QTreeWidgetItem* row = form_->lv_PortList->topLevelItem(i);
    EXPECT_EQ(row->checkState(0), rows[i].tick) << i;
    EXPECT_EQ(row->text(0), QString::fromUtf8(rows[i].name)) << i;
    EXPECT_EQ(row->text(1), QString::fromUtf8(rows[i].channel)) << i;
    EXPECT_EQ(row->text(2), QString::fromUtf8(rows[i].smoothness)) << i;
  }
  EXPECT_FALSE(form_->FDirty) << "showing a group is not a change";
}

TEST_F(NetSetFormTest, KeyboardOnlyUseFollowsTheVisualOrder) {
  // focusWidget() answers for the whole application and needs an active window, so the window is
  // activated before any focus check.
  QApplication::setActiveWindow(form_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  EXPECT_EQ(QApplication::focusWidget(), form_->tv_GroupTree) << "the first field has the focus";

  select(QStringLiteral("北区"));
  // Leaves the list without a current or selected row. The walk below accordingly goes from
  // sb_AddPortItem straight to bt_ModSocketPort, without sb_ModPortItem or sb_DelPortItem.
  form_->lv_PortList->setCurrentItem(nullptr);
  form_->lv_PortList->clearSelection();
  // Tab from the tree walks the enabled controls as they stand on screen.
  const std::vector<QWidget*> expected = {
      form_->ed_MainAddr, form_->ed_UserName,    form_->ed_Password,
      form_->lv_PortList, form_->sb_AddPortItem, form_->bt_ModSocketPort,
      form_->im_Keyboor,  form_->bt_OK,          form_->bt_Cancel};
  form_->tv_GroupTree->setFocus();
  for (QWidget* next : expected) {
    // The key goes to whichever widget has the focus now, so each step builds on the one before.
    // That is why a wrong stop ends the test instead of letting the rest fail in its wake.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), next)
        << next->objectName().toStdString() << " comes next";
  }

  // In the channel editor Return presses its OK and Escape leaves only the editor.
  form_->sb_AddPortItem->click();
  ASSERT_TRUE(form_->pn_ClientPortSetPannel->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), form_->ed_PortName);
  // Return presses the default button, so that role has to move to the editor's OK while the
  // editor is open. Otherwise Return in the name field would accept the whole dialog.
  EXPECT_TRUE(form_->sb_PortSetOK->isDefault());
  EXPECT_FALSE(form_->bt_OK->isDefault());
  // While the editor is open the rest of the dialog is locked, its OK and Cancel included, so the
  // group or row being edited cannot change underneath it.
  for (QWidget* off : std::initializer_list<QWidget*>{
           form_->lv_PortList, form_->ed_MainAddr, form_->tv_GroupTree, form_->sb_AddTreeNode,
           form_->bt_OK, form_->bt_Cancel, form_->sb_AddPortItem, form_->sb_DelPortItem,
           form_->bt_ModSocketPort}) {
    EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
  }
  testsupport::typeText(form_->ed_PortName, QStringLiteral("门口"));
  QTest::keyClick(form_->ed_PortName, Qt::Key_Return);
  EXPECT_TRUE(form_->pn_ClientPortSetPannel->isHidden());
  ASSERT_EQ(form_->lv_PortList->topLevelItemCount(), 4);
  EXPECT_EQ(form_->lv_PortList->topLevelItem(3)->text(0), QStringLiteral("门口"));
  // The default role is handed back when the editor closes, which ReturnInAFieldPressesOk relies
  // on in its own way.
  EXPECT_TRUE(form_->bt_OK->isDefault());

  form_->sb_AddPortItem->click();
  QTest::keyClick(form_->ed_PortName, Qt::Key_Escape);
  EXPECT_TRUE(form_->pn_ClientPortSetPannel->isHidden());
  EXPECT_TRUE(form_->isVisible()) << "Escape closed the editor, not the dialog";
  EXPECT_EQ(form_->lv_PortList->topLevelItemCount(), 4);

  // Escape in the dialog cancels it, and nothing is stored.
  const auto before = storedValue(settings::kChannelInfoValue);
  QTest::keyClick(form_->ed_MainAddr, Qt::Key_Escape);
  EXPECT_EQ(form_->result(), QDialog::Rejected);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(storedValue(settings::kChannelInfoValue), before);
}

TEST_F(NetSetFormTest, ReturnInAFieldPressesOk) {
  select(QStringLiteral("北区"));
  form_->ed_MainAddr->setFocus();
  form_->ed_MainAddr->selectAll();
  testsupport::typeText(form_->ed_MainAddr, QStringLiteral("10.1.1.1"));
  QTest::keyClick(form_->ed_MainAddr, Qt::Key_Return);
  EXPECT_EQ(form_->result(), QDialog::Accepted);
  // The key press has already accepted the dialog, so the directory is reloaded directly rather
  // than through pressOkAndReload, which would click OK again.
  directory_.Reload();
  ASSERT_NE(storedGroup("北区"), nullptr);
  EXPECT_EQ(storedGroup("北区")->address(), "10.1.1.1");
}

TEST_F(NetSetFormTest, TheFiftiethConnectionIsRefusedAndAddsNothing) {
  select(QStringLiteral("满组"));
  // The fixture fills this group exactly to the limit, so the very next addition is the one to be
  // refused.
  ASSERT_EQ(form_->lv_PortList->topLevelItemCount(), 49);
  form_->sb_AddPortItem->click();
  QMessageBox* box = openNotice(form_.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("对不起！每组最多只能设49个连接。"));
  EXPECT_TRUE(form_->pn_ClientPortSetPannel->isHidden()) << "no editor for a 50th";
  EXPECT_EQ(form_->lv_PortList->topLevelItemCount(), 49);
  EXPECT_FALSE(form_->FDirty);
  closeNotices(form_.get());

  // With one row gone the 49th may be added again, starting from the selected row's values.
  form_->lv_PortList->setCurrentItem(form_->lv_PortList->topLevelItem(48));
  // Deleting the last row leaves 48, just below the limit, so the editor may open again.
  form_->sb_DelPortItem->click();
  // Row 2 was built with i = 2: name "满3", channelNo 2 shown as 3, smoothness 2 shown as "低". The
  // editor must start with these values.
  form_->lv_PortList->setCurrentItem(form_->lv_PortList->topLevelItem(2));
  form_->sb_AddPortItem->click();
  ASSERT_TRUE(form_->pn_ClientPortSetPannel->isVisible());
  EXPECT_EQ(form_->ed_PortName->text(), QStringLiteral("满3"));
  EXPECT_EQ(form_->se_PortMainChannel->value(), 3);
  EXPECT_EQ(form_->cb_PortLostBFrame->currentText(), QStringLiteral("低"));
  form_->ed_PortName->setText(QStringLiteral("补"));
  form_->sb_PortSetOK->click();
  EXPECT_EQ(form_->lv_PortList->topLevelItemCount(), 49);
  // The new row goes to the end, at index 48, and becomes the current one, although row 2 was
  // current when the editor opened.
  EXPECT_EQ(form_->lv_PortList->currentItem(), form_->lv_PortList->topLevelItem(48));
  EXPECT_EQ(form_->lv_PortList->topLevelItem(48)->checkState(0), Qt::Checked);
  pressOkAndReload();
  const TGroupRecord* full = storedGroup("满组");
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->ChannelList.size(), 49u);
  EXPECT_EQ(full->ChannelList[48].name(), "补");
  // The name was changed but the channel was left at the copied 3, which is stored as 2: the
  // dialog counts channels from 1 and the record from 0.
  EXPECT_EQ(full->ChannelList[48].channelNo(), 2);
  EXPECT_EQ(full->ChannelList[48].smoothness(), 2);
  EXPECT_TRUE(full->ChannelList[48].enabled());
}

TEST_F(NetSetFormTest, EditorModifiesAndDeletesRows) {
  select(QStringLiteral("北区"));
  // Modify without a selected row does nothing.
  form_->lv_PortList->clearSelection();
  form_->sb_ModPortItem->click();
  EXPECT_TRUE(form_->pn_ClientPortSetPannel->isHidden());

  // The item pointer is kept over the edit, so the checks below also expect the row to be updated
  // in place and not replaced by a new item.
  QTreeWidgetItem* second = form_->lv_PortList->topLevelItem(1);
  form_->lv_PortList->setCurrentItem(second);
  form_->sb_ModPortItem->click();
  ASSERT_TRUE(form_->pn_ClientPortSetPannel->isVisible());
  EXPECT_EQ(form_->ed_PortName->text(), QStringLiteral("北2"));
  // Channel 49 on screen becomes channelNo 48 in the record, and list index 0 ("高") becomes
  // smoothness 0. Both are checked again after the reload.
  form_->se_PortMainChannel->setValue(49);
  form_->cb_PortLostBFrame->setCurrentIndex(0);
  form_->sb_PortSetOK->click();
  EXPECT_EQ(second->text(1), QStringLiteral("49"));
  EXPECT_EQ(second->text(2), QStringLiteral("高"));
  EXPECT_EQ(second->checkState(0), Qt::Unchecked) << "modifying keeps the tick";
  EXPECT_TRUE(form_->FDirty);

  // A tick is a change too; then the first row is deleted.
  form_->lv_PortList->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
  form_->lv_PortList->setCurrentItem(form_->lv_PortList->topLevelItem(0));
  form_->sb_DelPortItem->click();
  pressOkAndReload();
  const TGroupRecord* north = storedGroup("北区");
  ASSERT_NE(north, nullptr);
  ASSERT_EQ(north->ChannelList.size(), 2u);
  EXPECT_EQ(north->ChannelList[0].name(), "北2");
  EXPECT_EQ(north->ChannelList[0].channelNo(), 48);
  EXPECT_EQ(north->ChannelList[0].smoothness(), 0);
  EXPECT_FALSE(north->ChannelList[1].enabled());
  // OK gives the groups new Ids, so the channels are compared with the group's present Id and not
  // with the 5 it was set up with.
  for (const auto& c : north->ChannelList) EXPECT_EQ(c.groupId(), north->id());
}

TEST_F(NetSetFormTest, RenamingChangesOnlyTheNameAndChannelsKeepTheirGroup) {
  select(QStringLiteral("北区"));
  form_->sb_ModTreeNode->click();
  // The tree creates this line edit only while a node's text is being edited, so it can be found
  // only after the click on sb_ModTreeNode.
  auto* editor = form_->tv_GroupTree->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr) << "the node's text is being edited";
  editor->selectAll();
  // 24 GBK bytes: the name keeps 10 whole characters.
  testsupport::typeText(editor, QStringLiteral("东区东区东区东区东区东区"));
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the tree commits the edit from its event loop
  EXPECT_EQ(form_->tv_GroupTree->currentItem()->text(0), QStringLiteral("东区东区东区东区东区"));
  pressOkAndReload();
  ASSERT_EQ(directory_.Groups.size(), 3u);
  // Groups are stored in tree order, so index 0 is still the renamed group and index 1 its
  // sub-group.
  const TGroupRecord& renamed = directory_.Groups[0];
  EXPECT_EQ(renamed.name(), "东区东区东区东区东区");
  EXPECT_EQ(renamed.address(), "10.0.0.5");
  EXPECT_EQ(renamed.password(), "Zq7#pw");
  ASSERT_EQ(renamed.ChannelList.size(), 3u);
  // Names play no part in tying channels to a group; the link is the Id, which has to agree on
  // both sides after the renumbering.
  for (const auto& c : renamed.ChannelList) EXPECT_EQ(c.groupId(), renamed.id());
  EXPECT_EQ(directory_.Groups[1].parentId(), renamed.id()) << "the sub-group stays below it";
}

TEST_F(NetSetFormTest, DeletingAGroupTakesItsSubGroupsAndTheirChannels) {
  select(QStringLiteral("北区"));
  form_->sb_DelTreeNode->click();
  // Only "北区" was deleted by hand; its sub-group must leave the tree with it.
  EXPECT_EQ(findNode(form_->tv_GroupTree, QStringLiteral("分站")), nullptr);
  // The flag stays clear after a deletion, yet OK stores the shortened tree below. FDirty
  // therefore does not decide whether OK saves.
  EXPECT_FALSE(form_->FDirty);
  pressOkAndReload();
  ASSERT_EQ(directory_.Groups.size(), 1u);
  EXPECT_EQ(directory_.Groups[0].name(), "满组");
  // Of the 54 channels the 3 of "北区" and the 2 of "分站" are gone, which leaves the 49 of "满组".
  EXPECT_EQ(directory_.Channels.size(), 49u);
  for (const auto& c : directory_.Channels) EXPECT_EQ(c.groupId(), directory_.Groups[0].id());
}

TEST_F(NetSetFormTest, AnEmptyTreeStoresEmptyLists) {
  // Two deletions empty the tree, since "分站" goes together with "北区".
  for (const char* name : {"北区", "满组"}) {
    select(QString::fromUtf8(name));
    form_->sb_DelTreeNode->click();
  }
  pressOkAndReload();
  // An empty list is stored as a value of one byte, not of zero, and Reload must read that byte
  // back as no records.
  EXPECT_EQ(TArithmetic::RegDataSize(kLocalMachine, kClientKey, settings::kGroupInfoValue), 1);
  EXPECT_EQ(TArithmetic::RegDataSize(kLocalMachine, kClientKey, settings::kChannelInfoValue), 1);
  EXPECT_TRUE(directory_.Groups.empty());
  EXPECT_TRUE(directory_.Channels.empty());
}

TEST_F(NetSetFormTest, ASubGroupIsStoredWithItsParentsIdAndShownUnderItNextTime) {
  select(QStringLiteral("分站"));
  form_->sb_AddTreeNode->click();
  QTreeWidgetItem* added = form_->tv_GroupTree->currentItem();
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(added->text(0).startsWith(QStringLiteral("Group_")));
  // The new node is placed below the node that was current, and then becomes current itself, so
  // the fields now belong to it.
  EXPECT_EQ(added->parent()->text(0), QStringLiteral("分站"));
  EXPECT_EQ(form_->FCurrentGroupNode, added);
  // Its fields start empty, with the default ports.
  EXPECT_TRUE(form_->ed_MainAddr->text().isEmpty());
  EXPECT_EQ(form_->lv_PortList->topLevelItemCount(), 0);
  EXPECT_EQ(form_->se_Ports[TPortSet::UDPMessageServerPort]->value(), 57000);
  form_->ed_MainAddr->setText(QStringLiteral("  10.9.9.9 "));
  // The name is generated, so the test reads it from the node. The copy is needed because open()
  // below destroys the tree that owns the item.
  const QString name = added->text(0);
  pressOkAndReload();

  ASSERT_EQ(directory_.Groups.size(), 4u);
  const TGroupRecord* parent = storedGroup("分站");
  const TGroupRecord* child = storedGroup(name.toStdString());
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  // Both Ids are read after the reload. OK renumbers the groups, so the parent's earlier Id 9
  // would be the wrong thing to compare with.
  EXPECT_EQ(child->parentId(), parent->id());
  EXPECT_EQ(child->address(), "10.9.9.9") << "the address is trimmed";
  EXPECT_NE(child->id(), parent->id());

  // A fresh dialog has to rebuild the nesting from the parent Ids alone, here three levels deep:
  // "北区", "分站", then the new group.
  open();
  QTreeWidgetItem* shown = findNode(form_->tv_GroupTree, name);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->parent()->text(0), QStringLiteral("分站"));
  EXPECT_EQ(shown->parent()->parent()->text(0), QStringLiteral("北区"));
}

TEST_F(NetSetFormTest, OkWithoutChangeStoresTheSameDirectoryExceptFreshIdentifiers) {
  pressOkAndReload();
  const auto groups = storedValue(settings::kGroupInfoValue);
  const auto channelBytes = storedValue(settings::kChannelInfoValue);
  // The stored value is nothing but fixed-size records one after another, so its length is the
  // record count times kSize. The slices below depend on this.
  ASSERT_EQ(groups.size(), groups_.size() * TGroupRecord::kSize);
  ASSERT_EQ(channelBytes.size(), channels_.size() * TChannelRecord::kSize);
  // Ids 1, 2, 3 in tree order; the sub-group names its parent's new Id.
  const std::int32_t newId[] = {1, 2, 3};
  const std::int32_t newParent[] = {0, 1, 0};
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    // The expected record is the original with only its Ids replaced. Comparing all of its bytes
    // also reveals a change in a field that no other check names.
    TGroupRecord expected = groups_[i];
    expected.setId(newId[i]);
    expected.setParentId(newParent[i]);
    const std::vector<std::uint8_t> want(expected.bytes().begin(), expected.bytes().end());
    // Record i occupies the bytes from i * kSize up to, but not including, (i + 1) * kSize.
    const std::vector<std::uint8_t> got(groups.begin() + i * TGroupRecord::kSize,
                                        groups.begin() + (i + 1) * TGroupRecord::kSize);
    EXPECT_EQ(got, want) << "group " << i;
  }
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    TChannelRecord expected = channels_[i];
    const std::int32_t old = expected.groupId();
    // Applies the same renumbering to the channels: 5 becomes 1, 9 becomes 2, and the remaining
    // Id, 12, becomes 3.
    expected.setGroupId(old == 5 ? 1 : old == 9 ? 2 : 3);
    const std::vector<std::uint8_t> want(expected.bytes().begin(), expected.bytes().end());
    const std::vector<std::uint8_t> got(channelBytes.begin() + i * TChannelRecord::kSize,
                                        channelBytes.begin() + (i + 1) * TChannelRecord::kSize);
    EXPECT_EQ(got, want) << "channel " << i;
  }
}

TEST_F(NetSetFormTest, FieldsAreCutToTheirRecordsWithoutSplittingACharacter) {
  select(QStringLiteral("北区"));
  // Worked out in GBK bytes: the user name is 1 + 5 * 2 = 11 bytes and keeps 9, because the tenth
  // would be half a character. The password is 6 * 2 = 12 bytes and keeps 10. The address has one
  // byte per character and is cut from 60 to 50.
  struct Case {
    QLineEdit* field;
    QString typed;
    QString shown;  // and stored
  };
  // "a" then GBK characters of two bytes each: the cut falls inside the sixth character.
  const Case cases[] = {
      {form_->ed_UserName, QStringLiteral("a中文中文中"), QStringLiteral("a中文中文")},
      {form_->ed_Password, QStringLiteral("密码密码密码"), QStringLiteral("密码密码密")},
      {form_->ed_MainAddr, QString(60, QLatin1Char('h')), QString(50, QLatin1Char('h'))},
  };
  for (const Case& c : cases) {
    c.field->clear();
    // The text is typed rather than set, so the cut is expected in the field at once and not only
    // when OK stores the record.
    testsupport::typeText(c.field, c.typed);
    EXPECT_EQ(c.field->text(), c.shown) << c.field->objectName().toStdString();
  }
  pressOkAndReload();
  const TGroupRecord* north = storedGroup("北区");
  ASSERT_NE(north, nullptr);
  EXPECT_EQ(north->userName(), "a中文中文");
  EXPECT_EQ(north->password(), "密码密码密");
  EXPECT_EQ(north->address(), std::string(50, 'h'));
}

TEST_F(NetSetFormTest, PasswordsWrittenByTheDialogAreSealedAtRest) {
  select(QStringLiteral("满组"));
  // Two passwords are then looked for in the files: this one, entered in the dialog, and "Zq7#pw",
  // which the fixture stored for "北区".
  form_->ed_Password->setText(QStringLiteral("Kx9!dlg"));
  pressOkAndReload();
  ASSERT_NE(storedGroup("满组"), nullptr);
  EXPECT_EQ(storedGroup("满组")->password(), "Kx9!dlg");
  // The path is taken while the store is open, because it is asked from the store itself, which
  // the next line closes.
  const auto file = platform::store().file();
  platform::closeStore();  // the WAL reaches the main file too
  // The write-ahead log is a second file that can hold the same data. If it does not exist, the
  // stream reads nothing and the searches find nothing in it.
  for (const auto& f : {file, std::filesystem::path(file.string() + "-wal")}) {
    std::ifstream in(f, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("Kx9!dlg"), std::string::npos) << f;
    EXPECT_EQ(bytes.find("Zq7#pw"), std::string::npos) << f;
  }
}

TEST_F(NetSetFormTest, PortPanelGrowsTheDialogAndNamesTheVideoRange) {
  select(QStringLiteral("北区"));
  // The width is taken before the panel opens, as the reference for both the growth and the return
  // to the same size.
  const int narrow = form_->width();
  form_->bt_ModSocketPort->click();
  EXPECT_TRUE(form_->pn_SocketPortList->isVisible());
  EXPECT_EQ(form_->width(), narrow + form_->pn_SocketPortList->width() + 5);
  EXPECT_EQ(form_->bt_ModSocketPort->text(), QStringLiteral("<< 修改端口"));
  // This port's field stays hidden even with the panel open.
  EXPECT_TRUE(form_->se_Ports[TPortSet::UDPMessageClientPort]->isHidden());

  // The text follows the base port at once: 51000 + 49 = 51049.
  form_->se_Ports[TPortSet::TCPVideoServerPortBase]->setValue(51000);
  EXPECT_EQ(form_->lb_VideoPort_Info->text(),
            QStringLiteral("（将占用的端口共有：从51000到51049）"));
  EXPECT_TRUE(form_->FDirty);

  form_->bt_ModSocketPort->click();
  EXPECT_FALSE(form_->pn_SocketPortList->isVisible());
  EXPECT_EQ(form_->width(), narrow);
  EXPECT_EQ(form_->bt_ModSocketPort->text(), QStringLiteral("修改端口 >>"));
  pressOkAndReload();
  // The panel was closed before OK, so this also shows that a port is stored whether or not its
  // field is on screen.
  EXPECT_EQ(storedGroup("北区")->ports().port(TPortSet::TCPVideoServerPortBase), 51000);
}

TEST_F(NetSetFormTest, PortsOutsideTheSocketRangeAreRefusedWithAMessage) {
  select(QStringLiteral("北区"));
  form_->bt_ModSocketPort->click();
  QSpinBox* message = form_->se_Ports[TPortSet::UDPMessageServerPort];
  // The order of the cases matters, since a refused value falls back to the last accepted one.
  // 65535 is accepted first, so 0, 65536 and 1000000 all return to it; 1 is then accepted as the
  // lowest port.
  const struct {
    int typed;
    int kept;
    bool refused;
  } cases[] = {{65535, 65535, false},
               {0, 65535, true},
               {65536, 65535, true},
               {1000000, 65535, true},
               {1, 1, false}};
  for (const auto& c : cases) {
    // A spin box silently clamps setValue to its own range, so a refusal with a notice is possible
    // only because that range is wider than the valid ports.
    message->setValue(c.typed);
    // Setting a value from code does not emit editingFinished, which normally comes from Return or
    // from leaving the field, so the test emits it.
    emit message->editingFinished();
    EXPECT_EQ(message->value(), c.kept) << c.typed;
    EXPECT_EQ(openNotice(form_.get()) != nullptr, c.refused) << c.typed;
    // Without this a notice from a refused case would still be open in the next round and be taken
    // for its result.
    closeNotices(form_.get());
  }
  // OK with a refused value left in a field stays open and stores nothing.
  const auto before = storedValue(settings::kGroupInfoValue);
  // No editingFinished is emitted this time, so OK itself has to check the field.
  message->setValue(70000);
  form_->bt_OK->click();
  EXPECT_TRUE(form_->isVisible());
  ASSERT_NE(openNotice(form_.get()), nullptr);
  EXPECT_TRUE(openNotice(form_.get())->text().contains(QStringLiteral("65535")));
  EXPECT_EQ(storedValue(settings::kGroupInfoValue), before);
  closeNotices(form_.get());
  // The second OK succeeds without a new entry, because the refusal has put back 1, the last value
  // the loop had accepted.
  pressOkAndReload();
  EXPECT_EQ(storedGroup("北区")->ports().port(TPortSet::UDPMessageServerPort), 1);
}

TEST_F(NetSetFormTest, ChangesFollowTheSelectionFromGroupToGroup) {
  select(QStringLiteral("北区"));
  form_->ed_UserName->setText(QStringLiteral("op1"));
  select(QStringLiteral("满组"));
  EXPECT_EQ(form_->ed_UserName->text(), QStringLiteral("admin"));
  form_->ed_UserName->setText(QStringLiteral("op2"));
  // Leaving "满组" writes "op2" back to it, just as "op1" was written when "北区" was left. Both edits
  // are thus held by the dialog before OK is pressed.
  select(QStringLiteral("北区"));
  EXPECT_EQ(form_->ed_UserName->text(), QStringLiteral("op1")) << "written back on leaving";
  pressOkAndReload();
  EXPECT_EQ(storedGroup("北区")->userName(), "op1");
  EXPECT_EQ(storedGroup("满组")->userName(), "op2");
}

TEST_F(NetSetFormTest, KeyboardButtonSaysSoWhenNoKeyboardIsInstalled) {
  const QByteArray path = qgetenv("PATH");
  QTemporaryDir empty;
  // With PATH pointing to an empty directory no keyboard program can be found through it, whatever
  // the machine running the test has installed.
  qputenv("PATH", empty.path().toLocal8Bit());
  form_->im_Keyboor->click();
  // Restored straight after the click and before the assertions, so a failure cannot leave the
  // changed PATH to later tests.
  qputenv("PATH", path);
  QMessageBox* box = openNotice(form_.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), platform::kNoOnScreenKeyboardText);
  EXPECT_EQ(form_->im_Keyboor->toolTip(), QStringLiteral("屏幕键盘"));
}

}  // namespace
