#include "remote/remote_server_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "net/udp_message_client.h"
#include "platform/named.h"
#include "platform/osk.h"
#include "settings/address_box_return.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"

TRemoteServerDialog::TRemoteServerDialog(TUDPMessageClient* channel,
                                         const settings::TNetClientSet* directory, QWidget* parent)
    : QDialog(parent), channel_(channel), directory_(directory) {
  addressBox_ = new QComboBox(this);
  addressBox_->setEditable(true);
  addressBox_->setInsertPolicy(QComboBox::NoInsert);
  addressBox_->setMinimumWidth(130);
  portField_ = new QSpinBox(this);
  portField_->setRange(1, kMaxPortField);
  portField_->setValue(settings::TPortSet::kDefaults[settings::TPortSet::UDPMessageServerPort]);
  userField_ = new QLineEdit(this);
  userField_->setMaxLength(12);
  passwordField_ = new QLineEdit(this);
  passwordField_->setEchoMode(QLineEdit::Password);
  passwordField_->setMaxLength(12);
  connectButton_ = new QPushButton(QStringLiteral("连接"), this);
  connectButton_->setDefault(true);
  settings::pressOnReturn(addressBox_, connectButton_);
  keyboardButton_ = ui::named<QToolButton>("im_Keyboor", this);
  keyboardButton_->setText(QStringLiteral("键盘"));
  keyboardButton_->setToolTip(QStringLiteral("屏幕键盘"));
  connect(keyboardButton_, &QToolButton::clicked, this, &TRemoteServerDialog::startKeyboard);
  replyTimer_ = new QTimer(this);
  replyTimer_->setSingleShot(true);
  replyTimer_->setInterval(kReplyTimeoutMs);

  // Filled before the change handler is connected, then the first address sets the port.
  addressBox_->addItems(serverAddresses(directory_));
  connect(addressBox_, &QComboBox::editTextChanged, this, &TRemoteServerDialog::addressChanged);
  if (addressBox_->count() > 0) {
    addressBox_->setCurrentIndex(0);
    addressChanged(addressBox_->currentText());
  }
}

TRemoteServerDialog::~TRemoteServerDialog() {
  // Covers a dialog destroyed without done(); after done() receiver_ is already null and nothing
  // happens.
  stopReceiving();
}

// accept() and reject() both end here, so Escape and the close button also unregister the
// receiver. From then on sendRequest returns false until receiveReplies is called again.
void TRemoteServerDialog::done(int result) {
  stopReceiving();
  replyTimer_->stop();
  endWaiting();
  QDialog::done(result);
}

void TRemoteServerDialog::nameFields(const char* user, const char* password, const char* connect,
                                     const char* timer) {
  addressBox_->setObjectName(QStringLiteral("cb_MainAddr"));
  portField_->setObjectName(QStringLiteral("se_UDPMessageServerPort"));
  userField_->setObjectName(QLatin1String(user));
  passwordField_->setObjectName(QLatin1String(password));
  connectButton_->setObjectName(QLatin1String(connect));
  replyTimer_->setObjectName(QLatin1String(timer));
}

QStringList TRemoteServerDialog::serverAddresses(const settings::TNetClientSet* directory) {
  QStringList out;
  if (directory == nullptr) return out;
  for (const settings::TServerEntry& e : directory->Servers) {
    const QString a = QString::fromStdString(e.Address);
    if (!a.isEmpty() && !out.contains(a)) out << a;
  }
  return out;
}

// The match is exact, letter case included, so a host typed in another case gets the default port.
int TRemoteServerDialog::messagePortOf(const settings::TNetClientSet* directory,
                                       const QString& address) {
  if (directory != nullptr) {
    const std::string a = address.toStdString();
    for (const settings::TServerEntry& e : directory->Servers) {
      if (e.Address == a) return e.Ports.port(settings::TPortSet::UDPMessageServerPort);
    }
  }
  return settings::TPortSet::kDefaults[settings::TPortSet::UDPMessageServerPort];
}

bool TRemoteServerDialog::waiting() const {
  return waitingContent_ != nullptr;
}

void TRemoteServerDialog::receiveReplies(TReplyRoute route, TUDPReplyReceiver* receiver) {
  route_ = route;
  receiver_ = receiver;
  if (channel_ != nullptr) channel_->RegisterReceiver(route, receiver);
}

void TRemoteServerDialog::stopReceiving() {
  if (channel_ != nullptr && receiver_ != nullptr) channel_->UnregisterReceiver(receiver_);
  receiver_ = nullptr;
}

bool TRemoteServerDialog::portAccepted(int port) {
  if (port >= 1 && port <= kMaxPort) return true;
  notice(QStringLiteral("端口号必须在1到%1之间。").arg(kMaxPort));
  portField_->setFocus();
  portField_->selectAll();
  return false;
}

bool TRemoteServerDialog::sendRequest(const QByteArray& payload, const QString& host, int port) {
  // Without a receiver nobody could take the answer, so nothing is sent.
  if (channel_ == nullptr || receiver_ == nullptr) return false;
  return channel_->SendRequest(route_, payload, port, host);
}

void TRemoteServerDialog::sendCommand(const QByteArray& payload, const QString& host, int port,
                                      std::function<void()> onSent) {
  if (channel_ == nullptr) return;
  // The callback can run after a name lookup, when the dialog may be gone. QPointer turns null
  // then, and onSent, which may use the dialog, is skipped.
  QPointer<TRemoteServerDialog> self(this);
  channel_->SendTo(payload, port, host, [self, onSent = std::move(onSent)](bool sent) {
    if (sent && self && onSent) onSent();
  });
}

QString TRemoteServerDialog::addressText() const {
  return addressBox_->currentText().trimmed();
}

void TRemoteServerDialog::notice(const QString& text) {
  auto* box = ui::named<QMessageBox>("notice", QMessageBox::Information, windowTitle(), text,
                                     QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void TRemoteServerDialog::startKeyboard() {
  if (platform::startOnScreenKeyboard().isEmpty()) notice(platform::kNoOnScreenKeyboardText);
}

// May be called again while already waiting: the timer starts over, but cursor and focus are saved
// the first time only, because by the second call the focus has already left the disabled
// controls.
void TRemoteServerDialog::beginWaiting(QWidget* content) {
  FTimedOut = false;
  replyTimer_->start();
  if (waitingContent_ == nullptr) {
    setCursor(Qt::WaitCursor);
    // Disabling the controls takes the focus away; the operator gets it back where it was.
    focusBeforeWaiting_ = focusWidget();
  }
  waitingContent_ = content;
  content->setEnabled(false);
}

// Does nothing when not waiting, and leaves the reply timer to the caller. The content is enabled
// before setFocus because a disabled widget cannot take the focus.
void TRemoteServerDialog::endWaiting() {
  if (waitingContent_ == nullptr) return;
  waitingContent_->setEnabled(true);
  waitingContent_ = nullptr;
  unsetCursor();
  if (focusBeforeWaiting_ != nullptr) focusBeforeWaiting_->setFocus();
  focusBeforeWaiting_ = nullptr;
}

void TRemoteServerDialog::addressChanged(const QString& text) {
  // Each edit of the address replaces the port, including one typed by hand.
  portField_->setValue(messagePortOf(directory_, text.trimmed()));
}
