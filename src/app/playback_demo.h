#pragma once

class TMainWindow;
namespace sim {
class DvrSim;
}

// The demo's recording player: `atMs` after start the form's playback command opens the player;
// it connects to the simulator's file service, ticks every channel and type, and plays the
// first 16 files, as an operator would.
void schedulePlaybackDemo(TMainWindow& window, const sim::DvrSim& dvr, int atMs);
