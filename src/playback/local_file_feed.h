#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/player/play_sdk.h"

namespace playback {

// Feeds one local recording file to the stream player, as the file service's stream does for
// a remote one: the file's first data opens the stream, the rest is written as the player's
// buffer takes it, then the end is marked. A start past 0 plays from the transport-stream
// packet nearest that share of the file (the stream header still comes first). Runs on a
// thread of its own; posts `message` to `window` with wParam the window index and lParam the
// port once the stream is open, or -1 when the file cannot be read or played.
class TLocalFileFeed {
 public:
  TLocalFileFeed(QObject* window, int message, int windowIndex, PLAY_HWND target);
  ~TLocalFileFeed();
  TLocalFileFeed(const TLocalFileFeed&) = delete;
  TLocalFileFeed& operator=(const TLocalFileFeed&) = delete;

  // `share` in 0..1.
  void start(const QString& path, double share);
  // Ends the thread (the stream stays open; the caller closes its port).
  void stop();
  int port() const { return port_.load(); }

 private:
  void run(std::string path, double share);

  QObject* const window_;
  const int message_;
  const int windowIndex_;
  const PLAY_HWND target_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> port_{-1};
};

}  // namespace playback
