#pragma once

#include <functional>
#include <string>

#include "net/client_check_line.h"
#include "net/tcp_client.h"

// TThreadClientCheck: asks a server whether this client may show (action "3") or record
// (action "4") a channel. One short-lived thread per check; it connects to the server's check
// port, sends the request line with CR LF, reads one reply line and, when the reply is for the
// asked action and does not refuse, calls onGranted. Connecting, sending and waiting for the
// reply take 5 s at most each; any failure ends the check without action. The check is deleted
// on its thread when it ends, and the thread is joined by the next Start, by StopAll or when the
// program ends: no check thread is ever left detached.
class TThreadClientCheck {
 public:
  // Runs on the check's own thread: it must not touch widgets or wait for the UI thread (post
  // to it instead).
  using Granted = std::function<void(int slot, int recordKind)>;
  // Runs on the check's thread when the check ends without a grant: Refused for the server's
  // "0", NoAnswer for anything else (no connection, no reply in time, another reply).
  using NotGranted = std::function<void(int slot, ClientCheckVerdict verdict)>;

  // Starts one check. requestLine is the line without CR LF (buildClientCheckLine); serverHost a
  // dotted address or a host name. False when checks are being stopped or the thread cannot
  // start.
  static bool Start(std::string requestLine, int recordKind, int slot, std::string serverHost,
                    int port, Granted onGranted, NotGranted onNotGranted = {});
  // Shut-down: refuses further checks, wakes the running ones (a connect or a wait ends at once)
  // and returns when every check thread has ended.
  static void StopAll();
  // Accepts checks again after StopAll (a new start-up).
  static void AllowStarts();
  static int RunningCount();

  ~TThreadClientCheck();

 private:
  TThreadClientCheck(std::string requestLine, int recordKind, int slot, std::string serverHost,
                     int port, Granted onGranted, NotGranted onNotGranted);
  // The verdict of the exchange; Allowed when onGranted ran.
  ClientCheckVerdict Execute();
  // One line up to CR LF within timeoutMs; false on timeout, stop, close or an overlong line.
  bool ReadLine(std::string& line, int timeoutMs);
  void Wake();

  const std::string requestLine_;
  const int recordKind_;
  const int slot_;
  const std::string serverHost_;
  const int port_;
  const Granted onGranted_;
  const NotGranted onNotGranted_;
  TTCPClient client_;
};
