#include "remote/send_and_receive_file_form.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QVBoxLayout>

#include "platform/data_root.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/named.h"
#include "platform/socket/posix_socket.h"
#include "remote/peer_text_reader.h"
#include "remote/peer_window.h"
#include "remote/thread_send_file.h"
#include "settings/address_box_return.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"

TSendAndReceiveFileForm* gSendAndReceiveFileForm = nullptr;

namespace {

// The caption of bt_Send doubles as the window's mode: showEvent, bt_SendClick and bt_CutClick
// compare it with kReceive to choose a direction. Changing the caption anywhere else changes what
// a click does.
const QString kSend = QStringLiteral("发送");
const QString kReceive = QStringLiteral("接收");
// The progress bar counts in steps, not bytes, so files past 2 GB show too.
constexpr int kProgressSteps = 10000;
// Larger sizes than 18 digits do not fit the counters.
constexpr int kMaxSizeDigits = 18;

QString fromGbk(const QByteArray& bytes) {
  return QString::fromStdString(
      platform::gbkToUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

// A peer's name is shown on one line, whatever control characters it carries.
QString printable(QString text) {
  for (QChar& c : text) {
    if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
  }
  return text;
}

}  // namespace

// Reads decimal digits, a semicolon and a GBK name: "1024;a.txt" gives size 1024 and name a.txt.
// Only the first semicolon splits, so the name may contain more of them. No semicolon, no digits
// before it, more than 18 digits, a sign or space, or an empty name all give nullopt.
std::optional<TFileOffer> TFileOffer::parse(const QByteArray& text) {
  const qsizetype semicolon = text.indexOf(';');
  if (semicolon <= 0 || semicolon > kMaxSizeDigits) return std::nullopt;
  std::int64_t size = 0;
  for (qsizetype i = 0; i < semicolon; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Cannot overflow: 18 digits stay below 10^18, and an int64 holds about 9.2 * 10^18.
    size = size * 10 + (c - '0');
  }
  TFileOffer offer;
  offer.size = size;
  offer.name = fromGbk(text.mid(semicolon + 1));
  if (offer.name.isEmpty()) return std::nullopt;
  return offer;
}

// The counterpart of parse. No terminator is written; the receiving side takes the text as whole
// when its reader ends with End::Quiet.
QByteArray TFileOffer::text(std::int64_t size, const QString& name) {
  const std::string gbk = platform::utf8ToGbk(name.toStdString());
  return QByteArray::number(static_cast<qlonglong>(size)) + ';' +
         QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

namespace {

qsizetype utf8Length(const QString& text) {
  return text.toUtf8().size();
}

// The longest start of `text` that is at most `bytes` long in UTF-8, never half a character.
QString cutToUtf8(const QString& text, qsizetype bytes) {
  qsizetype used = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const qsizetype length = utf8Length(text.mid(i, units));
    if (used + length > bytes) break;
    used += length;
    i += units;
  }
  return text.left(i);
}

// "name.ext" as stem and extension (with its dot); a leading dot starts no extension.
std::pair<QString, QString> splitExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

// stem + suffix + extension within the name limit: the stem gives way first, then the extension.
QString fitName(const QString& stem, const QString& suffix, QString extension) {
  const qsizetype limit = TFileOffer::kMaxNameBytes;
  if (utf8Length(suffix + extension) > limit / 2) extension = cutToUtf8(extension, limit / 4);
  const QString fitted =
      cutToUtf8(stem, limit - utf8Length(suffix) - utf8Length(extension)) + suffix + extension;
  return fitted;
}

}  // namespace

QString TFileOffer::safeName(const QString& offered) {
  QString name = offered.mid(
      std::max(offered.lastIndexOf(QLatin1Char('/')), offered.lastIndexOf(QLatin1Char('\\'))) + 1);
  for (QChar& c : name) {
    if (c.category() == QChar::Other_Control) c = QLatin1Char('_');
  }
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
    name = QStringLiteral("_");
  }
  if (utf8Length(name) <= kMaxNameBytes) return name;
  const auto [stem, extension] = splitExtension(name);
  return fitName(stem, QString(), extension);
}

QString TFileOffer::freePath(const QString& folder, const QString& name) {
  const QDir dir(folder);
  const auto taken = [](const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();  // a dangling link is taken too
  };
  QString path = dir.filePath(name);
  const auto [stem, extension] = splitExtension(name);
  for (int n = 2; taken(path); ++n) {
    path = dir.filePath(fitName(stem, QStringLiteral(" (%1)").arg(n), extension));
  }
  return path;
}

TSendAndReceiveFileForm::TSendAndReceiveFileForm(const settings::TArithmetic& arithmetic,
                                                 const settings::TNetClientSet& servers,
                                                 QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      arithmetic_(arithmetic),
      servers_(servers) {
  setObjectName(QStringLiteral("SendAndReceiveFileForm"));
  setWindowTitle(remote::windowCaption(QStringLiteral("发送/接收文件")));
  buildControls();
  connect(&server_, &QTcpServer::newConnection, this, &TSendAndReceiveFileForm::acceptOffers);
  confirmReplace = [this](const QString& path) {
    return QMessageBox::question(this, windowTitle(),
                                 QStringLiteral("文件 <") + path +
                                     QStringLiteral("> 已存在，是否用接收的文件替换它？"),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  remote::listenForPeers(server_, arithmetic_.LocalPorts.port(settings::TPortSet::TCPSendFilePort),
                         "receiving files");
}

// The sender goes first because it was given this form to report to. The readers are deleted
// outright, not later, because their callbacks capture this; accepted sockets are children of
// server_, so the recursive search finds the readers beneath them.
TSendAndReceiveFileForm::~TSendAndReceiveFileForm() {
  stopSender();
  for (TPeerTextReader* reader : server_.findChildren<TPeerTextReader*>()) delete reader;
  closeOutgoing();
  closeIncoming();
  receiveFile_.close();
  server_.close();
}

void TSendAndReceiveFileForm::buildControls() {
  cb_Addr = ui::named<QComboBox>("cb_Addr", this);
  cb_Addr->setEditable(true);
  ed_FileName = ui::named<QLineEdit>("ed_FileName", this);
  sb_OpenFile = ui::named<QToolButton>("sb_OpenFile", this);
  sb_OpenFile->setText(QStringLiteral("..."));
  se_TCPSendFilePort = ui::named<QSpinBox>("se_TCPSendFilePort", this);
  se_TCPSendFilePort->setRange(1, 1000000);
  se_TCPSendFilePort->setValue(60001);
  bt_Send = ui::named<QPushButton>("bt_Send", kSend, this);
  bt_Send->setDefault(true);
  settings::pressOnReturn(cb_Addr, bt_Send);
  bt_Cut = ui::named<QPushButton>("bt_Cut", QStringLiteral("中断"), this);
  bt_Exit = ui::named<QPushButton>("bt_Exit", QStringLiteral("关闭"), this);
  pb_Progress = ui::named<QProgressBar>("pb_Progress", this);
  pb_Progress->setRange(0, kProgressSteps);
  pb_Progress->setValue(0);
  lb_ProgressTitle = ui::named<QLabel>("lb_ProgressTitle", this);
  // Names and paths come from peers and operators: shown as they are, never as markup.
  lb_ProgressTitle->setTextFormat(Qt::PlainText);
  lb_ProgressTitle->setStyleSheet(QStringLiteral("color: red"));
  lb_ProgressTitle->setWordWrap(true);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("地址："), this), 0, 0);
  grid->addWidget(cb_Addr, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("文件："), this), 1, 0);
  grid->addWidget(ed_FileName, 1, 1);
  grid->addWidget(sb_OpenFile, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("使用端口(TCP)："), this), 2, 0);
  grid->addWidget(se_TCPSendFilePort, 2, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bt_Send);
  buttons->addWidget(bt_Cut);
  buttons->addWidget(bt_Exit);
  auto* column = new QVBoxLayout(this);
  column->addLayout(grid);
  column->addWidget(pb_Progress);
  column->addWidget(lb_ProgressTitle);
  column->addLayout(buttons);
  resize(420, 200);
  setTabOrder(cb_Addr, ed_FileName);
  setTabOrder(ed_FileName, sb_OpenFile);
  setTabOrder(sb_OpenFile, se_TCPSendFilePort);
  setTabOrder(se_TCPSendFilePort, bt_Send);
  setTabOrder(bt_Send, bt_Cut);
  setTabOrder(bt_Cut, bt_Exit);

