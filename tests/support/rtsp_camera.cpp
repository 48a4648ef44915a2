/*
 * Runs a Python RTSP server as a child process and follows it through two pipes: its standard
 * output reports the port it listens on, its standard input stays open until it is stopped. The
 * constructor starts it; stop() kills it and then holds the port with a bound socket, and a later
 * start() passes the same number back to the script. So port_ outlives each child, while pid_
 * tells whether one is running.
 */
#include "tests/support/rtsp_camera.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef KESTROVA_SOURCE_DIR
#error "KESTROVA_SOURCE_DIR names the source tree, where the camera script lives"
#endif

namespace testsupport {

namespace {

// A socket bound to 127.0.0.1:port with SO_REUSEADDR and never listening: connections to the
// port are refused, other sockets cannot take it, and the camera (GStreamer binds with
// SO_REUSEADDR too) can listen on it again. -1 when it could not be bound.
int keepPort(int port) {
  // Close-on-exec keeps the camera child from inheriting this socket, which would hold the port
  // after the parent closes its own copy.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

RtspCamera::RtspCamera(Options options) : options_(std::move(options)) {
  start();
}

RtspCamera::~RtspCamera() {
  stop();
  if (keptPortFd_ >= 0) close(keptPortFd_);
}

std::string RtspCamera::url() const {
  return "rtsp://127.0.0.1:" + std::to_string(port_) + "/cam";
}

bool RtspCamera::start() {
  if (pid_ > 0) return true;
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return false;
  }
  const std::string script = std::string(KESTROVA_SOURCE_DIR) + "/tests/support/rtsp_camera.py";
  // port_ is still 0 on the first start; a restart passes the number reported before.
  std::vector<std::string> args = {"/usr/bin/python3",    script,    "--port",
                                   std::to_string(port_), "--codec", options_.codec};
  if (!options_.user.empty()) {
    args.insert(args.end(), {"--user", options_.user, "--password", options_.password});
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's copy of the write end closed, a child that dies gives end of file, so the
  // loop below ends at once instead of after 20 seconds.
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    error_ = "no process";
    return false;
  }
  pid_ = pid;
  stdinFd_ = in[1];
  // "ready PORT" once it listens; GStreamer starts in well under a second, a loaded machine
  // may take longer.
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[64];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (line.rfind("ready ", 0) != 0) {
    error_ =
        "the RTSP camera did not start (GStreamer's RTSP server and python3-gi: "
        "scripts/install-deps)";
    stop();
    return false;
  }
  // The prefix is six characters long: "ready 40123" gives 40123.
  port_ = std::atoi(line.c_str() + 6);
  // The holder goes only now that the camera listens, so the port is never free in between.
  if (keptPortFd_ >= 0) close(keptPortFd_);
  keptPortFd_ = -1;
  return port_ > 0;
}

void RtspCamera::stop() {
  if (pid_ <= 0) return;
  if (stdinFd_ >= 0) close(stdinFd_);
  stdinFd_ = -1;
  kill(pid_, SIGKILL);
  // Reaped first: the dead child's listening socket is then gone and keepPort() can bind.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  if (port_ > 0 && keptPortFd_ < 0) keptPortFd_ = keepPort(port_);
}

}  // namespace testsupport
