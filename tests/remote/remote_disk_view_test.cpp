// The remote disk view against a scripted server and the simulator.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>

#include "remote/remote_disk_view_form.h"
#include "sim/dvr_sim.h"
#include "sim/remote_admin.h"
#include "tests/remote/remote_admin_fixture.h"

using remotetest::noticeText;
using remotetest::ScriptedServer;
using remotetest::shortString;

namespace {

// Tests the disk window over the loopback address, first against a server whose replies are
// composed here byte by byte, then against the simulated DVR. diskReply builds a reply, the
// fixture opens a window aimed at the server's port, and each scripted test clicks connect and
// takes the request off the server before it answers or lets the timer run out. A reply counts
// only while the window waits for one, so the order click, request, answer matters. What the user
// would see is then read from the list, the notices and the button.
QByteArray diskReply(const std::vector<std::tuple<int, std::int32_t, std::int32_t>>& drives) {
  QByteArray r(remote::kDiskInfoReplySize, '\0');
  // The slot number is the drive letter counted from A. The totals fill 26 slots of 4 bytes, so
  // the free sizes begin at 26 * 4 = 104: drive 2, C, has its total at byte 8 and its free size at
  // byte 112. Drives not given stay zero.
  for (const auto& [i, total, free] : drives) {
    std::memcpy(r.data() + 4 * i, &total, 4);
    std::memcpy(r.data() + 104 + 4 * i, &free, 4);
  }
  return r;
}

// The window keeps using the channel it is given, so channel_ is declared before form_: members
// are destroyed in reverse order and the window goes first.
class RemoteDiskView : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TRemoteDiskViewForm>(&channel_, nullptr);
    form_->show();
    form_->cb_MainAddr->setEditText(QStringLiteral("127.0.0.1"));
    form_->se_UDPMessageServerPort->setValue(server_.port());
  }
  QTreeWidget* list() const { return form_->ListView; }

  TUDPMessageClient channel_;
  ScriptedServer server_;
  std::unique_ptr<TRemoteDiskViewForm> form_;
};

TEST_F(RemoteDiskView, AsksWithTheAccountAndListsTheDrives) {
  form_->ed_UserName->setText(QStringLiteral("admin"));
  form_->ed_Password->setText(QStringLiteral("abcdefghijkl"));
  form_->sp_Connect->click();
  // The password has exactly 12 characters, the width of its field, so a completely filled field
  // is checked as well.
  EXPECT_EQ(server_.next(), shortString(13, "ViewDiskInfo") + shortString(12, "admin") +
                                shortString(12, "abcdefghijkl"));
  EXPECT_TRUE(form_->waiting());
  // Slot 0, drive A, is reported with a size too, yet only C gets a row. Its share is 50000 /
  // 200000 = 25%, and the last column is the free size divided by 100, here 500.
  server_.answer(diskReply({{2, 200000, 50000}, {0, 1440, 1440}}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return list()->topLevelItemCount() == 1; }));
  EXPECT_FALSE(form_->waiting());
  const QTreeWidgetItem* c = list()->topLevelItem(0);
  EXPECT_EQ(c->text(0), QStringLiteral("C:\\"));
  EXPECT_EQ(c->text(1), QStringLiteral("200000"));
  EXPECT_EQ(c->text(2), QStringLiteral("50000  比例：25%"));
  EXPECT_EQ(c->text(3), QStringLiteral("500"));

  // A new connect clears the list; a server with only drive B lists nothing.
  form_->sp_Connect->click();
  ASSERT_EQ(server_.next().size(), remote::kDiskInfoRequestSize);
  // Checked before the answer is sent: the old row must go when connecting, not when a reply
  // arrives.
  EXPECT_EQ(list()->topLevelItemCount(), 0);
  server_.answer(diskReply({{1, 300000, 1000}}));
  // The list is already empty here, so only the end of the wait shows that the reply was read.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !form_->waiting(); }));
  EXPECT_EQ(list()->topLevelItemCount(), 0);
}

