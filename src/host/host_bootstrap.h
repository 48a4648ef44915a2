#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

#include "host/host_page_url.h"

namespace settings {
class TNetClientSet;
}

// The "GI" conversation with the web host that served the page: ask, join the answer, merge the
// announcement into the directory and have the grid rebuilt. Runs on the UI thread from the
// socket's events.
class THostBootstrap : public QObject {
  Q_OBJECT
 public:
  // How long the answer may pause before what has arrived is taken as the whole of it.
  static constexpr int kQuietMs = 300;

  THostBootstrap(settings::TNetClientSet& directory, QObject* parent = nullptr);
  ~THostBootstrap() override;

  // Finds the web host in the page URL and, when there is one, connects to it. Returns whether
  // a host was found.
  bool StartHostBootstrap(const QString& pageUrl);

  // Called once the announcement is in the store and the directory reloaded: asks for the
  // grid to be rebuilt on the announced server.
  std::function<void()> onDirectoryStored;
  // Called when the web host closes the connection: closes the open previews.
  std::function<void()> onHostClosed;

  QTcpSocket& ClientSocket() { return socket_; }
  bool announcementTaken() const { return processed_; }

 private:
  void ClientSocketConnect();
  void ClientSocketRead();
  void ClientSocketDisconnect();
  void ClientSocketError(QAbstractSocket::SocketError error);
  void processAnnouncement();

  settings::TNetClientSet& directory_;
  QTcpSocket socket_;
  QTimer quiet_;
  QByteArray received_;
  bool processed_ = false;
};
