#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/file.h"

namespace settings {
class TArithmetic;
class TNetClientSet;
}  // namespace settings

class TThreadSendFile;

// A file offer as it travels: the size in decimal digits, ";", the name without a folder.
struct TFileOffer {
  std::int64_t size = 0;
  QString name;
  // Empty unless the size is a plain non-negative decimal number and the name is not empty.
  static std::optional<TFileOffer> parse(const QByteArray& text);
  static QByteArray text(std::int64_t size, const QString& name);
  // The offered name as a file name of ours: the part after the last "/" or "\\", control
  // characters as "_", "" "." and ".." as "_", at most kMaxNameBytes of UTF-8 (the extension
  // kept where it can be).
  static constexpr qsizetype kMaxNameBytes = 200;
  static QString safeName(const QString& offered);
  // `name` in `folder`, or when that is taken the first free "stem (2).ext", "stem (3).ext" ...
  static QString freePath(const QString& folder, const QString& name);
};

// Sends one file to a peer that runs the same window, and receives files peers offer: one
// transfer at a time, in either direction, one TCP connection per file. It listens from
// creation to destruction and shows itself when an offer arrives.
class TSendAndReceiveFileForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kConnectTimeoutMs = 5000;
  static constexpr int kMaxOfferBytes = 4096;

  TSendAndReceiveFileForm(const settings::TArithmetic& arithmetic,
                          const settings::TNetClientSet& servers, QWidget* parent = nullptr);
  ~TSendAndReceiveFileForm() override;

  bool listening() const { return server_.isListening(); }
  quint16 listenPort() const { return server_.serverPort(); }

  void bt_SendClick();
  void bt_CutClick();
  void bt_ExitClick();
  void sb_OpenFileClick();
  // The menu's command: shows the window to send from (an offer waiting stays as it is).
  void OpenToSend();
  // Where accepted files go unless the operator says otherwise: "downloads" below the data root.
  static QString downloadsFolder();
  // Asked before a file that exists is replaced, with its path; true replaces it. Tests answer
  // it themselves, the program asks the operator.
  std::function<bool(const QString&)> confirmReplace;

  QComboBox* cb_Addr = nullptr;
  QLineEdit* ed_FileName = nullptr;
  QToolButton* sb_OpenFile = nullptr;
  QSpinBox* se_TCPSendFilePort = nullptr;
  QPushButton* bt_Send = nullptr;
  QPushButton* bt_Cut = nullptr;
  QPushButton* bt_Exit = nullptr;
  QProgressBar* pb_Progress = nullptr;
  QLabel* lb_ProgressTitle = nullptr;
  QTimer* ConnectTimer = nullptr;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  enum class Sending { Idle, Connecting, Offered, Streaming };
  enum class Receiving { Idle, Offered, Streaming };

  void buildControls();
  void addressChanged(const QString& address);
  void status(const QString& text) { lb_ProgressTitle->setText(text); }
  void setProgress(std::int64_t done, std::int64_t size);
  void resetProgress();

  // Sending side.
  void startSending();
  void ConnectTimerTimer();
  void outgoingConnected();
  void outgoingAnswer();
  void outgoingClosed();
  void blockSent(std::int64_t length);
  void senderEnded(bool whole);
  void stopSender();
  void closeOutgoing();
  void sendingIdle();

  // Receiving side.
  void acceptOffers();
  void offerRead(QTcpSocket* socket, bool whole, const QByteArray& text);
  void startReceiving();
  void incomingData();
  void incomingClosed();
  void closeIncoming();
  void receivingIdle();

  const settings::TArithmetic& arithmetic_;
  const settings::TNetClientSet& servers_;
  QTcpServer server_;

  Sending sending_ = Sending::Idle;
  QPointer<QTcpSocket> outgoing_;
  QByteArray answer_;
  QString sendPath_;
  std::int64_t sendSize_ = 0;
  std::int64_t sent_ = 0;
  int serial_ = 0;
  std::unique_ptr<TThreadSendFile> sender_;

  Receiving receiving_ = Receiving::Idle;
  QPointer<QTcpSocket> incoming_;
  TFileOffer offer_;
  // The destination this window chose for the waiting offer, a free name when it was chosen.
  QString chosenPath_;
  std::int64_t received_ = 0;
  platform::LogFile receiveFile_;
};

extern TSendAndReceiveFileForm* gSendAndReceiveFileForm;
