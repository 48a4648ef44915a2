#include "remote/remote_work_log_form.h"

#include <QComboBox>
#include <QDate>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/named.h"
#include "platform/oledate.h"
#include "worklog/work_log_table.h"

namespace {

// Holds a day node's position in FDayIndex->days; year, month and page nodes do not get it here.
constexpr int kDayRole = Qt::UserRole;
constexpr char kConnecting[] = "正在连接中，请稍候！";

}  // namespace

TRemoteWorkLogForm::TRemoteWorkLogForm(TUDPMessageClient* channel,
                                       const settings::TNetClientSet* directory, QWidget* parent)
    : TRemoteServerDialog(channel, directory, parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("RemoteWorkLogForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("   远程工作日志"));
  nameFields("ED_UserName", "ED_Password", "sp_Connect", "tm_Timer");
  cb_MainAddr = addressBox_;
  se_UDPMessageServerPort = portField_;
  ED_UserName = userField_;
  ED_UserName->setMaximumWidth(100);
  ED_Password = passwordField_;
  ED_Password->setMaximumWidth(100);
  sp_Connect = connectButton_;
  im_Keyboor = keyboardButton_;
  tm_Timer = replyTimer_;

  content_ = new QWidget(this);
  bt_Print = ui::named<QPushButton>("bt_Print", QStringLiteral("打印"), content_);
  bt_Print->setAutoDefault(false);
  bt_Exit = ui::named<QPushButton>("bt_Exit", QStringLiteral("退出"), content_);
  bt_Exit->setAutoDefault(false);

  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("地址："), content_));
  bar->addWidget(cb_MainAddr);
  bar->addWidget(new QLabel(QStringLiteral(" 消息传送端口："), content_));
  bar->addWidget(se_UDPMessageServerPort);
  bar->addWidget(new QLabel(QStringLiteral(" 用户名："), content_));
  bar->addWidget(ED_UserName);
  bar->addWidget(new QLabel(QStringLiteral("  密码："), content_));
  bar->addWidget(ED_Password);
  bar->addWidget(im_Keyboor);
  bar->addWidget(sp_Connect);
  bar->addWidget(bt_Print);
  bar->addWidget(bt_Exit);
  bar->addStretch();

  QSplitter* splitter = addWorkLogViews(content_, tv_LogDayList, lv_LogRecordList);

  auto* inner = new QVBoxLayout(content_);
  inner->setContentsMargins(4, 4, 4, 0);
  inner->addLayout(bar);
  inner->addWidget(splitter, 1);
  StatusBar = ui::named<QLabel>("StatusBar", this);
  StatusBar->setFrameShape(QFrame::StyledPanel);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(2);
  outer->addWidget(content_, 1);
  outer->addWidget(StatusBar);
  resize(1060, 560);

  QWidget* order[] = {cb_MainAddr,   se_UDPMessageServerPort,
                      ED_UserName,   ED_Password,
                      im_Keyboor,    sp_Connect,
                      bt_Print,      bt_Exit,
                      tv_LogDayList, lv_LogRecordList};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  cb_MainAddr->setFocus();

  connect(sp_Connect, &QPushButton::clicked, this, &TRemoteWorkLogForm::sp_ConnectClick);
  connect(bt_Print, &QPushButton::clicked, this, &TRemoteWorkLogForm::bt_PrintClick);
  connect(bt_Exit, &QPushButton::clicked, this, &QDialog::reject);
  connect(tm_Timer, &QTimer::timeout, this, &TRemoteWorkLogForm::TimerTimer);
  connect(tv_LogDayList, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { tv_LogDayListChange(current); });
  receiveReplies(TReplyRoute::RemoteWorkLog, this);
}

QString TRemoteWorkLogForm::statusText() const {
  return StatusBar->text();
}

void TRemoteWorkLogForm::setStatus(const QString& text) {
  StatusBar->setText(text);
}

void TRemoteWorkLogForm::sp_ConnectClick() {
  const QString address = addressText();
  if (address.isEmpty()) return;
  const int port = se_UDPMessageServerPort->value();
  if (!portAccepted(port)) return;
  FServerAddr = address;
  serverPort_ = port;
  PagesAbandoned();
  dayIndex_.reset();
  dayIndexOwed_ = true;
  recordsAsked_ = 0;
  tv_LogDayList->clear();
  sendRequest(remote::workLogRequest(ED_UserName->text(), ED_Password->text()), FServerAddr,
              serverPort_);
  beginWaiting(content_);
  setStatus(QString::fromUtf8(kConnecting));
}

