#pragma once

// What the fuzz targets of the remote administration windows share: one application, a loopback
// socket nobody reads (the windows' requests go there) and the message channel, all made once and
// living for the whole run. Include it in one file of a target only.
#include <QApplication>
#include <QUdpSocket>

#include "net/udp_message_client.h"

// The application and the window live for the whole run and are never destroyed; fontconfig
// drops a cache of its own when the application is not torn down, which is not ours to find.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace remotefuzz {

struct WindowRig {
  QUdpSocket* server = nullptr;
  TUDPMessageClient* channel = nullptr;
};

inline WindowRig& windowRig() {
  static WindowRig rig = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "remote_window_fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    WindowRig r;
    r.server = new QUdpSocket;
    r.server->bind(QHostAddress::LocalHost, 0);
    r.channel = new TUDPMessageClient;
    return r;
  }();
  return rig;
}

}  // namespace remotefuzz
