// Every window of the program from the keyboard alone, in one table: the field that has the
// focus when the window comes up, the Tab cycle from it, the button that Return typed in each
// one-line field presses (also when an address box shows an inline completion), and Escape
// closing the window. Keys go where a real key goes: to QApplication::focusWidget() of the
// active window. A window class the table does not name fails the test, so a window added
// later gets its row.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "alarm/alarm_set.h"
#include "alarm/alarm_settings_form.h"
#include "alarm/remote_alarm_up_view_form.h"
#include "emap/electron_map_form.h"
#include "emap/electron_map_set_form.h"
#include "host/kestrova_form.h"
#include "net/udp_message_client.h"
#include "playback/clip_export_form.h"
#include "playback/local_replay_form.h"
#include "playback/replay_form.h"
#include "ptz/speed_dome_form.h"
#include "remote/net_chat_form.h"
#include "remote/remote_ctrl_form.h"
#include "remote/remote_disk_view_form.h"
#include "remote/remote_work_log_form.h"
#include "remote/send_and_receive_file_form.h"
#include "settings/net_set_form.h"
#include "settings/settings_globals.h"
#include "storage/clear_data_msg_form.h"
#include "storage/disk_manager.h"
#include "storage/disk_view_form.h"
#include "tests/support/form_over_sim.h"
#include "view/region_zoom_form.h"
#include "worklog/work_log.h"
#include "worklog/work_log_form.h"

