// The three remote administration windows are usable from the keyboard alone.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "remote/remote_ctrl_form.h"
#include "remote/remote_disk_view_form.h"
#include "remote/remote_work_log_form.h"
#include "tests/remote/remote_admin_fixture.h"

namespace {

// Takes each of the three remote windows through one session by keyboard: the address has the
// focus on opening, Tab visits the controls in order, Return sends the connect request and Escape
// closes the window. A Window holds what differs between them, filled in by one factory per
// window, so that a single loop can check them all. The dialog owns the widgets and the timer, so
// the plain pointers beside it are good only as long as it lives. The server never answers, which
// makes each window give up and hand the focus back.
struct Window {
  std::unique_ptr<TRemoteServerDialog> dialog;
  QComboBox* address;
  QSpinBox* port;
  // Tab from the address, in the order the controls stand on screen.
  std::vector<QWidget*> tabOrder;
  std::size_t requestSize;
  QTimer* timer;
};

TEST(RemoteKeyboard, AddressFirstTabInVisualOrderReturnConnectsEscapeCloses) {
  TUDPMessageClient channel;
  // Factories instead of finished windows: each dialog is built in its own turn of the loop and
  // destroyed at the end of it, so no two compete for activation and focus. The channel is
  // captured by reference and outlives them all.
  std::vector<std::function<Window()>> windows = {
      [&] {
        auto f = std::make_unique<TRemoteCtrlForm>(&channel, nullptr, QString());
        std::vector<QWidget*> order = {f->se_UDPMessageServerPort,
                                       f->sb_Connect,
                                       f->ed_UserName,
                                       f->ed_Password,
                                       f->im_Keyboor,
                                       f->sb_SelectChannelAll,
                                       f->lv_Channel,
                                       f->bt_Close};
        // The pointers are copied out before the return because the braces are evaluated left to
        // right: once f has been moved into the first member it is null and can no longer be asked
        // for its controls.
        QComboBox* a = f->cb_MainAddr;
        QSpinBox* p = f->se_UDPMessageServerPort;
        QTimer* t = f->tm_ConnectTimer;
        return Window{std::move(f), a, p, order, remote::kConnectRequestSize, t};
      },
      [&] {
        auto f = std::make_unique<TRemoteWorkLogForm>(&channel, nullptr);
        // In this window the connect button comes after the account fields, while in the other two
        // it follows the port directly.
        std::vector<QWidget*> order = {f->se_UDPMessageServerPort,
                                       f->ED_UserName,
                                       f->ED_Password,
                                       f->im_Keyboor,
                                       f->sp_Connect,
                                       f->bt_Print,
                                       f->bt_Exit,
                                       f->tv_LogDayList,
                                       f->lv_LogRecordList};
        QComboBox* a = f->cb_MainAddr;
        QSpinBox* p = f->se_UDPMessageServerPort;
        QTimer* t = f->tm_Timer;
        return Window{std::move(f), a, p, order, remote::kWorkLogRequestSize, t};
      },
      [&] {
        auto f = std::make_unique<TRemoteDiskViewForm>(&channel, nullptr);
        std::vector<QWidget*> order = {f->se_UDPMessageServerPort,
                                       f->sp_Connect,
                                       f->ed_UserName,
                                       f->ed_Password,
                                       f->im_Keyboor,
                                       f->bt_Exit,
                                       f->ListView};
        QComboBox* a = f->cb_MainAddr;
        QSpinBox* p = f->se_UDPMessageServerPort;
        QTimer* t = f->tm_Timer;
        return Window{std::move(f), a, p, order, remote::kDiskInfoRequestSize, t};
      },
  };
  for (const auto& make : windows) {
    Window w = make();
    remotetest::ScriptedServer server;
    const std::string name = w.dialog->objectName().toStdString();
    w.address->setEditText(QStringLiteral("127.0.0.1"));
    w.port->setValue(server.port());
    w.dialog->show();
    QApplication::setActiveWindow(w.dialog.get());
    // The application has no focus widget until one of its windows is active, so the focus checks
    // and the key clicks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.dialog.get())) << name;
    EXPECT_EQ(QApplication::focusWidget(), w.address) << name;
    for (QWidget* next : w.tabOrder) {
      // The key goes to whatever has the focus now, so one wrong stop also shifts the stops after
      // it.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), next)
          << name << ": " << next->objectName().toStdString();
    }
    QApplication::setActiveWindow(w.dialog.get());
    // The walk ended on the last control. Return is pressed in the address field, not on the
    // button, to show that it connects from there.
    w.address->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(static_cast<std::size_t>(server.next().size()), w.requestSize) << name;
    // While it waits the controls are disabled; when it gives up the focus is back.
    w.timer->setInterval(50);
    // The request is left unanswered. Setting the interval of a running QTimer starts it afresh,
    // so the wait lasts about 50 ms from there.
    EXPECT_TRUE(testsupport::waitUntil([&] { return w.dialog->timedOut(); })) << name;
    // Any notice about the failed connection is closed first, so that the focus check and Escape
    // concern the dialog itself.
    remotetest::closeNotices(w.dialog.get());
    // The window's focus is back on the address (the offscreen platform does not activate the
    // window again after the message closes, so the application's focus is not asked).
    EXPECT_EQ(w.dialog->focusWidget(), w.address) << name;
    QTest::keyClick(w.dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(w.dialog->isVisible()) << name;
  }
}

}  // namespace
