#pragma once

#include "remote/remote_admin_records.h"
#include "remote/remote_server_dialog.h"

class QTreeWidget;

// The remote disk view: asks a server for the capacity and free space of its drives and lists
// drives C..Z with the recording time left. Modal, created for one opening.
class TRemoteDiskViewForm : public TRemoteServerDialog, public TUDPReplyReceiver {
  Q_OBJECT

 public:
  TRemoteDiskViewForm(TUDPMessageClient* channel, const settings::TNetClientSet* directory,
                      QWidget* parent = nullptr);

  // "连接": clears the list and asks the server at the address and port fields.
  void sp_ConnectClick();
  // The reply timer ran out first.
  void TimerTimer();
  // UI thread: a 208-byte disk state from where the request went.
  void ReplyArrived(const QByteArray& reply) override;

  QComboBox* cb_MainAddr = nullptr;
  QSpinBox* se_UDPMessageServerPort = nullptr;
  QLineEdit* ed_UserName = nullptr;
  QLineEdit* ed_Password = nullptr;
  QPushButton* sp_Connect = nullptr;
  QToolButton* im_Keyboor = nullptr;
  QPushButton* bt_Exit = nullptr;
  QTreeWidget* ListView = nullptr;
  QTimer* tm_Timer = nullptr;

 private:
  QWidget* content_ = nullptr;
};
