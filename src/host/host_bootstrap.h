#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "host/announced_cameras.h"
#include "host/announcement.h"
#include "host/host_page_url.h"

namespace settings {
class TNetClientSet;
}

// The "GI" conversation with the web host that served the page: ask, join the answer, merge the
// announcement into the directory and have the grid rebuilt. Runs on the UI thread from the
// socket's events.
//
// The host is outside input: its answer is joined up to kMaxAnswerBytes and no further, a host
// that cannot be reached (or does not answer) is asked again every kRetryMs until the first
// announcement arrives, and after that the connection is never reopened.
class THostBootstrap : public QObject {
  Q_OBJECT
 public:
  // How long the answer may pause before what has arrived is read as the announcement.
  static constexpr int kQuietMs = 300;
  // The most of the answer that is kept; a host that sends more is cut off there.
  static constexpr qsizetype kMaxAnswerBytes = 64 * 1024;
  // Attempts before the first announcement start this far apart.
  static constexpr int kRetryMs = 5000;
  // A connection not made by then counts as unreachable.
  static constexpr int kConnectTimeoutMs = 5000;
  // A connected host that has given no announcement by then is dropped and asked again.
  static constexpr int kAnswerTimeoutMs = 10000;

  THostBootstrap(settings::TNetClientSet& directory, QObject* parent = nullptr);
  ~THostBootstrap() override;

  // Finds the web host in the page URL and, when there is one, connects to it. Returns whether
  // a host was found.
  bool StartHostBootstrap(const QString& pageUrl);

  // Called each time an announcement that differs from the last one is in the store and the
  // directory reloaded: asks for the grid to be rebuilt on the announced server.
  std::function<void()> onDirectoryStored;
  // Called when the web host closes the connection before any announcement was taken: closes
  // the open previews. A close after the announcement closes nothing.
  std::function<void()> onHostClosed;
  // Called once, at the first attempt that cannot reach the host, with "host:port".
  std::function<void(const QString& where)> onUnreachable;

  // Cameras added to the announced server's group after each announcement (the demo's).
  void SetAnnouncedCameras(std::vector<TAnnouncedCamera> cameras) { cameras_ = std::move(cameras); }

  QTcpSocket& ClientSocket() { return socket_; }
  bool announcementTaken() const { return processed_; }
  // Connection attempts made so far (the first one included).
  int attempts() const { return attempts_; }
  // Bytes of the answer held now (never more than kMaxAnswerBytes).
  qsizetype receivedBytes() const { return received_.size(); }

 private:
  enum class Phase { Idle, Connecting, Talking, Done };

  void connectOnce();
  void ClientSocketConnect();
  void ClientSocketRead();
  void ClientSocketDisconnect();
  void ClientSocketError(QAbstractSocket::SocketError error);
  void connectTimedOut();
  void answerTimedOut();
  void hostUnreachable(const QString& reason);
  void conversationEnded();
  void scheduleRetry();
  void processAnnouncement();

  settings::TNetClientSet& directory_;
  HostAndPort host_;
  QTcpSocket socket_;
  QTimer quiet_;
  QTimer connectDeadline_;
  QTimer answerDeadline_;
  QTimer retry_;
  QElapsedTimer attemptClock_;
  Phase phase_ = Phase::Idle;
  QByteArray received_;
  qsizetype parsedBytes_ = 0;
  std::optional<TAnnouncement> taken_;
  std::vector<TAnnouncedCamera> cameras_;
  bool processed_ = false;
  bool unreachableReported_ = false;
  int attempts_ = 0;
};
