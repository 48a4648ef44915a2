#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/child_process.h"

namespace app {

// The program kestrova-dvrsim names itself in its start line, and where the demo looks for it:
// in the folder of the client's own binary (the build puts both there).
inline constexpr const char* kDemoServerName = "kestrova-dvrsim";
QString demoServerProgram();

// What the simulator's start line tells the client: its web host (the URL the client is started
// with; every other port comes in the announcement), its recording file service, and its first
// channel's name.
struct SimStartLine {
  QString webUrl;
  QString address;
  int filesPort = 0;
  QString firstChannel;
};
std::optional<SimStartLine> parseSimStartLine(const QString& line);

// What the demo's simulated DVR serves.
struct DemoServerSettings {
  int channels = 16;
  // kestrova-dvrsim's --format values, checked by the simulator.
  QStringList formats;
  // The recording file service's account, besides the announcement's nameless client.
  QString user;
  QString password;
  // Away after this many seconds for 8 s; below 0 never.
  double outageAfterSeconds = -1;
};

// The simulator's arguments for the demo: free loopback ports, a motion alarm on channel 1 after
// 20 s, the peer's greeting after 2 s.
QStringList demoServerArguments(const DemoServerSettings& settings);

// Starts the simulator (program, else the one beside the client) as a child of the client and
// waits for its start line. Empty, with the reason in *why, when the program is missing or did
// not come up.
std::optional<SimStartLine> startDemoServer(const DemoServerSettings& settings, ChildProcess& child,
                                            QString* why, const QString& program = {});

// The demo's standard IP camera: GStreamer's RTSP server serving a moving test picture
// (rtsp_camera.py, which the build copies beside the client) on a free loopback port, as a child
// of the client. Its rtsp:// URL, or empty with the reason in *why (GStreamer's RTSP server or
// python3-gi missing, or the script not there).
std::optional<QString> startDemoCamera(ChildProcess& child, QString* why,
                                       const QString& script = {});

}  // namespace app
