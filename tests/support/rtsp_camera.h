#pragma once

#include <sys/types.h>
#include <string>

namespace testsupport {

// A standard IP camera served by GStreamer's RTSP server (tests/support/rtsp_camera.py) on a
// free loopback port, for as long as this lives. stop() ends it, as a camera losing power would;
// start() serves again on the same port, which is kept meanwhile (bound, not listening, so
// connections are refused) so that no neighbour's socket is given it.
class RtspCamera {
 public:
  struct Options {
    std::string codec = "h264";  // or "h265"
    std::string user;
    std::string password;
  };
  explicit RtspCamera(Options options);
  RtspCamera() : RtspCamera(Options{}) {}
  ~RtspCamera();
  RtspCamera(const RtspCamera&) = delete;
  RtspCamera& operator=(const RtspCamera&) = delete;

  // False (with error() saying why) when the server did not come up.
  bool start();
  void stop();
  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string url() const;  // rtsp://127.0.0.1:PORT/cam, no account
  const std::string& error() const { return error_; }

 private:
  Options options_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
  int keptPortFd_ = -1;  // holds port_ while the camera is away
  std::string error_;
};

}  // namespace testsupport
