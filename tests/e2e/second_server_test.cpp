// The demo's set-up (the client on the announced simulator) with a second simulated DVR that
// the operator adds in the connection settings dialog, as one would on a video wall.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "host/kestrova_form.h"
#include "net/net_client.h"
#include "settings/net_client_set.h"
#include "settings/net_set_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "sim/video/test_picture.h"
#include "tests/support/test_support.h"
#include "tests/support/type_text.h"
#include "view/preview.h"

namespace {

using namespace std::chrono_literals;

QMenu* subMenu(QMenu* menu, const QString& title) {
  for (QAction* a : menu->actions()) {
    if (a->menu() != nullptr && a->text() == title) return a->menu();
  }
  return nullptr;
}

QAction* item(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

// The mean grey level of the simulator's number box in a panel's picture.
double numberBoxGrey(const QImage& picture) {
  const QRect box = sim::serverNumberBox(picture.width(), picture.height())
                        .toRect()
                        .adjusted(2, 2, -2, -2);  // clear of scaling seams
  double sum = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) sum += qGray(picture.pixel(x, y));
  }
  return sum / (box.width() * box.height());
}

// Right-clicks a panel and picks a channel of a group from the grid's menu.
void openFromMenu(int panel, const QString& group, const QString& channel) {
  TCZPanel* widget = gPreview->Record(panel).Panel;
  QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(20, 20));
  ASSERT_EQ(gPreview->MenuPanel, panel);
  QMenu* sub = subMenu(gPreview->ContextMenu, group);
  ASSERT_NE(sub, nullptr) << group.toStdString() << " is in the menu";
  QAction* a = item(sub, channel);
  ASSERT_NE(a, nullptr) << channel.toStdString();
  gPreview->ContextMenu->hide();
  a->trigger();
}

TEST(SecondServer, AddedInTheDialogItsChannelsOpenFromTheMenuAndShowItsPictures) {
  testsupport::ScopedDataRoot root;
  sim::DvrSim announced;  // the demo's simulator: 16 channels
  ASSERT_TRUE(announced.start()) << announced.error().toStdString();
  sim::SimConfig second;
  second.serverName = QStringLiteral("二号DVR");
  second.channelNames = sim::SimConfig::defaultChannelNames(4);
  second.serverNumber = 2;
  second.accounts = {sim::Account{QStringLiteral("guest"), QStringLiteral("Pw2#x")}};
  sim::DvrSim other(second);
  ASSERT_TRUE(other.start()) << other.error().toStdString();

  TKestrovaIE_ZK form(announced.webUrl());
  form.show();
  ASSERT_TRUE(testsupport::waitUntil([] { return gSystemInfo->ChannelCount == 16; }, 20s));
  const QString firstGroup = QString::fromStdString(gNetClientSet->Groups.at(0).name());

  // The operator adds the second server with two of its channels.
  bool driven = false;
  QTimer::singleShot(0, &form, [&] {
    auto* d = form.findChild<TNetSetForm*>();
    ASSERT_NE(d, nullptr);
    d->tv_GroupTree->setCurrentItem(d->tv_GroupTree->topLevelItem(0));
    d->sb_AddTreeNode->click();
    auto* nameEditor = d->tv_GroupTree->findChild<QLineEdit*>();
    ASSERT_NE(nameEditor, nullptr);
    nameEditor->selectAll();
    testsupport::typeText(nameEditor, QStringLiteral("二号DVR"));
    QTest::keyClick(nameEditor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the tree commits the edit from its event loop
    d->ed_MainAddr->setText(QStringLiteral("127.0.0.1"));
    d->ed_UserName->setText(QStringLiteral("guest"));
    d->ed_Password->setText(QStringLiteral("Pw2#x"));
    d->bt_ModSocketPort->click();
    for (int p = 0; p < settings::TPortSet::kPortCount; ++p) {
      d->se_Ports[static_cast<std::size_t>(p)]->setValue(
          other.ports()[static_cast<std::size_t>(p)]);
    }
    for (const auto& [name, channel] :
         {std::pair{QStringLiteral("二号一"), 1}, std::pair{QStringLiteral("二号三"), 3}}) {
      d->lv_PortList->clearSelection();
      d->sb_AddPortItem->click();
      d->ed_PortName->setText(name);
      d->se_PortMainChannel->setValue(channel);
      d->sb_PortSetOK->click();
    }
    driven = true;
    d->bt_OK->click();
  });
  emit form.im_SystemSet->clicked();
  ASSERT_TRUE(driven);
  ASSERT_TRUE(testsupport::waitUntil(
      [] { return gNetClientSet->Groups.size() == 2 && gSystemInfo->ChannelCount == 18; }, 20s));
  ASSERT_TRUE(testsupport::waitUntil([&] { return form.isEnabled(); }));

  // Panel 0 gets the second server's channel 3, then panel 1 the announced server's channel 3
  // (the opener takes one request at a time).
  const auto showsPictures = [](int panel) {
    return testsupport::waitUntil(
        [panel] { return gPreview->Record(panel).Panel->picturesReceived() > 10; }, 30s);
  };
  openFromMenu(0, QStringLiteral("二号DVR"), QStringLiteral("二号三"));
  ASSERT_TRUE(showsPictures(0));
  ASSERT_TRUE(testsupport::waitUntil([&] { return form.isEnabled(); }));
  openFromMenu(1, firstGroup, QStringLiteral("通道03"));
  ASSERT_TRUE(showsPictures(1));
  EXPECT_EQ(gNetClient->ServerOfSlot(0).Ports.port(settings::TPortSet::TCPVideoServerPortBase),
            other.ports()[0]);
  EXPECT_GE(other.counters().loginsAccepted.load(), 1) << "the second server was asked";
  EXPECT_EQ(other.counters().loginsRefused.load(), 0) << "with the login typed in the dialog";

  const QImage fromSecond = gPreview->Record(0).Panel->currentPicture();
  const QImage fromFirst = gPreview->Record(1).Panel->currentPicture();
  ASSERT_FALSE(fromSecond.isNull());
  ASSERT_FALSE(fromFirst.isNull());
  EXPECT_GT(numberBoxGrey(fromSecond), 200.0) << "the second simulator's number box";
  EXPECT_LT(numberBoxGrey(fromFirst), 150.0) << "the announced simulator draws none";
}

}  // namespace
