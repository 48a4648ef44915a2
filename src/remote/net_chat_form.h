#pragma once

#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

namespace settings {
class TArithmetic;
class TNetClientSet;
class TSystemInfo;
}  // namespace settings

// The chat room: short text messages to and from peers over TCP, one connection per message.
// It listens from creation to destruction and shows itself when a message arrives. Every
// socket lives on the UI thread.
class TNetChatForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSendTimeoutMs = 5000;
  // A received message ends once it has ended a text line with CR LF and the peer stays quiet
  // this long, when the peer closes, or at the deadline from its accept, whatever trickles in.
  static constexpr int kQuietMs = 300;
  static constexpr int kDeadlineMs = 5000;
  static constexpr int kMaxMessageBytes = 64 * 1024;
  // Peers talking at once, and from one address; more are turned away until one is done, so a
  // few slow or flooding hosts cannot take every place.
  static constexpr int kMaxIncoming = 32;
  static constexpr int kMaxIncomingPerAddress = 4;
  // The conversation keeps its last lines; with lines of at most remote::kShownLineChars
  // that is under 1 MB of text.
  static constexpr int kConversationLines = 2000;
  // Messages arriving closer together than this are added to the conversation together.
  static constexpr int kShowEveryMs = 50;

  // The settings must outlive the window. Listens on the chat port of the local port set (0:
  // a free one, for tests); a port that cannot be had leaves the window without a listener.
  TNetChatForm(const settings::TArithmetic& arithmetic, const settings::TNetClientSet& servers,
               const settings::TSystemInfo& systemInfo, QWidget* parent = nullptr);
  ~TNetChatForm() override;

  bool listening() const { return server_.isListening(); }
  quint16 listenPort() const { return server_.serverPort(); }
  // Messages being read now.
  int incoming() const { return incoming_; }

  void bt_SendClick();
  void bt_ClearChatClick();
  void sb_SaveToClick();
  void bt_ExitClick();
  // The save itself, for a name the file dialog gave: ".txt" is appended.
  bool SaveConversation(const QString& chosenName);
  // The message text as it is sent: time, three blanks, nickname (or the local address), the
  // message, each line ending in CR LF.
  QString ChatMessageText() const;

  QComboBox* cb_Addr = nullptr;
  QSpinBox* se_TCPChatRoomPort = nullptr;
  QLineEdit* ed_Name = nullptr;
  QPlainTextEdit* mm_ShowChatMsg = nullptr;
  QPlainTextEdit* mm_SendChatMsg = nullptr;
  QPushButton* bt_Send = nullptr;
  QPushButton* bt_ClearChat = nullptr;
  QToolButton* sb_SaveTo = nullptr;
  QLineEdit* ed_FileName = nullptr;
  QPushButton* bt_Exit = nullptr;
  QTimer* SendTimer = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void buildControls();
  void addressChanged(const QString& address);
  void closeSending();
  void sendingConnected();
  void sendingReply();
  void SendTimerTimer();
  void endSending();
  void acceptIncoming();
  void messageRead(QTcpSocket* socket, const QString& peer, bool whole, const QByteArray& text);
  void appendLines(const QStringList& lines);
  void showPending();

  const settings::TArithmetic& arithmetic_;
  const settings::TNetClientSet& servers_;
  const settings::TSystemInfo& systemInfo_;
  QTcpServer server_;
  int incoming_ = 0;
  QHash<QString, int> incomingFrom_;
  // Lines not yet in the conversation (at most kConversationLines), shown by showTimer_.
  QStringList pending_;
  QTimer showTimer_;
  // A message from a peer is among the pending lines: the window comes up with them.
  bool popUp_ = false;
  QPointer<QTcpSocket> sending_;
  QString sendingAddress_;
  QString sendingText_;
  QByteArray reply_;
};

extern TNetChatForm* gNetChatForm;
