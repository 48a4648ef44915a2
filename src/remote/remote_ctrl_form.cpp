#include "remote/remote_ctrl_form.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/named.h"
#include "platform/oledate.h"

namespace {

// Held as UTF-8 bytes, hence the fromUtf8 at both places that show it.
constexpr char kSubmitted[] = "控制已成功提交。";

QPushButton* commandButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = ui::named<QPushButton>(QLatin1String(name), QString::fromUtf8(caption), parent);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

TRemoteCtrlForm::TRemoteCtrlForm(TUDPMessageClient* channel,
                                 const settings::TNetClientSet* directory, const QString& localIP,
                                 QWidget* parent)
    : TRemoteServerDialog(channel, directory, parent), localIP_(localIP) {
  setObjectName(QStringLiteral("RemoteCtrlForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("    远程控制"));
  nameFields("ed_UserName", "ed_Password", "sb_Connect", "tm_ConnectTimer");
  cb_MainAddr = addressBox_;
  se_UDPMessageServerPort = portField_;
  ed_UserName = userField_;
  ed_Password = passwordField_;
  sb_Connect = connectButton_;
  im_Keyboor = keyboardButton_;
  tm_ConnectTimer = replyTimer_;

  content_ = new QWidget(this);
  lv_Channel = ui::named<QTreeWidget>("lv_Channel", content_);
  lv_Channel->setRootIsDecorated(false);
  lv_Channel->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_Channel->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_Channel->setHeaderLabels({QStringLiteral("通道"), QStringLiteral("名称")});
  lv_Channel->setColumnWidth(0, 60);
  lv_Channel->setColumnWidth(1, 150);
  sb_SelectChannelAll = commandButton(content_, "sb_SelectChannelAll", "全选");
  sb_SelectChannelAll->setFlat(true);
  sb_SelectChannelAll->setCursor(Qt::PointingHandCursor);
  sb_SelectChannelAll->setStyleSheet(QStringLiteral("color: #0645ad; text-decoration: underline;"));
  sb_SelectChannelAll->setProperty("tag", 0);

  const QDateTime now = QDateTime::currentDateTime();
  dtp_Date = ui::named<QDateEdit>("dtp_Date", now.date(), content_);
  dtp_Date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  dtp_Date->setCalendarPopup(true);
  dtp_Time = ui::named<QTimeEdit>("dtp_Time", now.time(), content_);
  dtp_Time->setDisplayFormat(QStringLiteral("HH:mm:ss"));

  bt_ShutRemoteMain = commandButton(content_, "bt_ShutRemoteMain", "关闭计算机");
  bt_RebootRemoteMain = commandButton(content_, "bt_RebootRemoteMain", "重启计算机");
  bt_CloseSystemRemoteMain = commandButton(content_, "bt_CloseSystemRemoteMain", "关闭监控软件");
  bt_SetTimeRemoteMain = commandButton(content_, "bt_SetTimeRemoteMain", "设置时间");
  bt_StartAutoWorkRemoteMain =
      commandButton(content_, "bt_StartAutoWorkRemoteMain", "启动工作计划");
  bt_StopAutoWordRemoteMain = commandButton(content_, "bt_StopAutoWordRemoteMain", "关闭工作计划");
  bt_RebootSystemRemoteMain =
      commandButton(content_, "bt_RebootSystemRemoteMain", "重新运行监控软件");
  hostButtons_ = {bt_ShutRemoteMain,        bt_RebootRemoteMain,        bt_CloseSystemRemoteMain,
                  bt_SetTimeRemoteMain,     bt_StartAutoWorkRemoteMain, bt_StopAutoWordRemoteMain,
                  bt_RebootSystemRemoteMain};
  bt_StartCaptureRemoteMain = commandButton(content_, "bt_StartCaptureRemoteMain", "启动录像");
  bt_StopCaptureRemoteMain = commandButton(content_, "bt_StopCaptureRemoteMain", "关闭录像");
  bt_StartDetectRemoteMain = commandButton(content_, "bt_StartDetectRemoteMain", "启动侦测");
  bt_StopDetectRemoteMain = commandButton(content_, "bt_StopDetectRemoteMain", "关闭侦测");
  bt_StartPreviewRemoteMain = commandButton(content_, "bt_StartPreviewRemoteMain", "启动预览");
  bt_StopPreviewRemoteMain = commandButton(content_, "bt_StopPreviewRemoteMain", "关闭预览");
  channelButtons_ = {bt_StartCaptureRemoteMain, bt_StopCaptureRemoteMain,
                     bt_StartDetectRemoteMain,  bt_StopDetectRemoteMain,
                     bt_StartPreviewRemoteMain, bt_StopPreviewRemoteMain};
  bt_Close = commandButton(content_, "bt_Close", "退出");

  // Server row, account row, then the channels on the left and the commands on the right.
  auto* server = new QGridLayout;
  server->addWidget(new QLabel(QStringLiteral("地址："), content_), 0, 0);
  server->addWidget(cb_MainAddr, 0, 1);
  server->addWidget(new QLabel(QStringLiteral("消息传送端口(UDP)："), content_), 0, 2);
  server->addWidget(se_UDPMessageServerPort, 0, 3);
  server->addWidget(sb_Connect, 0, 4);
  server->addWidget(new QLabel(QStringLiteral("用户名："), content_), 1, 0);
  server->addWidget(ed_UserName, 1, 1);
  server->addWidget(new QLabel(QStringLiteral("密码："), content_), 1, 2);
  server->addWidget(ed_Password, 1, 3);
  server->addWidget(im_Keyboor, 1, 4);

  auto* channels = new QVBoxLayout;
  auto* channelHead = new QHBoxLayout;
  channelHead->addWidget(new QLabel(QStringLiteral("通道选择："), content_));
  channelHead->addStretch();
  channelHead->addWidget(sb_SelectChannelAll);
  channels->addLayout(channelHead);
  channels->addWidget(lv_Channel, 1);

  auto* hostBox = new QGroupBox(QStringLiteral("主机控制"), content_);
  auto* hostGrid = new QGridLayout(hostBox);
  hostGrid->addWidget(bt_ShutRemoteMain, 0, 0);
  hostGrid->addWidget(bt_RebootRemoteMain, 0, 1);
  hostGrid->addWidget(bt_CloseSystemRemoteMain, 1, 0);
  hostGrid->addWidget(bt_RebootSystemRemoteMain, 1, 1);
  hostGrid->addWidget(bt_StartAutoWorkRemoteMain, 2, 0);
  hostGrid->addWidget(bt_StopAutoWordRemoteMain, 2, 1);
  hostGrid->addWidget(dtp_Date, 3, 0);
  hostGrid->addWidget(dtp_Time, 3, 1);
  hostGrid->addWidget(bt_SetTimeRemoteMain, 4, 0, 1, 2);
  auto* channelBox = new QGroupBox(QStringLiteral("通道控制"), content_);
  auto* channelGrid = new QGridLayout(channelBox);
  for (int i = 0; i < static_cast<int>(channelButtons_.size()); ++i) {
    channelGrid->addWidget(channelButtons_[static_cast<std::size_t>(i)], i / 2, i % 2);
  }
  auto* commands = new QVBoxLayout;
  commands->addWidget(hostBox);
  commands->addWidget(channelBox);
  commands->addStretch();
  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch();
  closeRow->addWidget(bt_Close);
  commands->addLayout(closeRow);

  auto* body = new QHBoxLayout;
  body->addLayout(channels, 1);
  body->addLayout(commands);
  auto* layout = new QVBoxLayout(content_);
  layout->addLayout(server);
  layout->addLayout(body, 1);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(content_);
  resize(640, 460);

  QWidget* order[] = {cb_MainAddr,
                      se_UDPMessageServerPort,
                      sb_Connect,
                      ed_UserName,
                      ed_Password,
                      im_Keyboor,
                      sb_SelectChannelAll,
                      lv_Channel,
                      bt_ShutRemoteMain,
                      bt_RebootRemoteMain,
                      bt_CloseSystemRemoteMain,
                      bt_RebootSystemRemoteMain,
                      bt_StartAutoWorkRemoteMain,
                      bt_StopAutoWordRemoteMain,
                      dtp_Date,
                      dtp_Time,
                      bt_SetTimeRemoteMain,
                      bt_StartCaptureRemoteMain,
                      bt_StopCaptureRemoteMain,
                      bt_StartDetectRemoteMain,
                      bt_StopDetectRemoteMain,
                      bt_StartPreviewRemoteMain,
                      bt_StopPreviewRemoteMain,
                      bt_Close};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  cb_MainAddr->setFocus();

  connect(sb_Connect, &QPushButton::clicked, this, &TRemoteCtrlForm::sb_ConnectClick);
  connect(tm_ConnectTimer, &QTimer::timeout, this, &TRemoteCtrlForm::tm_ConnectTimerTimer);
  connect(sb_SelectChannelAll, &QPushButton::clicked, this,
          &TRemoteCtrlForm::sb_SelectChannelAllClick);
  connect(bt_Close, &QPushButton::clicked, this, &QDialog::reject);
  for (std::size_t i = 0; i < hostButtons_.size(); ++i) {
    connect(hostButtons_[i], &QPushButton::clicked, this,
            [this, i] { HostCommandClick(static_cast<remote::HostCommand>(i)); });
  }
  for (std::size_t i = 0; i < channelButtons_.size(); ++i) {
    connect(channelButtons_[i], &QPushButton::clicked, this,
            [this, i] { ChannelCommandClick(static_cast<remote::ChannelCommand>(i)); });
  }
  enableCommands(false);
  receiveReplies(TReplyRoute::RemoteControl, this);
}

// The connection fields, the channel list and the select-all button are left alone, so another
// server can still be tried while the commands are off.
void TRemoteCtrlForm::enableCommands(bool on) {
  for (QPushButton* b : hostButtons_) b->setEnabled(on);
  for (QPushButton* b : channelButtons_) b->setEnabled(on);
  dtp_Date->setEnabled(on);
  dtp_Time->setEnabled(on);
}

// Both checks come before any change, so an empty address or a refused port leaves the current
// connection, its list and its commands as they were.
void TRemoteCtrlForm::sb_ConnectClick() {
  const QString address = addressText();
  if (address.isEmpty()) return;
  const int port = se_UDPMessageServerPort->value();
  if (!portAccepted(port)) return;
  // Later commands go to this stored address, even if the operator edits the address box without
  // connecting again.
  FServerAddr = address;
  // The old list and the commands go before the request is sent; otherwise ticks made for the
  // previous server could be sent to the new one.
  lv_Channel->clear();
  enableCommands(false);
  // A send the socket refuses shows as no answer when the timer runs out.
  sendRequest(remote::connectRequest(ed_UserName->text(), ed_Password->text()), FServerAddr, port);
  beginWaiting(content_);
}

void TRemoteCtrlForm::tm_ConnectTimerTimer() {
  // A QTimer repeats unless it is single-shot, so it is stopped before the notice is shown. The
  // commands stay disabled, as sb_ConnectClick left them.
  tm_ConnectTimer->stop();
  FTimedOut = true;
  notice(QStringLiteral("连接失败！"));
  endWaiting();
}

void TRemoteCtrlForm::ReplyArrived(const QByteArray& reply) {
  // One list per connect, taken while the connect waits: a server answering twice, late or in
  // a flood never adds rows.
  if (!waiting()) {
    dropUnasked();
    return;
  }
  const std::optional<remote::ChannelList> list = remote::parseChannelList(reply);
  if (!list) return;
  FChannelReply = reply;
  tm_ConnectTimer->stop();
  FTimedOut = false;
  endWaiting();
  enableCommands(true);
  for (int i = 0; i < list->names.size(); ++i) {
    auto* row = new QTreeWidgetItem(lv_Channel, {QString::number(i + 1), list->names[i]});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
  }
}

void TRemoteCtrlForm::sb_SelectChannelAllClick() {
  const bool clear = sb_SelectChannelAll->property("tag").toInt() == 1;
  sb_SelectChannelAll->setProperty("tag", clear ? 0 : 1);
  sb_SelectChannelAll->setText(clear ? QStringLiteral("全选") : QStringLiteral("全清"));
  for (int i = 0; i < lv_Channel->topLevelItemCount(); ++i) {
    lv_Channel->topLevelItem(i)->setCheckState(0, clear ? Qt::Unchecked : Qt::Checked);
  }
}

// The result counts days, with the time of day as the fraction: 1900-01-01 06:00 is 2.25.
double TRemoteCtrlForm::commandTime(remote::HostCommand command) const {
  if (command != remote::HostCommand::SetTime) {
    return platform::toOleDate(QDateTime::currentDateTime());
  }
  const QTime t = dtp_Time->time();
  // The time picker started from the current time, milliseconds included, though it shows only
  // seconds; rebuilding the time drops that hidden part.
  return platform::toOleDate(QDateTime(dtp_Date->date(), QTime(t.hour(), t.minute(), t.second())));
}

void TRemoteCtrlForm::HostCommandClick(remote::HostCommand command) {
  // The port is read at every send; the address is the one connected to.
  const int port = se_UDPMessageServerPort->value();
  if (!portAccepted(port)) return;
  // User name and password are read at each click, so an edit made after connecting goes into the
  // next command.
  const QByteArray datagram = remote::hostCommand(
      command, commandTime(command), ed_UserName->text(), ed_Password->text(), localIP_);
  sendCommand(datagram, FServerAddr, port, [this] { notice(QString::fromUtf8(kSubmitted)); });
}

void TRemoteCtrlForm::ChannelCommandClick(remote::ChannelCommand command) {
  // All flags start false, so channels beyond the listed rows are never selected. Ticking rows 1
  // and 3 sets channels[0] and channels[2].
  std::array<bool, remote::kMaxChannels> channels{};
  bool any = false;
  const int rows = std::min(lv_Channel->topLevelItemCount(), remote::kMaxChannels);
  for (int i = 0; i < rows; ++i) {
    const bool ticked = lv_Channel->topLevelItem(i)->checkState(0) == Qt::Checked;
    channels[static_cast<std::size_t>(i)] = ticked;
    any = any || ticked;
  }
  // With nothing ticked the datagram would name no channel, so the operator is told and nothing is
  // sent.
  if (!any) {
    notice(QStringLiteral("请选择通道。"));
    return;
  }
  const int port = se_UDPMessageServerPort->value();
  if (!portAccepted(port)) return;
  const QByteArray datagram =
      remote::channelCommand(command, channels, ed_UserName->text(), ed_Password->text(), localIP_);
  sendCommand(datagram, FServerAddr, port, [this] { notice(QString::fromUtf8(kSubmitted)); });
}