TEST_F(RemoteDiskView, OneStatePerConnectWhateverTheServerSends) {
  form_->sp_Connect->click();
  ASSERT_EQ(server_.next().size(), remote::kDiskInfoRequestSize);
  // Slot 25, drive Z, is the last one and uses the final four bytes of both arrays.
  const QByteArray full = diskReply({{2, 200000, 50000}, {3, 100, 10}, {25, 9, 1}});
  for (int i = 0; i < 3000; ++i) server_.answer(full);
  // One request was sent, so one reply is taken and the others are counted as unasked. The bound
  // is far below 2999 because UDP may drop datagrams in such a burst.
  ASSERT_TRUE(testsupport::waitUntil([&] { return form_->unaskedReplies() >= 100; }));
  // The condition is never true, so this is just a pause that gives late replies time to do harm.
  testsupport::waitUntil([&] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(list()->topLevelItemCount(), 3);
}

TEST_F(RemoteDiskView, NoAnswerIsAFailedConnection) {
  form_->tm_Timer->setInterval(100);
  form_->sp_Connect->click();
  // Taking the request proves that the failure comes from the missing answer and not from a
  // request that was never sent.
  ASSERT_EQ(server_.next().size(), remote::kDiskInfoRequestSize);
  ASSERT_TRUE(testsupport::waitUntil([&] { return form_->timedOut(); }));
  EXPECT_EQ(noticeText(form_.get()), QStringLiteral("连接失败！"));
  EXPECT_TRUE(form_->sp_Connect->isEnabled());
}

TEST_F(RemoteDiskView, APortOutOfRangeOrNoAddressSendsNothing) {
  // One above the highest port. The spin box accepts the value, so it is the click that has to
  // refuse it.
  form_->se_UDPMessageServerPort->setValue(65536);
  form_->sp_Connect->click();
  EXPECT_EQ(noticeText(form_.get()), QStringLiteral("端口号必须在1到65535之间。"));
  remotetest::closeNotices(form_.get());
  form_->se_UDPMessageServerPort->setValue(server_.port());
  // An address of blanks counts as no address.
  form_->cb_MainAddr->setEditText(QStringLiteral("  "));
  form_->sp_Connect->click();
  EXPECT_FALSE(form_->waiting());
  EXPECT_TRUE(server_.quiet());
}

TEST(RemoteDiskViewSim, TheSimulatorReportsItsDrives) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(2);
  config.accounts = {sim::Account{QStringLiteral("admin"), QStringLiteral("1234")}};
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  // Drives left at zero, here all but C and E, get no row.
  std::array<sim::RemoteAdmin::Drive, 26> drives{};
  drives[2] = {200000, 50000};
  drives[4] = {1000, 999};
  dvr.remoteAdmin()->setDrives(drives);
  TUDPMessageClient channel;
  TRemoteDiskViewForm form(&channel, nullptr);
  form.show();
  form.cb_MainAddr->setEditText(QStringLiteral("127.0.0.1"));
  form.se_UDPMessageServerPort->setValue(sim::portOf(dvr.ports(), sim::Port::UDPMessageServerPort));
  form.ed_UserName->setText(QStringLiteral("admin"));
  form.ed_Password->setText(QStringLiteral("wrong"));
  // A wrong password gets no reply at all, so the window learns of it only by running out of time;
  // the short interval keeps that wait brief.
  form.tm_Timer->setInterval(500);
  form.sp_Connect->click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return form.timedOut(); }));
  EXPECT_EQ(form.ListView->topLevelItemCount(), 0);
  remotetest::closeNotices(&form);

  form.ed_Password->setText(QStringLiteral("1234"));
  form.sp_Connect->click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return form.ListView->topLevelItemCount() == 2; }));
  EXPECT_EQ(form.ListView->topLevelItem(0)->text(2), QStringLiteral("50000  比例：25%"));
  // Rows follow the drive letters without gaps: slot 4 becomes the second row. Its last column is
  // 999 / 100 with the fraction dropped, 9.
  EXPECT_EQ(form.ListView->topLevelItem(1)->text(0), QStringLiteral("E:\\"));
  EXPECT_EQ(form.ListView->topLevelItem(1)->text(3), QStringLiteral("9"));
}

}  // namespace
