// A span of a recording handed over as an MP4: what ffprobe finds in it (the span's length, a
// key frame first, the recorded codec, no re-encoding), the spans that cannot be made, a cancel,
// and a disk that fills up while the clip is written.
#include "platform/player/clip_export.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/recording_library.h"

namespace {

namespace fs = std::filesystem;

// A recording as the recorder writes it: two stream headers, then the channel's stream (a key
// frame every 2 s).
std::string writeRecording(const QTemporaryDir& dir, int seconds) {
  sim::SimRecording r;
  r.channel = 2;
  r.durationSeconds = seconds;
  r.format = sim::VideoFormat::cif();
  const auto bytes = sim::RecordingReader::readAll(r);
  // The name is fixed, so a second recording written into the same directory replaces the first.
  const std::string path = dir.filePath("0-0-20270101120000.MPG").toStdString();
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the path goes back to the caller.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Gives back only what the command prints to standard output. The exit status is dropped, and a
// pipe that cannot be opened yields an empty string, so callers see a failed command as missing
// text.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// The defaults are values no good clip has, so an ffprobe that fails or prints nothing makes the
// expectations fail instead of passing by chance.
struct Probe {
  std::string codec;
  double duration = -1;
  int packets = 0;
  bool firstIsKey = false;
};

// Runs ffprobe once each for codec, duration and packet flags. The path goes to the shell in
// single quotes, so it must not contain one itself.
Probe probe(const std::string& file) {
  Probe p;
  p.codec =
      run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of "
          "default=nw=1:nk=1 '" +
          file + "'");
  while (!p.codec.empty() && (p.codec.back() == '\n' || p.codec.back() == '\r')) p.codec.pop_back();
  const std::string d =
      run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + file + "'");
  if (!d.empty()) p.duration = std::atof(d.c_str());
  const std::string flags =
      run("ffprobe -v error -select_streams v:0 -show_entries packet=flags "
          "-of csv=p=0 '" +
          file + "'");
  // ffprobe prints one line of flags per packet, so each newline counts as one packet. Only the
  // first line is checked for a leading K, the mark of a key frame: "K__" then "___" gives two
  // packets and firstIsKey true.
  std::size_t at = 0;
  for (std::size_t nl; (nl = flags.find('\n', at)) != std::string::npos; at = nl + 1) {
    if (p.packets == 0) p.firstIsKey = flags.compare(at, 1, "K") == 0;
    ++p.packets;
  }
  return p;
}

TEST(ClipExport, ASpanBecomesAnMp4FromTheKeyFrameBeforeItsStartWithTheRecordedPictures) {
  QTemporaryDir dir;
  const std::string source = writeRecording(dir, 12);
  EXPECT_NEAR(platform::recordingDurationSeconds(source), 12.0, 0.2);

  struct Case {
    double from, to;
    double expectStart, expectDuration;
  };
  // Key frames fall every 2 s: a span starting at 3 s begins at 2 s.
  for (const Case c : {Case{3, 7, 2, 5}, Case{0, 4, 0, 4}, Case{8, 100, 8, 4}}) {
    SCOPED_TRACE("span " + std::to_string(c.from) + "-" + std::to_string(c.to));
    const std::string target = dir.filePath("clip.mp4").toStdString();
    std::vector<double> seen;
    // The callback's result decides whether the export goes on. Here it is always true, and the
    // fractions are kept to check the order of progress afterwards.
    const auto r = platform::exportClip(source, target, c.from, c.to, [&](double f) {
      seen.push_back(f);
      return true;
    });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NEAR(r.startSeconds, c.expectStart, 0.05);
    EXPECT_NEAR(r.durationSeconds, c.expectDuration, 0.1);
    // At 25 pictures a second, the span 3 to 7 starts at 2 and holds 5 s, so 125 pictures. The
    // span 8 to 100 stops at the recording's end at 12 s: 4 s, 100 pictures.
    EXPECT_EQ(r.pictures, static_cast<std::int64_t>(std::lround(c.expectDuration * 25)));
    ASSERT_FALSE(seen.empty());
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);

    const Probe p = probe(target);
    EXPECT_EQ(p.codec, "h264");
    EXPECT_NEAR(p.duration, c.expectDuration, 0.1);
    EXPECT_EQ(p.packets, r.pictures) << "every recorded picture, each copied once";
    EXPECT_TRUE(p.firstIsKey);
    EXPECT_FALSE(fs::exists(target + ".part"));
    // Removed so that the next span cannot pass on the clip this one left behind.
    fs::remove(target);
  }
}

TEST(ClipExport, SpansThatHoldNoPictureAndFilesThatAreNoRecordingAreRefusedWithoutAFile) {
  QTemporaryDir dir;
  const std::string source = writeRecording(dir, 4);
  const std::string target = dir.filePath("clip.mp4").toStdString();
  const std::string junk = dir.filePath("junk.MPG").toStdString();
  std::ofstream(junk) << "not a recording at all";

  struct Case {
    std::string from;
    double a, b;
    std::string error;
  };
  // An empty expected error means any message will do, as for the junk file; the other cases fix
  // the exact text.
  for (const Case& c : {Case{source, 3, 3, "结束时间必须晚于开始时间"},
                        Case{source, 20, 30, "所选时间段内没有图像"}, Case{junk, 0, 10, ""},
                        Case{dir.filePath("missing.MPG").toStdString(), 0, 10, "无法打开文件"}}) {
    SCOPED_TRACE(c.from + " " + std::to_string(c.a));
    const auto r = platform::exportClip(c.from, target, c.a, c.b);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(r.error, c.error);
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target + ".part"));
  }
  EXPECT_LT(platform::recordingDurationSeconds(junk), 0);
}

TEST(ClipExport, ACancelLeavesNoFileAndKeepsAnExistingOne) {
  QTemporaryDir dir;
  const std::string source = writeRecording(dir, 30);
  const std::string target = dir.filePath("clip.mp4").toStdString();
  // Put there before the export, so the test can tell a target left alone from one replaced or
  // deleted.
  std::ofstream(target) << "the operator's own file";
  int calls = 0;
  // The first call returns true (1 < 2) and the second false, so the cancel arrives once the
  // export is already under way.
  const auto r = platform::exportClip(source, target, 0, 30, [&](double) { return ++calls < 2; });
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(fs::exists(target + ".part"));
  std::ifstream in(target);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "the operator's own file");
}

// A real full disk: a tiny tmpfs in a mount namespace of this process (root only, as in CI).
TEST(ClipExport, AFullDiskIsSaidAndLeavesNoPartialFile) {
  QTemporaryDir dir;
  const std::string source = writeRecording(dir, 30);
  const std::string small = dir.filePath("small").toStdString();
  fs::create_directory(small);
  // The order matters: the process first gets its own mount namespace, then its mounts are made
  // private all the way down so nothing spreads to the host, and only then is the tmpfs mounted.
  // The first step that fails skips the test.
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs root to mount a small file system";
  }
  // Only the target lies on the 64 KB file system. The source stays outside it, so it is the clip
  // that runs out of room.
  const std::string target = small + "/clip.mp4";
  const auto r = platform::exportClip(source, target, 0, 30);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "磁盘已满：" + target);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
  // Unmounted before the temporary directory is destroyed, since a mount point in use cannot be
  // removed.
  umount(small.c_str());
}

}  // namespace
