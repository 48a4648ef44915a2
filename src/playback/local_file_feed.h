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
// thread of its own, which also measures the file's length first (it reads the whole file);
// posts `message` to `window` with wParam the window index and lParam the port once the stream
// is open (duration() is known by then), kNotARecording or kUnplayable.
class TLocalFileFeed {
 public:
  static constexpr int kUnplayable = -1;     // the file cannot be read or played
  static constexpr int kNotARecording = -2;  // it has no pictures of a recording

  TLocalFileFeed(QObject* window, int message, int windowIndex, PLAY_HWND target);
  ~TLocalFileFeed();
  TLocalFileFeed(const TLocalFileFeed&) = delete;
  TLocalFileFeed& operator=(const TLocalFileFeed&) = delete;

  // `share` in 0..1; a `knownSeconds` of 0 or more is the file's length, measured before.
  void start(const QString& path, double share, double knownSeconds = -1);
  // Ends the thread (the stream stays open; the caller closes its port).
  void stop();
  int port() const { return port_.load(); }
  // Seconds from the file's first picture to its last; negative until the thread measured it.
  double duration() const { return duration_.load(); }

 private:
  void run(std::string path, double share, double knownSeconds);

  QObject* const window_;
  const int message_;
  const int windowIndex_;
  const PLAY_HWND target_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> port_{-1};
  std::atomic<double> duration_{-1};
};

}  // namespace playback