  ConnectTimer = ui::named<QTimer>("ConnectTimer", this);
  ConnectTimer->setSingleShot(true);
  ConnectTimer->setTimerType(Qt::PreciseTimer);
  ConnectTimer->setInterval(kConnectTimeoutMs);
  connect(ConnectTimer, &QTimer::timeout, this, &TSendAndReceiveFileForm::ConnectTimerTimer);
  connect(cb_Addr, &QComboBox::editTextChanged, this, &TSendAndReceiveFileForm::addressChanged);
  connect(bt_Send, &QPushButton::clicked, this, &TSendAndReceiveFileForm::bt_SendClick);
  connect(bt_Cut, &QPushButton::clicked, this, &TSendAndReceiveFileForm::bt_CutClick);
  connect(bt_Exit, &QPushButton::clicked, this, &TSendAndReceiveFileForm::bt_ExitClick);
  connect(sb_OpenFile, &QToolButton::clicked, this, &TSendAndReceiveFileForm::sb_OpenFileClick);
}

void TSendAndReceiveFileForm::showEvent(QShowEvent* e) {
  remote::refillAddresses(cb_Addr, servers_);
  // Called directly so that the port is right even when refilling leaves the address text as it
  // was and no change signal comes.
  addressChanged(cb_Addr->currentText());
  remote::centreOnFirstShow(this);
  QWidget::showEvent(e);
  // With an offer waiting, the operator's next step is to type where the file goes, so the focus
  // starts there.
  if (bt_Send->text() == kReceive) {
    ed_FileName->setFocus();
  } else {
    cb_Addr->setFocus();
  }
}

