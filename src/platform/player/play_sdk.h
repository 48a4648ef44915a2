#pragma once

#include <cstdint>

#include "platform/decoder/video_target.h"

// The stream-player calls of the recording player. A port plays one stream in our stream format
// (the 64-byte stream header, then a transport stream; recording files carry the header twice)
// into a display target, paced by the stream's time stamps. Every call returns 0 on success and
// may come from any thread: the network thread feeds while the UI thread controls.

// What a port draws into: the display target of a video surface (VideoSurface::handle()).
using PLAY_HWND = platform::VideoTarget*;

inline constexpr int kPlayPortCount = 32;

// PlayControl commands.
enum PlayCommand : int {
  kPlayPlay = 1,  // play at normal speed (also ends single-frame stepping)
  kPlayPause = 2,
  kPlayResume = 3,       // resume after a pause, at normal speed
  kPlayStop = 4,         // stop showing (the window goes black); the stream stays open
  kPlayFast = 5,         // value: the new speed level, 1..4 (each step doubles)
  kPlaySlow = 6,         // value: the new speed level, -1..-4 (each step halves)
  kPlayStepForward = 7,  // the next picture, then paused
  kPlayStepBack = 8,     // the previous picture (decoded again from its key frame), then paused
};

// GetSetPosTimeFrame modes.
enum PlayPosMode : int {
  kPlayPosTime = 2,         // second: played seconds
  kPlayPosFrames = 3,       // third: played frames
  kPlayPosTotalFrames = 5,  // third: the stream's frames; fails while they are not all known
};

// Opens a stream from its first data (at least the 64-byte stream header; the rest is played)
// and starts playing it into `window` at once. `*port` is preset to the wanted port (the play
// window's index); when that one is taken another free one is used, and `*port` holds it on
// success. The rectangle and the three trailing values are accepted and not used (the target
// knows its own size).
int OpenStream(int* port, const std::uint8_t* data, int length, PLAY_HWND window, int left, int top,
               int right, int bottom, int reserved1, int reserved2, int reserved3);
// Non-zero when the port's bounded input buffer cannot take the data now (the caller retries)
// or the port is not open. A call with no data (null, 0) marks the end of the stream: from then
// on the total frame count becomes known once everything has been taken apart.
int StreamWriteToBuf(int port, const std::uint8_t* data, int length);
// Closes the stream and sets `*port` to -1; returns when its thread, sound and picture are gone.
int CloseStream(int* port);
int PlayControl(int port, PLAY_HWND window, int command, int value);
int GetSetPosTimeFrame(int port, int mode, std::int32_t* first, std::int32_t* second,
                       std::int32_t* third);
// on 1 / 0; volume in the low 16 bits, 0..65534 (65535 counts as 65534).
int OpenCloseAudio(int port, int on, int volume);
// Writes the picture shown last, at the stream's own size, as a BMP file at `path` (a real
// path; its folder must exist).
int CaptureBMP(int port, const char* path);

namespace platform {

struct PlayerPortStats {
  bool open = false;
  int speed = 0;
  bool paused = false;
  std::uint64_t bytesTaken = 0;
  std::uint64_t writesRefused = 0;
  std::uint64_t framesDemuxed = 0;
  std::uint64_t framesDecoded = 0;
  std::uint64_t framesShown = 0;
  std::uint64_t framesSkipped = 0;  // passed over at high speed to keep up
  std::uint64_t audioSamples = 0;   // sent to the sound output
  std::int64_t lastPts = -1;        // 90 kHz time stamp of the picture shown last
};

PlayerPortStats playerPortStats(int port);
// Ports open now (for tests: nothing may be left behind).
int playerOpenPorts();

}  // namespace platform
