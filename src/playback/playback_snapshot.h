#pragma once

#include <QDateTime>
#include <string>

namespace playback {

// Where a snapshot of play window `window` (0-based) taken at `now` goes, as a drive-letter
// path: the first drive from C to Z with today's day folder under "DVRDat", else the first with
// a "DVRDat" folder, else C; then the day folder, slot folder window + 1, "RB", and the name
// window + 1 in 3 digits, "_", the 14-digit local time and ".bmp", with "_1" .. "_99" before
// the extension when the name is taken. Empty when all of them are taken.
std::string playbackSnapshotName(int window, const QDateTime& now);

}  // namespace playback
