/*
 * Sends play commands to the stream player and writes the outcome through the references in
 * PlayWindowControl, so the window's own state and speed change. Each write waits for its player
 * call to return 0; a refused call leaves the fields as they were.
 */
#include "playback/play_commands.h"

#include "platform/player/play_sdk.h"

namespace playback {
namespace {

constexpr int kSlowest = -4;
constexpr int kFastest = 4;

// Moves the speed one step in `direction` (+1 faster, -1 slower).
bool shiftSpeed(const PlayWindowControl& w, int direction) {
  const int next = w.speed + direction;
  if (w.port < 0 || next < kSlowest || next > kFastest) return false;
  if (PlayControl(w.port, w.target, direction > 0 ? kPlayFast : kPlaySlow, next) != 0) {
    return false;
  }
  w.speed = next;
  // Slowing from speed 1 gives 0 and kPlaying; slowing again gives -1 and kSlow.
  w.state = next == 0 ? kPlaying : next > 0 ? kFast : kSlow;
  return true;
}

}  // namespace

bool canResume(const PlayWindowControl& w) {
  return w.port >= 0 && (w.state == kPaused || w.state == kSteppingForward ||
                         w.state == kSteppingBack || w.state == kSlow || w.state == kFast);
}

bool resumePlay(const PlayWindowControl& w) {
  if (!canResume(w)) return false;
  // Stepping, slow and fast streams are sent kPlayPlay; kPlayResume only undoes a pause.
  if (PlayControl(w.port, w.target, w.state == kPaused ? kPlayResume : kPlayPlay, 0) != 0) {
    return false;
  }
  w.state = kPlaying;
  w.speed = 0;
  return true;
}

bool pausePlay(const PlayWindowControl& w) {
  if (w.port < 0 || PlayControl(w.port, w.target, kPlayPause, 0) != 0) return false;
  w.state = kPaused;
  return true;
}

bool stepForward(const PlayWindowControl& w) {
  if (w.port < 0) return false;
  // The result is ignored: the step is tried even if the pause was refused.
  pausePlay(w);
  if (PlayControl(w.port, w.target, kPlayStepForward, 0) != 0) return false;
  w.state = kSteppingForward;
  return true;
}

bool playSlower(const PlayWindowControl& w) {
  return shiftSpeed(w, -1);
}

bool playFaster(const PlayWindowControl& w) {
  return shiftSpeed(w, +1);
}

}  // namespace playback
