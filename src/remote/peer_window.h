#pragma once

#include <QComboBox>
#include <QString>

#include "settings/arithmetic.h"

class QTcpServer;

namespace settings {
class TNetClientSet;
}

// What the chat room and the file transfer window share: the address and port fields, the
// caption, the placement.
namespace remote {

// Refills the address box with the server table's distinct non-empty addresses, keeping the
// text the operator typed; the first address is taken only when the text is empty.
void refillAddresses(QComboBox* box, const settings::TNetClientSet& servers);

// The port a peer at `address` listens on for `which`: that of the first server entry with
// this address, else the built-in default.
int peerPort(const settings::TNetClientSet& servers, const settings::TArithmetic& arithmetic,
             settings::TPortSet::Port which, const QString& address);

// Listens on `port` of every local address for peers; when the port is out of range or taken,
// says on stderr that `incoming` is off (a peer's chat or file never arrives otherwise silently).
bool listenForPeers(QTcpServer& server, int port, const char* incoming);

// The caption every window of the program carries: the application's title, four blanks and
// the window's own title.
QString windowCaption(const QString& title);

// Puts a window in the middle of its screen; done once, at its first showing, so the operator's
// own placement is kept afterwards.
void centreOnFirstShow(QWidget* window);

}  // namespace remote
