/*
 * Gives peer windows their address list, port lookup, listener, caption and first placement. The
 * functions are independent and keep nothing between calls, except that a window's placement is
 * remembered as a property on the window itself.
 */
#include "remote/peer_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTcpServer>
#include <QWidget>
#include <cstdio>

#include "settings/net_client_set.h"

namespace remote {

void refillAddresses(QComboBox* box, const settings::TNetClientSet& servers) {
  const QString typed = box->currentText();
  QStringList addresses;
  QSet<QString> seen;
  for (const settings::TServerEntry& entry : servers.Servers) {
    const QString address = QString::fromStdString(entry.Address);
    if (address.isEmpty() || seen.contains(address)) continue;
    seen.insert(address);
    addresses.append(address);
  }
  // The refill is silent, so a caller that derives something from the address must update it
  // afterwards.
  const QSignalBlocker quiet(box);
  box->clear();
  box->addItems(addresses);
  // Adding items to an empty box selects the first one. Deselecting also empties the edit text, so
  // the typed text is put back after it.
  box->setCurrentIndex(-1);
  box->setEditText(typed);
  if (typed.isEmpty() && !addresses.isEmpty()) box->setCurrentIndex(0);
}

int peerPort(const settings::TNetClientSet& servers, const settings::TArithmetic& arithmetic,
             settings::TPortSet::Port which, const QString& address) {
  const std::string wanted = address.toStdString();
  for (const settings::TServerEntry& entry : servers.Servers) {
    // The comparison is exact and the first entry wins, even when a later one has the same address
    // with other ports.
    if (entry.Address == wanted) return entry.Ports.port(which);
  }
  return arithmetic.DefaultPorts.port(which);
}

bool listenForPeers(QTcpServer& server, int port, const char* incoming) {
  // Checked before the cast, which would turn 65536 into 0 and so listen on a port picked by the
  // system.
  const bool inRange = port >= 0 && port <= 65535;
  if (inRange && server.listen(QHostAddress::AnyIPv4, static_cast<quint16>(port))) return true;
  const QByteArray why =
      inRange ? server.errorString().toUtf8() : QByteArrayLiteral("out of range");
  std::fprintf(stderr, "kestrova: TCP port %d cannot be listened on (%s); %s is off\n", port,
               why.constData(), incoming);
  return false;
}

QString windowCaption(const QString& title) {
  return QGuiApplication::applicationDisplayName() + QStringLiteral("    ") + title;
}

void centreOnFirstShow(QWidget* window) {
  static const char* const kPlaced = "kestrovaPlaced";
  if (window->property(kPlaced).toBool()) return;
  // Marked before the checks below, so a window placed by its owner is not moved at a later
  // showing either.
  window->setProperty(kPlaced, true);
  if (window->testAttribute(Qt::WA_Moved)) return;  // its owner has placed it
  const QScreen* screen = window->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // In an area of 1920 by 1040 at the origin, a 460 by 420 window goes to (959 - 230, 519 - 210) =
  // (729, 309).
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace remote
