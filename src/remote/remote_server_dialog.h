#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "net/udp_reply_route.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TUDPMessageClient;
namespace settings {
class TNetClientSet;
}

// What the three remote administration windows share: the server's address (the directory's
// addresses to choose from, or typed), its message port (following the address), the user name
// and password the server checks, "连接", the 5 s reply timer, and the waiting state. Each
// window lays the fields out itself and registers for its replies while it is open.
//
// The password is sent in the requests only: it is never logged, printed or shown.
class TRemoteServerDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kReplyTimeoutMs = 5000;
  static constexpr int kMaxPortField = 1000000;
  static constexpr int kMaxPort = 65535;

  ~TRemoteServerDialog() override;
  void done(int result) override;

  // The distinct non-empty addresses of the directory's server table, in table order.
  static QStringList serverAddresses(const settings::TNetClientSet* directory);
  // The message port of the first server entry with exactly this address, else the default.
  static int messagePortOf(const settings::TNetClientSet* directory, const QString& address);

  // The address the window last connected to (the address text at the last "连接").
  const QString& serverAddress() const { return FServerAddr; }
  bool timedOut() const { return FTimedOut; }
  bool waiting() const;
  // Replies of the window's route that nobody was waiting for (a second answer, a late one, a
  // flood): dropped unread, so what a server sends never grows the window beyond what was
  // asked.
  std::uint64_t unaskedReplies() const { return unaskedReplies_; }

 protected:
  TRemoteServerDialog(TUDPMessageClient* channel, const settings::TNetClientSet* directory,
                      QWidget* parent);

  // Names the shared fields: the address and port alike in every window, the others as given.
  void nameFields(const char* user, const char* password, const char* connect, const char* timer);
  // Takes the route's replies from now until the window closes.
  void receiveReplies(TReplyRoute route, TUDPReplyReceiver* receiver);
  // False (and a message) for a port no datagram can go to.
  bool portAccepted(int port);
  // Sends a request whose answer comes back on route: replies are then taken from host:port
  // only. False when nothing went out (no channel, or the socket refused).
  bool sendRequest(const QByteArray& payload, const QString& host, int port);
  // Sends a datagram nobody answers; onSent runs once it has gone (at once for a dotted
  // address, after the lookup for a name), never when it could not go or the window is gone.
  void sendCommand(const QByteArray& payload, const QString& host, int port,
                   std::function<void()> onSent);
  // The address text, trimmed.
  QString addressText() const;
  // Window-modal, never blocking; objectName "notice".
  void notice(const QString& text);
  void startKeyboard();
  // Waiting: the controls in `content` are disabled, the cursor is the hourglass and the reply
  // timer runs. Escape and the title bar's close still end the window.
  void beginWaiting(QWidget* content);
  void endWaiting();
  // For a reply that was not asked for: counts it.
  void dropUnasked() { ++unaskedReplies_; }

  // The shared fields, created here and named and placed by each window.
  QComboBox* addressBox_ = nullptr;
  QSpinBox* portField_ = nullptr;
  QLineEdit* userField_ = nullptr;
  QLineEdit* passwordField_ = nullptr;
  QPushButton* connectButton_ = nullptr;
  QToolButton* keyboardButton_ = nullptr;
  QTimer* replyTimer_ = nullptr;

  QString FServerAddr;
  bool FTimedOut = false;

 private:
  void addressChanged(const QString& text);
  void stopReceiving();

  TUDPMessageClient* const channel_;
  const settings::TNetClientSet* const directory_;
  TReplyRoute route_{};
  TUDPReplyReceiver* receiver_ = nullptr;
  QWidget* waitingContent_ = nullptr;
  QPointer<QWidget> focusBeforeWaiting_;
  std::uint64_t unaskedReplies_ = 0;
};
