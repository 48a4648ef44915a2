#pragma once

#include <QByteArray>
#include <array>

#include "remote/remote_admin_records.h"
#include "remote/remote_server_dialog.h"

class QDateEdit;
class QTimeEdit;
class QTreeWidget;

// The remote control panel: connects to one server (its answer is the channel list), then
// sends it host commands (shut down, restart, clock, work plan, monitoring software) and
// channel commands (recording, detection, preview on the ticked channels). Servers
// acknowledge nothing: "控制已成功提交。" means the datagram went out. Modal, created for one
// opening.
class TRemoteCtrlForm : public TRemoteServerDialog, public TUDPReplyReceiver {
  Q_OBJECT

 public:
  // localIP: this computer's address, sent in every command.
  TRemoteCtrlForm(TUDPMessageClient* channel, const settings::TNetClientSet* directory,
                  const QString& localIP, QWidget* parent = nullptr);

  void sb_ConnectClick();
  void tm_ConnectTimerTimer();
  void sb_SelectChannelAllClick();
  void HostCommandClick(remote::HostCommand command);
  void ChannelCommandClick(remote::ChannelCommand command);
  // UI thread: a 1030-byte channel list from where the connect request went. Only the first
  // list after a connect is shown (the list is emptied at each connect, so it never holds more
  // than one server's channels); the rest are dropped and counted (unaskedReplies).
  void ReplyArrived(const QByteArray& reply) override;

  // The last channel list received, whole.
  const QByteArray& channelReply() const { return FChannelReply; }

  QComboBox* cb_MainAddr = nullptr;
  QSpinBox* se_UDPMessageServerPort = nullptr;
  QPushButton* sb_Connect = nullptr;
  QToolButton* im_Keyboor = nullptr;
  QLineEdit* ed_UserName = nullptr;
  QLineEdit* ed_Password = nullptr;
  QTreeWidget* lv_Channel = nullptr;
  QPushButton* sb_SelectChannelAll = nullptr;
  QDateEdit* dtp_Date = nullptr;
  QTimeEdit* dtp_Time = nullptr;
  QPushButton* bt_ShutRemoteMain = nullptr;
  QPushButton* bt_RebootRemoteMain = nullptr;
  QPushButton* bt_CloseSystemRemoteMain = nullptr;
  QPushButton* bt_SetTimeRemoteMain = nullptr;
  QPushButton* bt_StartAutoWorkRemoteMain = nullptr;
  QPushButton* bt_StopAutoWordRemoteMain = nullptr;
  QPushButton* bt_RebootSystemRemoteMain = nullptr;
  QPushButton* bt_StartCaptureRemoteMain = nullptr;
  QPushButton* bt_StopCaptureRemoteMain = nullptr;
  QPushButton* bt_StartDetectRemoteMain = nullptr;
  QPushButton* bt_StopDetectRemoteMain = nullptr;
  QPushButton* bt_StartPreviewRemoteMain = nullptr;
  QPushButton* bt_StopPreviewRemoteMain = nullptr;
  QPushButton* bt_Close = nullptr;
  QTimer* tm_ConnectTimer = nullptr;

 private:
  // The thirteen command buttons and the two pickers.
  void enableCommands(bool on);
  // The time a host command carries: now, or for the clock the picked date and time in whole
  // seconds.
  double commandTime(remote::HostCommand command) const;

  const QString localIP_;
  QByteArray FChannelReply;
  QWidget* content_ = nullptr;
  std::array<QPushButton*, 7> hostButtons_{};
  std::array<QPushButton*, 6> channelButtons_{};
};
