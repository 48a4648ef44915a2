/*
 * Makes up a day of DVR recordings and delivers their bytes, either from a file on disk or from a
 * channel's looping clip. The reader makes a clip's packets in small time steps as they are asked
 * for, while the size is worked out from the clip's packet times alone. Both take the end from
 * endMicroseconds, so a change to what is sent must be made in both.
 */
#include "sim/recording_library.h"

#include <algorithm>
#include <chrono>

#include "sim/video/channel_stream.h"
#include "sim/video/video_clip.h"

namespace sim {
namespace {

// Made recordings end just before the frame that would start at their full length.
std::int64_t endMicroseconds(int durationSeconds) {
  // For 60 seconds this is 59,999,900, or 5,399,991 ticks at 90 kHz, so a frame due at tick
  // 5,400,000 stays out. A duration of 0 gives -100, which leaves the two headers alone.
  return static_cast<std::int64_t>(std::max(durationSeconds, 0)) * 1'000'000 - 100;
}

constexpr std::int64_t kStepUs = 200'000;

std::string dayText(QDate day) {
  return day.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

// How the DVR names its files on its own disk (never a path on the client's).
std::string serverFileName(int channel, int kindDigit, const QDateTime& start) {
  static const char* const kFolders[] = {"CC", "AC", "PB", "RB"};
  const std::string stamp = start.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
  return "D:\\DVRDat\\" + dayText(start.date()) + "\\" + std::to_string(channel) + "\\" +
         kFolders[kindDigit] + "\\" + std::to_string(channel - 1) + "-" +
         std::to_string(kindDigit) + "-" + stamp + (kindDigit >= 2 ? ".BMP" : ".MPG");
}

}  // namespace

std::uint64_t SimRecording::sizeBytes() const {
  if (!file.empty()) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    return ec ? 0 : n;
  }
  const auto clip = VideoClip::get(channel - 1, format);
  if (!clip || clip->packets().empty()) return 0;
  const std::int64_t ticks = endMicroseconds(durationSeconds) * 9 / 100;
  const std::int64_t loop = clip->durationTicks();
  std::uint64_t packets = 0;
  for (const auto& p : clip->packets()) {
    // With a loop of 90,000 ticks and an end at 179,991, a packet due at 3,600 goes out twice:
    // 176,391 / 90,000 + 1 = 2. The test is needed because division truncates towards zero and
    // would count one sending for a packet due just after the end.
    if (p.due <= ticks) packets += static_cast<std::uint64_t>((ticks - p.due) / loop + 1);
  }
  return 2 * ChannelStream::kHeaderSize + packets * kTsPacketSize;
}

std::vector<SimRecording> makeDayOfRecordings(int channels, QDate day, const VideoFormat& format) {
  return makeDayOfRecordings(channels, day, [&format](int) { return format; });
}

std::vector<SimRecording> makeDayOfRecordings(int channels, QDate day,
                                              const std::function<VideoFormat(int)>& formatOf) {
  std::vector<SimRecording> out;
  const auto add = [&](int channel, QTime at, int seconds, const QString& type, int kindDigit,
                       std::int32_t kind = 1) {
    SimRecording r;
    r.kind = kind;
    r.channel = channel;
    r.start = QDateTime(day, at);
    r.durationSeconds = seconds;
    r.type = type;
    r.format = formatOf(channel);
    r.name = serverFileName(channel, kindDigit, r.start);
    out.push_back(std::move(r));
  };
  for (int c = 1; c <= channels; ++c) {
    const int m = c - 1;
    // The remainder keeps the minute valid: channel 61 starts at 8:00 again.
    add(c, QTime(8, m % 60, 0), 60, QStringLiteral("Manual"), 0);
    add(c, QTime(10, 30, 0).addSecs(30 * m), 40, QStringLiteral("Alarm"), 1);
    add(c, QTime(12, 0, 0).addSecs(60 * m), 60, QStringLiteral("Schedule"), 0);
    add(c, QTime(14, 0, 0).addSecs(60 * m), 20, QStringLiteral("Motion"), 0);
    add(c, QTime(16, 0, 0).addSecs(120 * m), 90, QStringLiteral("Manual"), 0);
  }
  if (channels >= 1) {
    add(1, QTime(20, 0, 0), 3700, QStringLiteral("Manual"), 0);
    add(1, QTime(9, 15, 0), 0, QStringLiteral("Preview Image"), 2, 2);
  }
  return out;
}

RecordingReader::RecordingReader(const SimRecording& recording) {
  if (!recording.file.empty()) {
    // A fetch reads the file 8 KB at a time: one system call per reply is avoided.
    fileBuffer_.resize(256 * 1024);
    in_.rdbuf()->pubsetbuf(fileBuffer_.data(), static_cast<std::streamsize>(fileBuffer_.size()));
    // Opened only after the buffer is set, since a file stream may ignore one given later.
    in_.open(recording.file, std::ios::binary);
    valid_ = in_.is_open();
    return;
  }
  stream_ = std::make_unique<ChannelStream>(recording.channel - 1, recording.format);
  valid_ = stream_->valid();
  if (!valid_) return;
  endUs_ = endMicroseconds(recording.durationSeconds);
  const auto& h = stream_->header();
  pending_.insert(pending_.end(), h.begin(), h.end());
  pending_.insert(pending_.end(), h.begin(), h.end());
}

RecordingReader::~RecordingReader() = default;

std::vector<std::uint8_t> RecordingReader::read(std::size_t maxBytes) {
  std::vector<std::uint8_t> out(valid_ ? maxBytes : 0);
  out.resize(readInto(out.data(), out.size()));
  return out;
}

std::size_t RecordingReader::readInto(std::uint8_t* out, std::size_t maxBytes) {
  if (!valid_ || maxBytes == 0 || out == nullptr) return 0;
  if (in_.is_open()) {
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(maxBytes));
    // A short last read puts the stream in a failed state, so later calls extract nothing and
    // return 0.
    return static_cast<std::size_t>(std::max<std::streamsize>(in_.gcount(), 0));
  }
  // Runs on recording time, not the wall clock, so a download goes as fast as it is read. A step
  // may yield no packet; the loop then goes on until there are enough bytes or the end is reached.
  while (pending_.size() - pendingAt_ < maxBytes && madeUntilUs_ < endUs_) {
    if (pendingAt_ > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_));
      pendingAt_ = 0;
    }
    // The last step is cut to the end: one second is made up to 200,000, 400,000, 600,000, 800,000
    // and then 999,900.
    madeUntilUs_ = std::min(madeUntilUs_ + kStepUs, endUs_);
    stream_->readUntil(std::chrono::microseconds(madeUntilUs_), pending_);
  }
  const std::size_t n = std::min(maxBytes, pending_.size() - pendingAt_);
  std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_), n, out);
  pendingAt_ += n;
  return n;
}

std::vector<std::uint8_t> RecordingReader::readAll(const SimRecording& recording) {
  RecordingReader r(recording);
  std::vector<std::uint8_t> all;
  for (;;) {
    const auto part = r.read(1 << 20);
    if (part.empty()) break;
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

}  // namespace sim
