// The map in the whole form: its tree follows the announced directory, and an alarm from the
// simulated DVR over loopback port 56000 pops up the demo's site plan with the camera marked.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "alarm/alarm.h"
#include "emap/demo_site_plan.h"
#include "emap/electron_map_form.h"
#include "emap/map_folder.h"
#include "emap/map_pictures.h"
#include "host/kestrova_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/alarm_sender.h"
#include "sim/dvr_sim.h"
#include "tests/support/test_support.h"

namespace {

QTreeWidgetItem* nodeOf(const QString& text) {
  for (QTreeWidgetItemIterator it(gElectronMapForm->tv_MapTree); *it != nullptr; ++it) {
    if ((*it)->text(0) == text) return *it;
  }
  return nullptr;
}

TEST(MapInTheForm, TheDemoSitePlanPopsUpOnTheMotionAlarmWithTheCameraMarked) {
  qputenv("KESTROVA_AUDIO", "null");
  testsupport::ScopedDataRoot root;
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(4);
  const auto folder = emap::mapFolderOf("C:\\Kestrova\\");
  ASSERT_TRUE(emap::ensureDemoSitePlan(
      folder, {config.channelNames[0].toStdString(), config.address.toStdString(), 0}));
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  TKestrovaIE_ZK form(dvr.webUrl());
  form.show();
  ASSERT_NE(gElectronMapForm, nullptr);
  EXPECT_FALSE(gElectronMapForm->isVisible());
  // Built at start-up from the wiped store, then again from the announcement.
  ASSERT_TRUE(testsupport::waitUntil([] { return nodeOf(QStringLiteral("通道01")) != nullptr; }));
  EXPECT_NE(nodeOf(QStringLiteral("模拟DVR")), nullptr);
  EXPECT_EQ(TElectronMapForm::IconIndex(nodeOf(QStringLiteral("通道01"))), 1);
  EXPECT_EQ(TElectronMapForm::IconIndex(nodeOf(QStringLiteral("通道02"))), 0);

  // Another channel's alarm and a sensor alarm on a detector number the plan has not: no map.
  ASSERT_TRUE(dvr.sendAlarm(1, sim::AlarmSender::kMotion, 0));
  ASSERT_TRUE(dvr.sendAlarm(0, sim::AlarmSender::kSensor, 5));
  ASSERT_TRUE(testsupport::waitUntil([] { return gAlarm->ReportsHandled() == 2; }));
  testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(gElectronMapForm->isVisible());

  ASSERT_TRUE(dvr.sendAlarm(0, sim::AlarmSender::kMotion, 0));
  ASSERT_TRUE(testsupport::waitUntil([] { return gElectronMapForm->isVisible(); }));
  ASSERT_EQ(gElectronMapForm->FCurrentNode, nodeOf(QStringLiteral("通道01")));
  ASSERT_TRUE(gElectronMapForm->MapShown());
  emap::TWatchers* w = gElectronMapForm->WatchersOf(gElectronMapForm->FCurrentNode);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->VidiconCount(), 1);
  EXPECT_TRUE(w->Vidicons[0].AlarmState);
  ASSERT_NE(w->Vidicons[0].Icon, nullptr);
  EXPECT_EQ(w->Vidicons[0].Icon->pixmap().toImage(), emap::vidiconPicture(2).toImage());
  EXPECT_FALSE(w->Detectors[0].AlarmState);

  // The operator closes it and opens it again from the menu.
  gElectronMapForm->tb_ExitClick();
  EXPECT_FALSE(gElectronMapForm->isVisible());
  auto* item = form.pm_OtherFunction->findChild<QAction*>(QStringLiteral("N_ElectronMap"));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  EXPECT_EQ(item->text(), QStringLiteral("电子地图"));
  item->trigger();
  EXPECT_TRUE(gElectronMapForm->isVisible());
}

}  // namespace
