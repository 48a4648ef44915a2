#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/video/video_format.h"

namespace sim {

class ChannelStream;

// One recording the file service offers. Its bytes are a file on disk when `file` is set, else
// they are made from the channel's clip as the DVR's recorder would have written them: the
// 64-byte stream header twice, then `durationSeconds` of the channel's transport stream.
struct SimRecording {
  std::int32_t kind = 1;  // 1 = a recording file; other kinds are not files to play
  int channel = 1;        // 1-based
  QDateTime start;
  int durationSeconds = 60;
  QString type = QStringLiteral("Manual");
  std::string name;  // the server's own file name, as listed and fetched
  std::filesystem::path file;
  VideoFormat format;

  QDateTime end() const { return start.addSecs(durationSeconds); }
  // The recording's size in bytes (a made one is counted without being made).
  std::uint64_t sizeBytes() const;
};

// A day of recordings for `channels` channels on `day`: per channel two "Manual" and one
// "Alarm" file that the player lists, a "Schedule" and a "Motion" file that it must not, and
// on channel 1 a "Manual" file longer than an hour and a snapshot entry of another kind.
std::vector<SimRecording> makeDayOfRecordings(int channels, QDate day, const VideoFormat& format);
// The same with each channel's recordings in that channel's format (`formatOf` takes it from 1).
std::vector<SimRecording> makeDayOfRecordings(int channels, QDate day,
                                              const std::function<VideoFormat(int)>& formatOf);

// Reads a recording's bytes in order, making them as it goes when they come from a clip.
class RecordingReader {
 public:
  explicit RecordingReader(const SimRecording& recording);
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  bool valid() const { return valid_; }
  // Up to maxBytes of what follows; fewer (0 at the end).
  std::vector<std::uint8_t> read(std::size_t maxBytes);
  // The same into `out`, which has room for maxBytes; the count written.
  std::size_t readInto(std::uint8_t* out, std::size_t maxBytes);
  // The whole recording, for tests that compare a download with it.
  static std::vector<std::uint8_t> readAll(const SimRecording& recording);

 private:
  bool valid_ = false;
  std::vector<char> fileBuffer_;  // in_'s buffer: declared first, so it outlives the stream
  std::ifstream in_;
  std::unique_ptr<ChannelStream> stream_;
  std::int64_t madeUntilUs_ = 0;
  std::int64_t endUs_ = 0;
  std::vector<std::uint8_t> pending_;
  std::size_t pendingAt_ = 0;
};

}  // namespace sim