void TRemoteWorkLogForm::DayIndexArrived(const QByteArray& dayIndex) {
  // One index per connect: a second, late or flooded one never rebuilds the tree.
  if (!dayIndexOwed_) {
    dropUnasked();
    return;
  }
  std::optional<remote::WorkLogDayIndex> index = remote::parseWorkLogDayIndex(dayIndex);
  if (!index) return;
  dayIndexOwed_ = false;
  tm_Timer->stop();
  FTimedOut = false;
  endWaiting();
  setStatus({});
  // The tree always mirrors the index its day nodes point into.
  dayIndex_ = std::move(index);
  lv_LogRecordList->setRowCount(0);
  {
    const QSignalBlocker quiet(tv_LogDayList);
    tv_LogDayList->clear();
  }
  QTreeWidgetItem* year = nullptr;
  QTreeWidgetItem* month = nullptr;
  for (std::size_t i = 0; i < dayIndex_->days.size(); ++i) {
    const QDate date = platform::fromOleDate(dayIndex_->days[i].date).date();
    const QString y =
        date.isValid() ? date.toString(QStringLiteral("yyyy")) : QStringLiteral("????");
    const QString m = date.isValid() ? date.toString(QStringLiteral("MM")) : QStringLiteral("??");
    const QString d = date.isValid() ? date.toString(QStringLiteral("dd")) : QStringLiteral("??");
    if (year == nullptr || year->text(0) != y) {
      year = new QTreeWidgetItem(tv_LogDayList, {y});
      month = nullptr;
    }
    if (month == nullptr || month->text(0) != m) month = new QTreeWidgetItem(year, {m});
    auto* day = new QTreeWidgetItem(month, {y + QLatin1Char('-') + m + QLatin1Char('-') + d});
    day->setData(0, kDayRole, static_cast<int>(i));
  }
}

void TRemoteWorkLogForm::tv_LogDayListChange(QTreeWidgetItem* node) {
  if (node == nullptr || !dayIndex_) return;
  const int level = workLogTreeLevel(node);
  if (level < 2) return;
  QTreeWidgetItem* dayNode = level == 2 ? node : node->parent();
  const auto day = static_cast<std::size_t>(dayNode->data(0, kDayRole).toInt());
  if (day >= dayIndex_->days.size()) return;
  const remote::LogSpan span = dayIndex_->daySpan(day);
  lv_LogRecordList->setRowCount(0);
  if (level == 3) {
    const remote::LogSpan page = remote::dayPage(span, dayNode->indexOfChild(node));
    if (page.count > 0) requestRecords(page);
    return;
  }
  if (span.count == 0) {
    recordsAsked_ = 0;
    setStatus(QStringLiteral("该日没有记录。"));
    return;
  }
  if (span.count <= remote::kLogPageRecords) {
    requestRecords(span);
    return;
  }
  // At most kMaxDayPages nodes: built at once, they cost the UI thread a few milliseconds.
  addWorkLogPages(dayNode, span.count, remote::kLogPageRecords);
  if (span.cut) {
    const QString cut =
        QStringLiteral("该日记录超过 %1 条，只列出前 %1 条。").arg(remote::kMaxDayRecords);
    dayNode->setToolTip(0, cut);
    setStatus(cut);
  }
}

void TRemoteWorkLogForm::requestRecords(const remote::LogSpan& records) {
  recordsAsked_ = records.count;
  if (!portAccepted(serverPort_)) return;
  if (sendRequest(remote::workLogPageRequest(records.first, records.count), FServerAddr,
                  serverPort_)) {
    PageRequested();
  }
  FTimedOut = false;
  tm_Timer->start();
  setStatus(QString::fromUtf8(kConnecting));
}

void TRemoteWorkLogForm::EndOfListing() {
  tm_Timer->stop();
  FTimedOut = false;
  // Has an effect only if the window is waiting; a record request alone never disabled the
  // controls.
  endWaiting();
  setStatus({});
}

void TRemoteWorkLogForm::ClearStatus() {
  setStatus({});
}

void TRemoteWorkLogForm::AddRecord(const TWorkLogRecord& record) {
  // A server that sends more than was asked (or records nobody asked for) never grows the list.
  if (lv_LogRecordList->rowCount() >= recordsAsked_) {
    dropUnasked();
    return;
  }
  appendWorkLogRow(lv_LogRecordList, record);
}

void TRemoteWorkLogForm::TimerTimer() {
  tm_Timer->stop();
  FTimedOut = true;
  dayIndexOwed_ = false;
  PagesAbandoned();
  endWaiting();
  setStatus({});
  if (tv_LogDayList->topLevelItemCount() == 0) notice(QStringLiteral("连接失败！"));
}

void TRemoteWorkLogForm::bt_PrintClick() {
  printWorkLogTable(this, lv_LogRecordList);
}
