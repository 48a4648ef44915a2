#pragma once

#include <QString>

class TMainWindow;

// Where the demo's recording player connects: the simulator's file service on this computer and
// the account it was given.
struct PlaybackDemoServer {
  int port = 0;
  QString userName;
  QString password;
};

// The demo's recording player: `atMs` after start the form's playback command opens the player;
// it connects to the simulator's file service, ticks every channel and type, and plays the
// first 16 files, as an operator would.
void schedulePlaybackDemo(TMainWindow& window, const PlaybackDemoServer& server, int atMs);
