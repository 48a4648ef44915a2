/*
 * Sends and receives chat messages over TCP and shows both in one bounded conversation. Sending
 * opens a socket, writes the text once connected and waits for "OK"; either that answer or
 * SendTimer ends the attempt and enables the window again. Receiving gives each accepted socket a
 * reader, whose single callback releases the place, answers "OK" and queues the lines. Both
 * directions meet in appendLines, which collects lines that showPending adds to the conversation
 * in batches. Everything runs from the event loop of one thread, so the shared counters and the
 * pending list need no lock.
 */
#include "remote/net_chat_form.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "platform/gbk.h"
#include "platform/named.h"
#include "remote/chat_text.h"
#include "remote/peer_text_reader.h"
#include "remote/peer_window.h"
#include "settings/address_box_return.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"

TNetChatForm* gNetChatForm = nullptr;

namespace {

QByteArray toGbk(const QString& text) {
  const std::string gbk = platform::utf8ToGbk(text.toStdString());
  return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

QString now() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

TNetChatForm::TNetChatForm(const settings::TArithmetic& arithmetic,
                           const settings::TNetClientSet& servers,
                           const settings::TSystemInfo& systemInfo, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      arithmetic_(arithmetic),
      servers_(servers),
      systemInfo_(systemInfo) {
  setObjectName(QStringLiteral("NetChatForm"));
  setWindowTitle(remote::windowCaption(QStringLiteral("聊天室")));
  buildControls();
  connect(&server_, &QTcpServer::newConnection, this, &TNetChatForm::acceptIncoming);
  showTimer_.setSingleShot(true);
  // The timer is started by showPending itself and not started again once nothing is pending, so
  // it rests during a lull.
  connect(&showTimer_, &QTimer::timeout, this, &TNetChatForm::showPending);
  remote::listenForPeers(server_, arithmetic_.LocalPorts.port(settings::TPortSet::TCPChatRoomPort),
                         "incoming chat");
}

TNetChatForm::~TNetChatForm() {
  // Connections still being read end silently: no handler may reach a window being destroyed.
  for (TPeerTextReader* reader : server_.findChildren<TPeerTextReader*>()) delete reader;
  // The accepted sockets are children of server_ and are destroyed with it; their readers had to
  // go first because their callbacks use this window.
  server_.close();
  closeSending();
}

void TNetChatForm::buildControls() {
  auto* grid = new QGridLayout;
  cb_Addr = ui::named<QComboBox>("cb_Addr", this);
  cb_Addr->setEditable(true);
  se_TCPChatRoomPort = ui::named<QSpinBox>("se_TCPChatRoomPort", this);
  // The box clamps what it is given: a port of 0 from the settings shows as 1.
  se_TCPChatRoomPort->setRange(1, 1000000);
  se_TCPChatRoomPort->setValue(60000);
  ed_Name = ui::named<QLineEdit>("ed_Name", this);
  grid->addWidget(new QLabel(QStringLiteral("地址："), this), 0, 0);
  grid->addWidget(cb_Addr, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("使用端口(TCP)："), this), 0, 2);
  grid->addWidget(se_TCPChatRoomPort, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("我的昵称："), this), 1, 0);
  grid->addWidget(ed_Name, 1, 1, 1, 3);

  mm_ShowChatMsg = ui::named<QPlainTextEdit>("mm_ShowChatMsg", this);
  mm_ShowChatMsg->setReadOnly(true);
  mm_ShowChatMsg->setUndoRedoEnabled(false);  // an undo history would keep every message
  mm_ShowChatMsg->setMaximumBlockCount(kConversationLines);
  mm_SendChatMsg = ui::named<QPlainTextEdit>("mm_SendChatMsg", this);
  mm_SendChatMsg->setTabChangesFocus(true);
  mm_SendChatMsg->setMaximumHeight(80);

  bt_Send = ui::named<QPushButton>("bt_Send", QStringLiteral("发送消息(&S)"), this);
  bt_Send->setDefault(true);
  settings::pressOnReturn(cb_Addr, bt_Send);
  bt_ClearChat = ui::named<QPushButton>("bt_ClearChat", QStringLiteral("清空"), this);
  sb_SaveTo = ui::named<QToolButton>("sb_SaveTo", this);
  sb_SaveTo->setText(QStringLiteral("保存到："));
  ed_FileName = ui::named<QLineEdit>("ed_FileName", this);
  ed_FileName->setReadOnly(true);
  bt_Exit = ui::named<QPushButton>("bt_Exit", QStringLiteral("关闭(&E)"), this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(sb_SaveTo);
  buttons->addWidget(ed_FileName, 1);
  buttons->addWidget(bt_ClearChat);
  buttons->addWidget(bt_Send);
  buttons->addWidget(bt_Exit);

  auto* column = new QVBoxLayout(this);
  column->addLayout(grid);
  column->addWidget(mm_ShowChatMsg, 1);
  column->addWidget(new QLabel(QStringLiteral("消息内容："), this));
  column->addWidget(mm_SendChatMsg);
  column->addLayout(buttons);
  resize(460, 420);
  setTabOrder(cb_Addr, se_TCPChatRoomPort);
  setTabOrder(se_TCPChatRoomPort, ed_Name);
  setTabOrder(ed_Name, mm_ShowChatMsg);
  setTabOrder(mm_ShowChatMsg, mm_SendChatMsg);
  setTabOrder(mm_SendChatMsg, sb_SaveTo);
  setTabOrder(sb_SaveTo, bt_ClearChat);
  setTabOrder(bt_ClearChat, bt_Send);
  setTabOrder(bt_Send, bt_Exit);

  SendTimer = ui::named<QTimer>("SendTimer", this);
  SendTimer->setSingleShot(true);
  SendTimer->setTimerType(Qt::PreciseTimer);  // a coarse timer may end 5 % early
  SendTimer->setInterval(kSendTimeoutMs);
  connect(SendTimer, &QTimer::timeout, this, &TNetChatForm::SendTimerTimer);
  connect(cb_Addr, &QComboBox::editTextChanged, this, &TNetChatForm::addressChanged);
  connect(bt_Send, &QPushButton::clicked, this, &TNetChatForm::bt_SendClick);
  connect(bt_ClearChat, &QPushButton::clicked, this, &TNetChatForm::bt_ClearChatClick);
  connect(sb_SaveTo, &QToolButton::clicked, this, &TNetChatForm::sb_SaveToClick);
  connect(bt_Exit, &QPushButton::clicked, this, &TNetChatForm::bt_ExitClick);
}

void TNetChatForm::showEvent(QShowEvent* e) {
  remote::refillAddresses(cb_Addr, servers_);
  // refillAddresses blocks the box's signals, so editTextChanged does not fire and the port has to
  // be brought up to date here.
  addressChanged(cb_Addr->currentText());
  remote::centreOnFirstShow(this);
  QWidget::showEvent(e);
  if (!mm_SendChatMsg->hasFocus()) cb_Addr->setFocus();
}

// Runs at every edit of the address and at every showing, so a port set by hand lasts only until
// the next of these.
void TNetChatForm::addressChanged(const QString& address) {
  se_TCPChatRoomPort->setValue(
      remote::peerPort(servers_, arithmetic_, settings::TPortSet::TCPChatRoomPort, address));
}

// The header line and the text each end in CR LF, which gives the two line ends chatMessageMayEnd
// asks for on the receiving side. An empty nickname is replaced by the local address.
QString TNetChatForm::ChatMessageText() const {
  QString name = ed_Name->text();
  if (name.isEmpty()) name = QString::fromStdString(systemInfo_.LocalIP);
  return QStringLiteral("(") + now() + QStringLiteral(")   ") + name + QStringLiteral("\r\n") +
         mm_SendChatMsg->toPlainText() + QStringLiteral("\r\n");
}

void TNetChatForm::closeSending() {
  if (sending_ == nullptr) return;
  QTcpSocket* old = sending_;
  // Cleared and disconnected before the abort, so nothing the old socket still emits is taken for
  // the current attempt.
  sending_ = nullptr;
  old->disconnect(this);
  old->abort();
  // sendingReply gets here from inside the socket's own readyRead signal, so the socket may only
  // be deleted later, from the event loop.
  old->deleteLater();
}

// Starts one attempt. An empty address or message returns before the window is disabled; past that
// point only endSending enables it again, so every way an attempt ends must lead there.
void TNetChatForm::bt_SendClick() {
  closeSending();
  const QString address = cb_Addr->currentText().trimmed();
  if (address.isEmpty()) return;
  if (mm_SendChatMsg->toPlainText().isEmpty()) return;
  sendingAddress_ = address;
  // The text is fixed now: it holds the time, and building it again for display could show a
  // different one from what was sent.
  sendingText_ = ChatMessageText();
  reply_.clear();
  sending_ = new QTcpSocket(this);
  connect(sending_, &QTcpSocket::connected, this, &TNetChatForm::sendingConnected);
  connect(sending_, &QTcpSocket::readyRead, this, &TNetChatForm::sendingReply);
  // The 5 seconds cover connecting, writing and the answer together. Socket errors are not
  // connected to anything, so a refused connection is also reported only when the timer ends.
  SendTimer->start();
  setCursor(Qt::WaitCursor);
  setEnabled(false);
  // A port above 65535 reaches nobody; the timer then says so like any other failure.
  const int port = se_TCPChatRoomPort->value();
  if (port <= 65535) sending_->connectToHost(address, static_cast<quint16>(port));
}

void TNetChatForm::sendingConnected() {
  if (sending_ != nullptr) sending_->write(toGbk(sendingText_));
}

void TNetChatForm::sendingReply() {
  if (sending_ == nullptr) return;
  // TCP may deliver the answer in pieces: "O" alone is kept and waits for "K". Anything longer,
  // such as "OKAY" arriving at once, never equals "OK" and ends as a failure at the timeout.
  reply_ += sending_->read(8);
  if (reply_.size() < 2) return;
  if (reply_ != QByteArrayLiteral("OK")) return;  // not an answer: the timer decides
  SendTimer->stop();
  closeSending();
  appendLines(remote::chatDisplayLines(QStringLiteral("[To：") + sendingAddress_ +
                                       QStringLiteral("]    ") + sendingText_));
  endSending();
}

// The message box is left as it was, so the operator can send the same text again.
void TNetChatForm::SendTimerTimer() {
  closeSending();
  appendLines(remote::chatDisplayLines(
      now() + QStringLiteral("   ") + QStringLiteral("发送消息给") + QStringLiteral("<") +
      sendingAddress_ + QStringLiteral(">") + QStringLiteral("失败！")));
  endSending();
}

void TNetChatForm::endSending() {
  SendTimer->stop();
  unsetCursor();
  setEnabled(true);
}

void TNetChatForm::acceptIncoming() {
  // Takes every waiting connection. One turned away is aborted before it is counted or given a
  // reader, so messageRead never runs for it and the counts stay right.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    const QString peer = socket->peerAddress().toString();
    if (incoming_ >= kMaxIncoming || incomingFrom_.value(peer) >= kMaxIncomingPerAddress) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++incoming_;
    ++incomingFrom_[peer];
    // Qt would otherwise take whatever a flooding peer sends into memory before we look.
    socket->setReadBufferSize(kMaxMessageBytes + 1);
    // The reader is the socket's child, so both go together once the message is handled.
    TPeerTextReader::Limits limits;
    // With the socket buffer one byte larger than this, a message of exactly 65536 bytes is still
    // accepted, while the 65537th byte ends the reading as TooLong.
    limits.maxBytes = kMaxMessageBytes;
    limits.quietMs = kQuietMs;
    limits.deadlineMs = kDeadlineMs;
    limits.complete = remote::chatMessageMayEnd;
    new TPeerTextReader(
        socket, limits,
        [this, socket, peer](TPeerTextReader::End end, const QByteArray& text) {
          // Empty and TooLong are the ends that do not count. A text stopped by the deadline does,
          // even without its closing CR LF.
          const bool whole = end == TPeerTextReader::End::Quiet ||
                             end == TPeerTextReader::End::Closed ||
                             end == TPeerTextReader::End::Deadline;
          messageRead(socket, peer, whole, text);
        },
        socket);
  }
}

void TNetChatForm::messageRead(QTcpSocket* socket, const QString& peer, bool whole,
                               const QByteArray& text) {
  // The reader calls back once per connection, so the place taken in acceptIncoming is given back
  // exactly once, whatever the outcome.
  --incoming_;
  // An address with no connection left is removed, so the table does not grow with every peer ever
  // seen.
  if (--incomingFrom_[peer] <= 0) incomingFrom_.remove(peer);
  bool answered = false;
  // After the peer has closed there is nobody to answer, so such a message is not shown even
  // though it was read whole.
  if (whole && socket->state() == QAbstractSocket::ConnectedState) {
    answered = socket->write(QByteArrayLiteral("OK")) == 2;
  }
  // Only a message its sender is told was taken is shown, so both sides agree on it.
  if (answered) {
    popUp_ = true;
    appendLines(
        remote::chatDisplayLines(QStringLiteral("[From：") + peer + QStringLiteral("]    "), text));
  }
  // Connected before the socket is closed, because the disconnected signal may come during the
  // calls below. Deletion has to be deferred: this runs inside a callback of the reader, which is
  // the socket's child.
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // The answer goes out before the connection ends.
  if (answered) {
    socket->disconnectFromHost();
  } else {
    socket->abort();
  }
  // A socket that was already unconnected emits no further disconnected signal, so it is released
  // here; asking twice does no harm.
  if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

void TNetChatForm::appendLines(const QStringList& lines) {
  // With 1990 lines pending and 30 added, the oldest 20 of the 2020 are dropped below.
  pending_.append(lines);
  // Lines the conversation would drop at once are never laid out.
  if (pending_.size() > kConversationLines)
    pending_.remove(0, pending_.size() - kConversationLines);
  // The first message after a lull shows at once; a burst is shown kShowEveryMs at a time.
  if (!showTimer_.isActive()) showPending();
}

void TNetChatForm::showPending() {
  // Returning without starting the timer is what ends a burst; the next message is then shown at
  // once.
  if (pending_.isEmpty()) return;
  mm_ShowChatMsg->appendPlainText(pending_.join(QLatin1Char('\n')));
  pending_.clear();
  if (popUp_) {
    popUp_ = false;
    show();
    raise();
  }
  showTimer_.start(kShowEveryMs);
}

void TNetChatForm::bt_ClearChatClick() {
  // Pending lines go too, or the timer would put them into the conversation just cleared.
  pending_.clear();
  popUp_ = false;
  mm_ShowChatMsg->clear();
}

void TNetChatForm::sb_SaveToClick() {
  const QString chosen = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                      QStringLiteral("Text files (*.txt *.TXT)"));
  if (chosen.isEmpty()) return;
  const bool saved = SaveConversation(chosen);
  QMessageBox::information(this, windowTitle(),
                           saved ? QStringLiteral("保存成功！") : QStringLiteral("保存失败！"));
}

bool TNetChatForm::SaveConversation(const QString& chosenName) {
  const QString name = chosenName + QStringLiteral(".txt");
  ed_FileName->setText(name);
  // Lines still waiting for the timer are brought in first, so the file has them as well.
  showPending();
  QFile file(name);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray text = mm_ShowChatMsg->toPlainText().toUtf8();
  if (!text.isEmpty()) text += '\n';
  // Flushing makes a write error that buffering would hide, such as a full disk, count as a
  // failure.
  return file.write(text) == text.size() && file.flush();
}

void TNetChatForm::bt_ExitClick() {
  // Only hides: the server keeps listening, and the next message from a peer brings the window
  // back.
  hide();
}

// A plain QWidget, unlike a QDialog, does not press its default button itself. Return typed in the
// message box is used there for a new line and does not get this far.
void TNetChatForm::keyPressEvent(QKeyEvent* e) {
  // Return in a one-line field presses the default button; Escape closes like the close button.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && bt_Send->isEnabled()) {
    bt_Send->click();
    return;
  }
  if (e->key() == Qt::Key_Escape && bt_Exit->isEnabled()) {
    bt_Exit->click();
    return;
  }
  QWidget::keyPressEvent(e);
}
