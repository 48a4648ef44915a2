#include "remote/remote_disk_view_form.h"
#include "platform/named.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TRemoteDiskViewForm::TRemoteDiskViewForm(TUDPMessageClient* channel,
                                         const settings::TNetClientSet* directory, QWidget* parent)
    : TRemoteServerDialog(channel, directory, parent) {
  setObjectName(QStringLiteral("RemoteDiskViewForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("   磁盘远程信息"));
  nameFields("ed_UserName", "ed_Password", "sp_Connect", "tm_Timer");
  cb_MainAddr = addressBox_;
  se_UDPMessageServerPort = portField_;
  ed_UserName = userField_;
  ed_Password = passwordField_;
  sp_Connect = connectButton_;
  im_Keyboor = keyboardButton_;
  tm_Timer = replyTimer_;

  content_ = new QWidget(this);
  bt_Exit = ui::named<QPushButton>("bt_Exit", QStringLiteral("关闭"), content_);
  bt_Exit->setAutoDefault(false);

  ListView = ui::named<QTreeWidget>("ListView", content_);
  ListView->setRootIsDecorated(false);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setHeaderLabels({QStringLiteral("磁盘"), QStringLiteral("容量(M)"),
                             QStringLiteral("剩余空间"),
                             QStringLiteral("还可录像时间（100M/小时/每通道)")});
  ListView->setColumnWidth(0, 60);
  ListView->setColumnWidth(1, 90);
  ListView->setColumnWidth(2, 170);
  ListView->header()->setStretchLastSection(true);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("地址："), content_), 0, 0);
  grid->addWidget(cb_MainAddr, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("消息传送端口(UDP)："), content_), 0, 2);
  grid->addWidget(se_UDPMessageServerPort, 0, 3);
  grid->addWidget(sp_Connect, 0, 4);
  grid->addWidget(new QLabel(QStringLiteral("用户名："), content_), 1, 0);
  grid->addWidget(ed_UserName, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("密  码："), content_), 1, 2);
  auto* password = new QHBoxLayout;
  password->addWidget(ed_Password, 1);
  password->addWidget(im_Keyboor);
  grid->addLayout(password, 1, 3);
  grid->addWidget(bt_Exit, 1, 4);
  auto* layout = new QVBoxLayout(content_);
  layout->addLayout(grid);
  layout->addWidget(ListView, 1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(content_);
  setFixedSize(620, 300);

  setTabOrder(cb_MainAddr, se_UDPMessageServerPort);
  setTabOrder(se_UDPMessageServerPort, sp_Connect);
  setTabOrder(sp_Connect, ed_UserName);
  setTabOrder(ed_UserName, ed_Password);
  setTabOrder(ed_Password, im_Keyboor);
  setTabOrder(im_Keyboor, bt_Exit);
  setTabOrder(bt_Exit, ListView);
  cb_MainAddr->setFocus();

  connect(sp_Connect, &QPushButton::clicked, this, &TRemoteDiskViewForm::sp_ConnectClick);
  connect(bt_Exit, &QPushButton::clicked, this, &QDialog::reject);
  connect(tm_Timer, &QTimer::timeout, this, &TRemoteDiskViewForm::TimerTimer);
  receiveReplies(TReplyRoute::RemoteDiskView, this);
}

// The list is cleared only after the address and port pass, so a refused entry keeps the last
// result on screen.
void TRemoteDiskViewForm::sp_ConnectClick() {
  const QString address = addressText();
  if (address.isEmpty()) return;
  const int port = se_UDPMessageServerPort->value();
  if (!portAccepted(port)) return;
  ListView->clear();
  FServerAddr = address;
  sendRequest(remote::diskInfoRequest(ed_UserName->text(), ed_Password->text()), FServerAddr, port);
  beginWaiting(content_);
}

void TRemoteDiskViewForm::TimerTimer() {
  // Stopped first, since a QTimer that is not single-shot would fire again. The wait is ended
  // before the notice, so the panel is released by the time the message appears.
  tm_Timer->stop();
  FTimedOut = true;
  endWaiting();
  notice(QStringLiteral("连接失败！"));
}

void TRemoteDiskViewForm::ReplyArrived(const QByteArray& reply) {
  // One disk state per connect, as for the remote control's channel list.
  if (!waiting()) {
    dropUnasked();
    return;
  }
  const std::optional<remote::DiskInfo> info = remote::parseDiskInfo(reply);
  if (!info) return;
  tm_Timer->stop();
  FTimedOut = false;
  endWaiting();
  for (const remote::DiskRow& row : remote::diskRows(*info)) {
    new QTreeWidgetItem(ListView, {row.drive, row.total, row.free, row.hours});
  }
}
