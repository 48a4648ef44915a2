#pragma once

#include <QString>
#include <QStringList>

#include "sim/sim_config.h"

// The simulator's --format option, shared by kestrova-dvrsim and the client's --demo:
//   [CHANNELS:]PART[:PART...]
// CHANNELS, counted from 1, is a channel ("3"), a range ("5-8") or a list of them ("1,3,9-12");
// without it the option is for every channel. Each PART is a codec (h264, h265), a picture
// size (cif, d1, 720p, 1080p, 1440p), an H.264 profile (baseline, main) or the sound (alaw,
// mute). What an option leaves out stays as the channel had it, so later options refine
// earlier ones: `--format 720p --format 3:h265` makes channel 3 720p H.265.
namespace sim {

// Applies one option to `config`, whose channelNames fix the channel count. False with a
// one-line reason in `error` (config unchanged) for text that is not such an option.
bool applyFormatOption(const QString& text, SimConfig& config, QString* error);

// The program's channels: CIF H.264 baseline with an A-law tone (a channel that carries sound, so
// listening can be heard), then each option in turn. False at the first bad one.
bool applyFormatOptions(const QStringList& options, SimConfig& config, QString* error);

// Makes the missing clips of the channels whose pictures are larger than D1 (or H.265: x265 is
// slow), side by side on every core, so that a first login never waits seconds for its clip on
// the simulator's thread, stalling every other channel. Smaller clips are made at first use.
void prepareLargeClips(const SimConfig& config);

}  // namespace sim
