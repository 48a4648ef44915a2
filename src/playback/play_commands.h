#pragma once

#include "platform/decoder/video_target.h"

// The commands of one play window that the remote and the local player both run: the stream
// player's calls and the state and speed they leave the window in.
namespace playback {

// What a play window is doing.
enum PlayState : int {
  kIdle = -1,
  kPlaying = 1,
  kPaused = 2,
  kSteppingBack = 3,
  kSteppingForward = 4,
  kSlow = 5,
  kFast = 6
};

// One play window as the commands see it: its stream port (-1 none), the target it draws in,
// and its state and speed (-4..4, 0 is 1x), which the commands change. Refers to the window's
// own fields; lives for one command.
struct PlayWindowControl {
  int port;
  platform::VideoTarget* target;
  int& state;
  int& speed;
};

// True when the window has a stream that is paused, stepping, slow or fast: "play" takes it
// back to 1x instead of starting files.
bool canResume(const PlayWindowControl& w);
// Back to playing at 1x; false when the player refused.
bool resumePlay(const PlayWindowControl& w);
bool pausePlay(const PlayWindowControl& w);
// Pauses, then shows the next picture.
bool stepForward(const PlayWindowControl& w);
// One step slower (down to 5x slow) or faster (up to 5x fast); false at the end of the range,
// without a stream, or when the player refused.
bool playSlower(const PlayWindowControl& w);
bool playFaster(const PlayWindowControl& w);

}  // namespace playback