void TSendAndReceiveFileForm::addressChanged(const QString& address) {
  se_TCPSendFilePort->setValue(
      remote::peerPort(servers_, arithmetic_, settings::TPortSet::TCPSendFilePort, address));
}

// Multiplies before dividing, because done / size alone would stay 0 until the end: 3 of 12 bytes
// gives 30000 / 12 = 2500 steps. A size of 0 shows a full bar and avoids the division.
void TSendAndReceiveFileForm::setProgress(std::int64_t done, std::int64_t size) {
  pb_Progress->setValue(size <= 0 ? kProgressSteps
                                  : static_cast<int>(done * kProgressSteps / size));
}

void TSendAndReceiveFileForm::resetProgress() {
  pb_Progress->setValue(0);
}

void TSendAndReceiveFileForm::bt_SendClick() {
  if (bt_Send->text() == kReceive) {
    startReceiving();
  } else {
    startSending();
  }
}

void TSendAndReceiveFileForm::bt_ExitClick() {
  // Only hides the window: server_ keeps listening, and a new offer shows it again.
  hide();
}

void TSendAndReceiveFileForm::OpenToSend() {
  show();
  raise();
  activateWindow();
}

QString TSendAndReceiveFileForm::downloadsFolder() {
  return QString::fromStdString((platform::dataRoot() / "downloads").string());
}

void TSendAndReceiveFileForm::sb_OpenFileClick() {
  const QString chosen = QFileDialog::getOpenFileName(this, QString(), ed_FileName->text(),
                                                      QStringLiteral("Any File(*.*) (*)"));
  if (!chosen.isEmpty()) ed_FileName->setText(chosen);
}

// ---- sending ----