namespace {

// A window made for the test (owned) or one the form keeps for the whole run.
struct Window {
  QWidget* widget = nullptr;
  std::unique_ptr<QWidget> owned;
};

template <typename T, typename... Args>
Window made(Args&&... args) {
  auto w = std::make_unique<T>(std::forward<Args>(args)...);
  QWidget* raw = w.get();
  return Window{raw, std::move(w)};
}

struct Row {
  const char* window;  // the class, as the source names it
  std::function<Window()> make;
  // From the field focused first, once round the Tab cycle (object names; unnamed buttons by
  // their text).
  std::vector<const char*> tabCycle;
  // What Return typed in every one-line field of the cycle presses; null: the window has no
  // default action.
  const char* returnPresses;
};

// Windows that are never shown to the operator, or are not dialogs: no row.
const QSet<QString> kNotKeyboardWindows = {
    QStringLiteral("TNetTalkForm"),  // hidden for the whole run: it only receives voice
};

QString nameOf(const QWidget* w) {
  if (w == nullptr) return QStringLiteral("(none)");
  if (!w->objectName().isEmpty()) return w->objectName();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  return QString::fromLatin1(w->metaObject()->className());
}

bool oneLineField(const QWidget* w) {
  if (const auto* box = qobject_cast<const QComboBox*>(w)) return box->isEditable();
  return qobject_cast<const QLineEdit*>(w) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

bool bringUp(QWidget* w) {
  w->show();
  w->raise();
  QApplication::setActiveWindow(w);
  return QTest::qWaitForWindowActive(w);
}

QWidget* child(QWidget* window, const char* name) {
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (nameOf(w) == QString::fromUtf8(name)) return w;
  }
  return nullptr;
}

class WindowKeyboard : public testsupport::FormOverSim {};

TEST_F(WindowKeyboard, EveryWindowFocusesItsFirstFieldTabsInOrderReturnsAndEscapes) {
  auto replay = [] {
    Window w = made<playback::TReplayForm>(gDiskManager);
    static_cast<playback::TReplayForm*>(w.widget)->showMessage = [](auto&&...) {};
    return w;
  };
  const std::vector<Row> rows = {
      {"TNetSetForm",
       [] { return made<TNetSetForm>(*gNetClientSet); },
       {"tv_GroupTree", "bt_ModSocketPort", "im_Keyboor", "bt_OK", "bt_Cancel", "sb_AddTreeNode"},
       "bt_OK"},
      {"TReplayForm",
       replay,
       {"ComboBox_Remote_IP", "SpinEdit_Remote_Port", "Edit_UserName", "Edit_Password",
        "Button_Connect", "ToolButton_Play", "ToolButton_StopAll", "ToolButton_Sound",
        "TrackBar_Volume", "ToolButton_FullScreen", "ToolButton_Backup", "ToolButton_ExportClip",
        "ToolButton_Exit"},
       "Button_Connect"},
      {"TLocalReplayForm",
       [] { return made<playback::TLocalReplayForm>(gWorkLog, gDiskManager); },
       {"tv_Files", "bt_Refresh", "bt_Play", "bt_Pause", "bt_Step", "bt_Slow", "bt_Fast",
        "bt_Capture", "bt_StopAll", "bt_Export"},
       nullptr},
      {"TClipExportForm",
       [] { return made<TClipExportForm>(); },
       {"ed_Source", "bt_SourceBrowse", "ed_From", "ed_To", "ed_Target", "bt_TargetBrowse",
        "bt_Export", "bt_Cancel"},
       "bt_Export"},
      {"TWorkLogForm",
       [] { return made<TWorkLogForm>(gWorkLog); },
       {"bt_Manager", "bt_Print", "bt_Exit", "tv_LogDayList", "lv_LogRecordList"},
       nullptr},
      {"TRemoteCtrlForm",
       [] { return made<TRemoteCtrlForm>(gUDPMessageClient, gNetClientSet, QString()); },
       {"cb_MainAddr", "se_UDPMessageServerPort", "sb_Connect", "ed_UserName", "ed_Password",
        "im_Keyboor", "sb_SelectChannelAll", "lv_Channel", "bt_Close"},
       "sb_Connect"},
      {"TRemoteWorkLogForm",
       [] { return made<TRemoteWorkLogForm>(gUDPMessageClient, gNetClientSet); },
       {"cb_MainAddr", "se_UDPMessageServerPort", "ED_UserName", "ED_Password", "im_Keyboor",
        "sp_Connect", "bt_Print", "bt_Exit", "tv_LogDayList", "lv_LogRecordList"},
       "sp_Connect"},
      {"TRemoteDiskViewForm",
       [] { return made<TRemoteDiskViewForm>(gUDPMessageClient, gNetClientSet); },
       {"cb_MainAddr", "se_UDPMessageServerPort", "sp_Connect", "ed_UserName", "ed_Password",
        "im_Keyboor", "bt_Exit", "ListView"},
       "sp_Connect"},
      {"TAlarmSettingsForm",
       [] {
         return made<TAlarmSettingsForm>(gAlarmSet,
                                         QStringList{QStringLiteral("a"), QStringLiteral("b")});
       },
       {"cb_0_1", "cb_0_2", "cb_0_3", "cb_0_4", "cb_0_5", "cb_1_1", "cb_1_2", "cb_1_3", "cb_1_4",
        "cb_1_5", "确定", "取消", "lv_Channels"},
       nullptr},
      {"TDiskViewForm",
       [] { return made<TDiskViewForm>(); },
       {"ListView", "bt_Refresh", "bt_Exit"},
       nullptr},
      {"TElectronMapSetForm",
       [] {
         return made<TElectronMapSetForm>(TElectronMapSetForm::kDetectorMode,
                                          gElectronMapForm->tv_MapTree->topLevelItem(0),
                                          gNetClientSet);
       },
       {"tv_MapTree", "se_DetectorNo", "bt_OK", "bt_Cancel"},
       "bt_OK"},
      {"TRegionZoomForm",
       [] { return made<TRegionZoomForm>([](int) { return std::string(); }); },
       {"bt_Capture", "bt_Close"},
       nullptr},
      {"TSpeedDomeForm",
       [] {
         return Window{gSpeedDomeForm, nullptr};
       },
       {"cb_Channel",   "se_Preset",       "bt_Setup",      "bt_Use",      "bt_Delete",
        "se_ScanStart", "se_ScanEnd",      "bt_ScanStart",  "bt_ScanStop", "cb_CruiseStart",
        "tb_CruiseAdd", "tb_CruiseDelete", "tb_CruiseEdit", "lv_Cruise",   "cb_AlarmStart",
        "tb_AlarmAdd",  "tb_AlarmDelete",  "tb_AlarmEdit",  "lv_Alarm",    "bt_Save",
        "bt_Close"},
       "bt_Save"},
      {"TElectronMapForm",
       [] {
         return Window{gElectronMapForm, nullptr};
       },
       {"cb_AutoShowForAlarm", "tv_MapTree"},
       nullptr},
      {"TRemoteAlarmUpViewForm",
       [] {
         return Window{gRemoteAlarmUpViewForm, nullptr};
       },
       {"bt_Connect", "bt_Clear", "bt_LoadSound", "bt_Close", "cb_AutoPopup", "cb_AutoConnect",
        "cb_Sound", "se_SoundTime", "lv_AlarmList"},
       nullptr},
      {"TClearDataMSGForm",
       [] {
         return Window{gClearDataMSGForm, nullptr};
       },
       {"DataErrorMemo", "se_MaxCounts", "cb_AutoShow", "cb_DeleteOldest", "bt_Close"},
       nullptr},
      {"TSendAndReceiveFileForm",
       [] {
         return Window{gSendAndReceiveFileForm, nullptr};
       },
       {"cb_Addr", "ed_FileName", "sb_OpenFile", "se_TCPSendFilePort", "bt_Send", "bt_Cut",
        "bt_Exit"},
       "bt_Send"},
      {"TNetChatForm",
       [] {
         return Window{gNetChatForm, nullptr};
       },
       {"cb_Addr", "se_TCPChatRoomPort", "ed_Name", "mm_ShowChatMsg", "mm_SendChatMsg", "sb_SaveTo",
        "bt_ClearChat", "bt_Send", "bt_Exit", "ed_FileName"},
       "bt_Send"},
  };

  // Every window class of the program has a row.
  QSet<QString> named = kNotKeyboardWindows;
  for (const Row& r : rows) named.insert(QString::fromLatin1(r.window));
  const QRegularExpression windowClass(QStringLiteral(R"(^class (T\w+Form)\b[^;]*:\s*public)"),
                                       QRegularExpression::MultilineOption);
  QDirIterator headers(QStringLiteral(KESTROVA_SOURCE_DIR "/src"), {QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
  int seen = 0;
  while (headers.hasNext()) {
    QFile header(headers.next());
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    auto found = windowClass.globalMatch(QString::fromUtf8(header.readAll()));
    while (found.hasNext()) {
      const QString cls = found.next().captured(1);
      ++seen;
      EXPECT_TRUE(named.contains(cls))
          << cls.toStdString() << " (" << header.fileName().toStdString()
          << ") has no row in the keyboard table";
    }
  }
  EXPECT_GE(seen, static_cast<int>(rows.size()));

  for (const Row& r : rows) {
    SCOPED_TRACE(r.window);
    Window w = r.make();
    QWidget* window = w.widget;
    ASSERT_NE(window, nullptr);
    // Empty address boxes: a press acts on nothing, so the next field is still usable.
    for (QComboBox* box : window->findChildren<QComboBox*>()) {
      if (box->isEditable()) box->setEditText(QString());
    }
    ASSERT_TRUE(bringUp(window));

    // The first field, then once round the cycle.
    EXPECT_EQ(nameOf(QApplication::focusWidget()).toStdString(), r.tabCycle.front());
    std::vector<QWidget*> fields;
    for (std::size_t i = 0; i < r.tabCycle.size(); ++i) {
      fields.push_back(QApplication::focusWidget());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      const char* next = r.tabCycle[(i + 1) % r.tabCycle.size()];
      EXPECT_EQ(nameOf(QApplication::focusWidget()).toStdString(), next)
          << "after " << r.tabCycle[i];
    }

    // Return in each one-line field, typed where the focus is.
    int presses = 0;
    auto* button = r.returnPresses != nullptr
                       ? qobject_cast<QAbstractButton*>(child(window, r.returnPresses))
                       : nullptr;
    if (r.returnPresses != nullptr) {
      ASSERT_NE(button, nullptr) << r.returnPresses;
    }
    // The count's connection ends with this row, even for a window the form keeps.
    QObject counter;
    if (button != nullptr) {
      QObject::connect(button, &QAbstractButton::clicked, &counter, [&presses] { ++presses; });
    }
    for (QWidget* field : fields) {
      if (field == nullptr || !oneLineField(field) || r.returnPresses == nullptr) continue;
      if (!window->isVisible()) {
        ASSERT_TRUE(bringUp(window));
      }
      field->setFocus();
      const int before = presses;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      EXPECT_EQ(presses, before + 1) << "Return in " << nameOf(field).toStdString();
    }

    // Escape closes the window.
    if (!window->isVisible()) {
      ASSERT_TRUE(bringUp(window));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << "Escape";

    // An address box that completes a known address: Return still presses, on what is shown.
    for (QComboBox* box : window->findChildren<QComboBox*>()) {
      if (!box->isEditable() || button == nullptr) continue;
      ASSERT_TRUE(bringUp(window));
      box->addItem(QStringLiteral("127.0.0.42"));
      box->setEditText(QString());
      box->setFocus();
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("127.0.0.4"));
      ASSERT_EQ(box->currentText(), QStringLiteral("127.0.0.42")) << "completed as typed";
      const int before = presses;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      EXPECT_EQ(presses, before + 1) << "Return with a completion in " << nameOf(box).toStdString();
      EXPECT_EQ(box->currentText(), QStringLiteral("127.0.0.42"));
      box->setEditText(QString());
    }
    window->hide();
  }
}

}  // namespace
