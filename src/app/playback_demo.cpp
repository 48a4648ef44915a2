/*
 * Drives the recording player through its own widgets on a fixed timetable. One timer opens the
 * player through the form's N4Click, and three more, counted from that moment, fill in the login,
 * tick the lists and start playback. Each step looks up the active modal window afresh and does
 * nothing when it is not the player.
 */
#include "app/playback_demo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "app/main_window.h"
#include "host/kestrova_form.h"
#include "playback/replay_form.h"

namespace {

// A null list is accepted and leaves nothing to tick.
void tickAll(QListWidget* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Checked);
}

}  // namespace

void schedulePlaybackDemo(TMainWindow& window, const PlaybackDemoServer& server, int atMs) {
  // The steps are queued before N4Click because that call stays inside the modal player. With atMs
  // 1000 they run near 1300, 2500 and 3000 ms. The server is captured by value, as the caller's
  // object may be gone by then.
  QTimer::singleShot(atMs, &window, [&window, server] {
    // The player runs modally; these steps run inside its event loop.
    QTimer::singleShot(300, &window, [server] {
      auto* player = qobject_cast<playback::TReplayForm*>(QApplication::activeModalWidget());
      if (player == nullptr) return;
      player->findChild<QComboBox*>(QStringLiteral("ComboBox_Remote_IP"))
          ->setEditText(QStringLiteral("127.0.0.1"));
      player->findChild<QSpinBox*>(QStringLiteral("SpinEdit_Remote_Port"))->setValue(server.port);
      player->findChild<QLineEdit*>(QStringLiteral("Edit_UserName"))->setText(server.userName);
      player->findChild<QLineEdit*>(QStringLiteral("Edit_Password"))->setText(server.password);
      player->Button_ConnectClick();
    });
    QTimer::singleShot(1500, &window, [] {
      auto* player = qobject_cast<playback::TReplayForm*>(QApplication::activeModalWidget());
      if (player == nullptr) return;
      tickAll(player->findChild<QListWidget*>(QStringLiteral("CheckListBox_Channel")));
      tickAll(player->findChild<QListWidget*>(QStringLiteral("CheckListBox_FileType")));
    });
    QTimer::singleShot(2000, &window, [] {
      auto* player = qobject_cast<playback::TReplayForm*>(QApplication::activeModalWidget());
      if (player == nullptr) return;
      auto* files = player->findChild<QAbstractItemView*>(QStringLiteral("ListView_ReplayFile"));
      // An absent view gives a null model, and the loop then runs zero times.
      QAbstractItemModel* rows = files != nullptr ? files->model() : nullptr;
      for (int i = 0; rows != nullptr && i < rows->rowCount(); ++i) {
        rows->setData(rows->index(i, 0), Qt::Checked, Qt::CheckStateRole);
      }
      player->PlayClick();
    });
    window.form()->N4Click();
  });
}