void TSendAndReceiveFileForm::startSending() {
  // incoming_ is set as soon as a peer connects, so a send is also refused while that peer's offer
  // is still being read.
  if (sending_ != Sending::Idle || incoming_ != nullptr) return;
  const QString address = cb_Addr->currentText().trimmed();
  const QString path = ed_FileName->text();
  if (address.isEmpty()) {
    status(QStringLiteral("请输入目的地址。"));
    return;
  }
  if (path.isEmpty()) {
    status(QStringLiteral("请输入将要发送的文件的有效全名。"));
    return;
  }
  if (!QFileInfo(path).isFile()) {
    status(QStringLiteral("文件 <") + path + QStringLiteral("> 不存在。"));
    return;
  }
  // Kept apart from the field, so editing the path later does not change which file this transfer
  // opens.
  sendPath_ = path;
  answer_.clear();
  sending_ = Sending::Connecting;
  outgoing_ = new QTcpSocket(this);
  connect(outgoing_, &QTcpSocket::connected, this, &TSendAndReceiveFileForm::outgoingConnected);
  connect(outgoing_, &QTcpSocket::readyRead, this, &TSendAndReceiveFileForm::outgoingAnswer);
  connect(outgoing_, &QTcpSocket::disconnected, this, &TSendAndReceiveFileForm::outgoingClosed);
  // Also ends a connection that is refused outright: no slot listens for socket errors, and
  // outgoingClosed does nothing while Connecting.
  ConnectTimer->start();
  setEnabled(false);
  // Disabled on its own as well as with the window, so it stays off when outgoingConnected enables
  // the window again; only sendingIdle brings it back.
  bt_Send->setEnabled(false);
  const int port = se_TCPSendFilePort->value();
  // A port above 65535 reaches nobody; the timer then says so.
  if (port <= 65535) outgoing_->connectToHost(address, static_cast<quint16>(port));
}

void TSendAndReceiveFileForm::ConnectTimerTimer() {
  if (sending_ != Sending::Connecting) return;
  closeOutgoing();
  sendingIdle();
  status(QStringLiteral("连接超时！"));
}

void TSendAndReceiveFileForm::outgoingConnected() {
  if (sending_ != Sending::Connecting || outgoing_ == nullptr) return;
  setEnabled(true);
  ConnectTimer->stop();
  const QFileInfo info(sendPath_);
  // Opened just to see that it can be, so that a peer is not offered a file that cannot be read.
  FilePtr probe(std::fopen(QFile::encodeName(sendPath_).constData(), "rb"));
  if (!probe) {
    closeOutgoing();
    sendingIdle();
    status(QStringLiteral("打开文件 <") + sendPath_ + QStringLiteral("> 失败。"));
    return;
  }
  probe.reset();  // the sender opens its own once the peer accepts
  // The size is fixed here for the whole transfer: the peer, the sender and the progress bar all
  // use this number.
  sendSize_ = info.size();
  sent_ = 0;
  resetProgress();
  status(QStringLiteral("正在等待对方接收文件。"));
  sending_ = Sending::Offered;
  outgoing_->write(TFileOffer::text(sendSize_, info.fileName()));
  // Keeps the window from being hidden, by button or Escape, until sendingIdle. The cut button
  // remains the operator's way to stop.
  bt_Exit->setEnabled(false);
}

void TSendAndReceiveFileForm::outgoingAnswer() {
  if (outgoing_ == nullptr) return;
  if (sending_ != Sending::Offered) {
    outgoing_->readAll();  // the peer has nothing more to say once it has answered
    return;
  }
  answer_ += outgoing_->read(8);
  if (QByteArrayLiteral("OK").startsWith(answer_) && answer_.size() < 2) return;  // more to come
  if (answer_ != QByteArrayLiteral("OK")) {
    closeOutgoing();
    sendingIdle();
    status(QStringLiteral("对方拒绝接收文件。"));
    return;
  }
  FilePtr file(std::fopen(QFile::encodeName(sendPath_).constData(), "rb"));
  platform::UniqueFd fd(platform::sock::duplicate(static_cast<int>(outgoing_->socketDescriptor())));
  if (!file || !fd) {
    closeOutgoing();
    sendingIdle();
    status(QStringLiteral("打开文件 <") + sendPath_ + QStringLiteral("> 失败。"));
    return;
  }
  sending_ = Sending::Streaming;
  sender_ =
      std::make_unique<TThreadSendFile>(this, std::move(file), std::move(fd), sendSize_, ++serial_);
  sender_->Start();
}

