#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Hands a span of a recording over as an MP4 that any player opens: the video of a recording
// file (our stream headers, then an MPEG transport stream of H.264 or H.265) copied packet by
// packet into an MP4 container, never decoded or encoded again, so the pictures are exactly the
// recorded ones.
namespace platform {

struct ClipExportResult {
  bool ok = false;
  // Why it failed, for the operator ("磁盘已满" and the path when the disk is full); empty on
  // success and when cancelled.
  std::string error;
  bool cancelled = false;
  double startSeconds = 0;     // where the written span begins, from the file's first picture
  double durationSeconds = 0;  // of the written span
  std::int64_t pictures = 0;
};

// Seconds of video from a recording file's first picture to its last; negative when the file
// does not open as a recording.
double recordingDurationSeconds(const std::string& file);

// `progress` is called with the share of the source read so far (0..1), from the calling
// thread, and returns false to cancel.
using ExportProgress = std::function<bool(double fraction)>;

// Writes the pictures of `from` between fromSeconds and toSeconds (counted from its first
// picture) to the MP4 `to`. Without re-encoding a clip can only begin on a key frame, so it
// begins at the last key frame at or before fromSeconds. The MP4 is written beside `to` under a
// temporary name and renamed over it only when complete: a failed or cancelled export leaves
// no partial file and never harms an existing one. Runs on the caller's thread (a worker).
ClipExportResult exportClip(const std::string& from, const std::string& to, double fromSeconds,
                            double toSeconds, const ExportProgress& progress = {});

}  // namespace platform