void TSendAndReceiveFileForm::outgoingClosed() {
  switch (sending_) {
    case Sending::Offered:
      // Closing the connection is how a peer turns an offer down.
      closeOutgoing();
      sendingIdle();
      status(QStringLiteral("对方拒绝接收文件。"));
      break;
    case Sending::Streaming:
      break;  // the sender notices on its own descriptor and reports its end
    default:
      break;
  }
}

// Runs for each block the sender reports. The block that reaches the offered size ends the
// transfer here, and the sender's own end message then finds sending_ Idle and is ignored.
void TSendAndReceiveFileForm::blockSent(std::int64_t length) {
  if (sending_ != Sending::Streaming) return;
  if (sent_ == 0) {
    status(QStringLiteral("开始发送文件：") + sendPath_ + QStringLiteral("，请稍候..."));
  }
  sent_ += length;
  setProgress(sent_, sendSize_);
  if (sent_ >= sendSize_) {
    stopSender();
    closeOutgoing();
    sendingIdle();
    status(QStringLiteral("发送文件结束。"));
  }
}

// Blocks adding up to the size have already ended the transfer in blockSent, so this acts on an
// empty file, where 0 >= 0 counts as finished, or on a sender that stopped early.
void TSendAndReceiveFileForm::senderEnded(bool whole) {
  if (sending_ != Sending::Streaming) return;
  stopSender();
  closeOutgoing();
  sendingIdle();
  // An empty file has no block to report; any other end short of the size is a lost peer.
  status(whole && sent_ >= sendSize_ ? QStringLiteral("发送文件结束。") : QString());
}

void TSendAndReceiveFileForm::stopSender() {
  if (sender_ == nullptr) return;
  sender_->Stop();
  sender_.reset();
}

// The pointer is cleared and the signals are cut before abort(), which can emit disconnected at
// once; outgoingClosed would otherwise run in the middle of the close and report a refusal. The
// socket is deleted later because this is often called from one of its own signals.
void TSendAndReceiveFileForm::closeOutgoing() {
  ConnectTimer->stop();
  if (outgoing_ == nullptr) return;
  QTcpSocket* socket = outgoing_;
  outgoing_ = nullptr;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

// Undoes what startSending and outgoingConnected disabled. The status text is left alone, so
// callers set it afterwards.
void TSendAndReceiveFileForm::sendingIdle() {
  sending_ = Sending::Idle;
  resetProgress();
  setEnabled(true);
  bt_Send->setEnabled(true);
  bt_Exit->setEnabled(true);
}

// ---- receiving ----

void TSendAndReceiveFileForm::acceptOffers() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // One transfer at a time, in either direction.
    if (incoming_ != nullptr || sending_ != Sending::Idle) {
      // A peer waiting for its answer sees the closed connection as a refusal.
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Claimed before the offer is read, so a second peer connecting meanwhile is turned away.
    incoming_ = socket;
    TPeerTextReader::Limits limits;
    limits.maxBytes = kMaxOfferBytes;
    // The socket is the reader's parent, so the reader cannot outlive it.
    new TPeerTextReader(
        socket, limits,
        [this, socket](TPeerTextReader::End end, const QByteArray& text) {
          offerRead(socket, end == TPeerTextReader::End::Quiet, text);
        },
        socket);
  }
}

void TSendAndReceiveFileForm::offerRead(QTcpSocket* socket, bool whole, const QByteArray& text) {
  if (socket != incoming_) return;
  const std::optional<TFileOffer> offer = whole ? TFileOffer::parse(text) : std::nullopt;
  if (!offer) {
    closeIncoming();  // refused: no answer, the connection just ends
    return;
  }
  offer_ = *offer;
  // Whatever the field held (the last file sent, say) is never where an offer goes unasked.
  QDir().mkpath(downloadsFolder());
  chosenPath_ = TFileOffer::freePath(downloadsFolder(), TFileOffer::safeName(offer_.name));
  ed_FileName->setText(chosenPath_);
  received_ = 0;
  resetProgress();
  receiving_ = Receiving::Offered;
  connect(socket, &QTcpSocket::readyRead, this, &TSendAndReceiveFileForm::incomingData);
  connect(socket, &QTcpSocket::disconnected, this, &TSendAndReceiveFileForm::incomingClosed);
  status(QStringLiteral("请接收文件：") + printable(offer_.name) + QStringLiteral("来自：") +
         socket->peerAddress().toString());
  bt_Send->setText(kReceive);
  bt_Send->setEnabled(true);
  bt_Exit->setEnabled(false);
  show();
  raise();
}

void TSendAndReceiveFileForm::startReceiving() {
  if (receiving_ != Receiving::Offered || incoming_ == nullptr) return;
  // The field decides where the file goes: the free name chosen for the offer, or the
  // operator's own path.
  QString path = ed_FileName->text();
  if (path == chosenPath_) {
    // Taken since the offer came: another free name, as the first one was.
    const QFileInfo chosen(chosenPath_);
    path = TFileOffer::freePath(chosen.absolutePath(), chosen.fileName());
    ed_FileName->setText(path);
    chosenPath_ = path;
  }
  const QFileInfo info(path);
  if (path.isEmpty()) {
    status(QStringLiteral("请输入存放文件的有效全名。"));
    return;
  }
  if (!QDir(info.absolutePath()).exists()) {
    status(QStringLiteral("路径 <") + path + QStringLiteral("> 不存在。"));
    return;
  }
  if (info.fileName().isEmpty()) {
    status(QStringLiteral("请输入存放文件的有效全名。"));
    return;
  }
  if (info.isDir()) {
    status(QStringLiteral("请输入存放文件的有效全名。"));
    return;
  }
  if (info.exists() || info.isSymLink()) {
    const bool replace = confirmReplace && confirmReplace(path);
    // The question waits for the operator; the offer may have gone meanwhile.
    if (receiving_ != Receiving::Offered || incoming_ == nullptr) return;
    if (!replace) {
      status(QStringLiteral("文件 <") + path + QStringLiteral("> 已存在，未接收。"));
      return;
    }
  }
  receiveFile_ = platform::LogFile::open(QFile::encodeName(path).toStdString(),
                                         platform::LogFile::Mode::kCreateTruncate);
  if (!receiveFile_.isOpen()) {
    status(QStringLiteral("保存文件失败！"));
    return;
  }
  receiving_ = Receiving::Streaming;
  incoming_->readAll();  // nothing before the answer belongs to the file
  if (incoming_->write(QByteArrayLiteral("OK")) != 2) {
    receiveFile_.close();
    QFile::remove(path);
    closeIncoming();
    receivingIdle();
    return;
  }
  status(QStringLiteral("正在接收文件，请稍候..."));
  bt_Send->setEnabled(false);
  bt_Exit->setEnabled(false);
  if (offer_.size == 0) incomingData();
}

void TSendAndReceiveFileForm::incomingData() {
  if (incoming_ == nullptr) return;
  if (receiving_ != Receiving::Streaming) {
    incoming_->readAll();  // an offer waiting for the operator takes no bytes yet
    return;
  }
  char chunk[64 * 1024];
  while (received_ < offer_.size) {
    // Never asks for more than the offer has left: for 100000 bytes the first read takes at most
    // 65536, and if it gets them the next takes at most 34464.
    const qint64 room = std::min<qint64>(sizeof chunk, offer_.size - received_);
    const qint64 n = incoming_->read(chunk, room);
    // Nothing more to read for now; the next readyRead continues from received_.
    if (n <= 0) break;
    // received_ is both the count so far and the write offset, so it moves on only after a
    // successful write. On failure the part already written stays on disk.
    if (!receiveFile_.writeAt(received_, chunk, static_cast<std::size_t>(n))) {
      receiveFile_.close();
      closeIncoming();
      receivingIdle();
      status(QStringLiteral("保存文件失败！"));
      return;
    }
    received_ += n;
  }
  setProgress(received_, offer_.size);
  if (received_ >= offer_.size) {
    // Bytes past the offered size are never written.
    receiveFile_.close();
    closeIncoming();
    receivingIdle();
    status(QStringLiteral("接收文件结束。"));
  }
}

void TSendAndReceiveFileForm::incomingClosed() {
  if (receiving_ == Receiving::Streaming) {
    incomingData();  // the last bytes may have come with the close
    // incomingData has already ended the transfer, complete or with a failed write; going on would
    // wipe the status text it set.
    if (receiving_ != Receiving::Streaming) return;
  }
  // Cut short: the partial file stays on disk.
  receiveFile_.close();
  closeIncoming();
  receivingIdle();
  status(QString());
}

// Follows the same order as closeOutgoing, so that abort() does not lead back into incomingClosed.
// The readers are deleted later, not at once, because offerRead calls this from inside a reader's
// callback.
void TSendAndReceiveFileForm::closeIncoming() {
  if (incoming_ == nullptr) return;
  QTcpSocket* socket = incoming_;
  incoming_ = nullptr;
  socket->disconnect(this);
  for (TPeerTextReader* reader : socket->findChildren<TPeerTextReader*>()) reader->deleteLater();
  socket->abort();
  socket->deleteLater();
}

void TSendAndReceiveFileForm::receivingIdle() {
  receiving_ = Receiving::Idle;
  resetProgress();
  // Restoring the caption also returns the send and cut buttons to the sending mode.
  bt_Send->setText(kSend);
  setEnabled(true);
  bt_Send->setEnabled(true);
  bt_Exit->setEnabled(true);
}

// ---- both ----

void TSendAndReceiveFileForm::bt_CutClick() {
  if (bt_Send->text() == kReceive) {
    // Receiving, or only offered: ending the connection refuses the rest; a partial file
    // stays on disk.
    receiveFile_.close();
    closeIncoming();
    receivingIdle();
    status(QString());
    return;
  }
  if (sending_ != Sending::Idle) {
    // The sender is stopped before the socket is closed. Its remaining messages find sending_ Idle
    // and are ignored.
    stopSender();
    closeOutgoing();
    sendingIdle();
    status(QString());
  }
}

bool TSendAndReceiveFileForm::event(QEvent* e) {
  if (e->type() == platform::WindowMessage::eventType()) {
    const auto* m = static_cast<platform::WindowMessage*>(e);
    if (m->lParam() == serial_) {
      if (m->message() == msg::kFileBlockSent) blockSent(m->wParam());
      if (m->message() == msg::kFileSendEnded) senderEnded(m->wParam() != 0);
    }
    return true;
  }
  return QWidget::event(e);
}

// The form is a plain QWidget, so it does not get the default-button and Escape handling of a
// QDialog and does it here.
void TSendAndReceiveFileForm::keyPressEvent(QKeyEvent* e) {
  // Return in a one-line field presses the default button; Escape closes like the close button.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && bt_Send->isEnabled()) {
    bt_Send->click();
    return;
  }
  // bt_Exit is disabled while an offer or a transfer is open, so Escape cannot hide the window
  // then and goes to the base class.
  if (e->key() == Qt::Key_Escape && bt_Exit->isEnabled()) {
    bt_Exit->click();
    return;
  }
  QWidget::keyPressEvent(e);
}
