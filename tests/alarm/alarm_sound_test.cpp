// The alarm sounds: reading WAV files, finding them without regard to case, and the sound loop's
// rhythm as the sound output's file sink records it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "alarm/sound_clip.h"
#include "alarm/thread_alarm_audio.h"
#include "alarm/thread_play_sound.h"
#include "platform/decoder/wav_clip.h"
#include "platform/drives.h"
#include "platform/records.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Describes a WAV file to build, including broken ones. The tests fill it by position, so a new
// field belongs at the end.
struct WavLayout {
  int format = 1;
  int channels = 1;
  int rate = 16000;
  int bits = 16;
  std::vector<std::uint8_t> data;
  long dataSizeField = -1;  // -1: the real size
  bool junkChunkFirst = false;
  bool fmt = true;
};

std::vector<std::uint8_t> wav(const WavLayout& s) {
  std::vector<std::uint8_t> out;
  auto put = [&](const void* p, std::size_t n) {
    out.insert(out.end(), static_cast<const std::uint8_t*>(p),
               static_cast<const std::uint8_t*>(p) + n);
  };
  // Copies the machine's own byte order, which must be little-endian to match the WAV format.
  auto u32 = [&](std::uint32_t v) { put(&v, 4); };
  auto u16 = [&](std::uint16_t v) { put(&v, 2); };
  put("RIFF", 4);
  // The RIFF size stays 0 in these files, so the decoder must read them without relying on it.
  u32(0);
  put("WAVE", 4);
  if (s.junkChunkFirst) {
    put("LIST", 4);
    u32(3);
    // Four bytes go out for a stated size of 3, because RIFF chunks are padded to an even length.
    // A reader that skipped only 3 would miss the fmt chunk.
    put("abc\0", 4);  // odd size, padded
  }
  if (s.fmt) {
    put("fmt ", 4);
    u32(16);
    u16(static_cast<std::uint16_t>(s.format));
    u16(static_cast<std::uint16_t>(s.channels));
    u32(static_cast<std::uint32_t>(s.rate));
    // For 16000 Hz, one channel and 16 bits this gives 32000 bytes per second, and the next field
    // 2 bytes per frame.
    u32(static_cast<std::uint32_t>(s.rate * s.channels * s.bits / 8));
    u16(static_cast<std::uint16_t>(s.channels * s.bits / 8));
    u16(static_cast<std::uint16_t>(s.bits));
  }
  put("data", 4);
  // A stated size larger than the data, such as 1000 for 3 bytes, imitates a file that was cut
  // short.
  u32(s.dataSizeField >= 0 ? static_cast<std::uint32_t>(s.dataSizeField)
                           : static_cast<std::uint32_t>(s.data.size()));
  put(s.data.data(), s.data.size());
  return out;
}

TEST(WavClip, ReadsTheCommonFormatsAsMonoAndRefusesTheRest) {
  struct Case {
    const char* what;
    WavLayout layout;
    bool reads;
    std::vector<std::int16_t> samples;
  };
  // Samples are little-endian: 00 10 is 0x1000 = 4096. Stereo is averaged, (4096 + 12288) / 2 =
  // 8192. An 8-bit value is shifted by 128 and scaled by 256, so 0xC0 gives 64 * 256 = 16384. The
  // 24-bit bytes 11 00 20 keep 0x2000 = 8192. With 3 data bytes at 16 bits, one whole sample
  // remains and the odd byte is dropped.
  const Case cases[] = {
      {"16-bit mono", {1, 1, 16000, 16, {0x00, 0x10, 0x00, 0xF0}}, true, {4096, -4096}},
      {"16-bit stereo is mixed", {1, 2, 8000, 16, {0x00, 0x10, 0x00, 0x30}}, true, {8192}},
      {"8-bit is unsigned", {1, 1, 8000, 8, {0x80, 0xC0, 0x00}}, true, {0, 16384, -32768}},
      {"24-bit keeps the top 16 bits", {1, 1, 8000, 24, {0x11, 0x00, 0x20}}, true, {8192}},
      {"A-law", {6, 1, 8000, 8, {0xD5}}, true, {8}},
      {"a chunk before fmt", {1, 1, 8000, 16, {0x01, 0x00}, -1, true}, true, {1}},
      {"a data size beyond the file takes what is there",
       {1, 1, 8000, 16, {0x02, 0x00, 0x03}, 1000},
       true,
       {2}},
      {"12 bits", {1, 1, 8000, 12, {0, 0}}, false, {}},
      {"ADPCM", {2, 1, 8000, 4, {0, 0}}, false, {}},
      {"no fmt", {1, 1, 8000, 16, {0, 0}, -1, false, false}, false, {}},
      {"no channels", {1, 0, 8000, 16, {0, 0}}, false, {}},
      {"a rate of nothing", {1, 1, 0, 16, {0, 0}}, false, {}},
  };
  for (const Case& c : cases) {
    const auto clip = platform::decodeWav(wav(c.layout));
    ASSERT_EQ(clip.has_value(), c.reads) << c.what;
    if (clip) {
      EXPECT_EQ(clip->Samples, c.samples) << c.what;
    }
  }
  // The RIFF header takes 12 bytes, the fmt chunk 24 and the data chunk's header 8, so samples
  // start at 44 and each of these cuts falls inside the headers.
  for (std::size_t cut : {0u, 4u, 11u, 12u, 20u, 30u, 43u}) {
    auto bytes = wav({1, 1, 8000, 16, {1, 0, 2, 0}});
    bytes.resize(cut);
    EXPECT_FALSE(platform::decodeWav(bytes)) << "cut at " << cut;
  }
  // 800 samples at 8000 Hz last 100 ms, which is 1600 samples at 16000 Hz; at an equal rate the
  // samples come back unchanged.
  const platform::WavClip clip{8000, std::vector<std::int16_t>(800, 100)};
  EXPECT_EQ(platform::resampleMono(clip, 16000).size(), 1600u);
  EXPECT_EQ(platform::resampleMono(clip, 8000), clip.Samples);
}

TEST(DataFolderFile, FixedNamesAreFoundWithoutRegardToCase) {
  testsupport::ScopedDataRoot root;
  const auto folder = *platform::mapDosPath("C:\\Kestrova\\");
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "vl.wav") << "x";
  // This and the next line make two separate files only on a case-sensitive file system, which the
  // check for the exact match needs.
  std::ofstream(folder / "Hd.Wav") << "x";
  std::ofstream(folder / "HD.WAV") << "x";
  EXPECT_EQ(findDataFolderFile("C:\\Kestrova\\", "VL.WAV"), folder / "vl.wav");
  EXPECT_EQ(findDataFolderFile("C:\\Kestrova\\", "HD.WAV"), folder / "HD.WAV")
      << "an exact match wins";
  EXPECT_FALSE(findDataFolderFile("C:\\Kestrova\\", "VD.WAV"));
  // A name that climbs out of the folder finds nothing, and neither does an empty one.
  EXPECT_FALSE(findDataFolderFile("C:\\Kestrova\\", "..\\VL.WAV"));
  EXPECT_FALSE(findDataFolderFile("C:\\Kestrova\\", ""));
}

// The sound output's file sink for one test; the samples it has taken so far.
class FileSink {
 public:
  // Create the sink before the sound object that is to use it, so that the variable is set when
  // the output is opened.
  explicit FileSink(const std::filesystem::path& file) : file_(file) {
    const std::string sink = "file:'" + file.string() + "',raw";
    qputenv("KESTROVA_AUDIO", QByteArray::fromStdString(sink));
  }
  // Later tests get the silent output again, whatever the variable held before.
  ~FileSink() { qputenv("KESTROVA_AUDIO", "null"); }
  std::vector<std::int16_t> samples() const {
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // An odd last byte, possible while the file is still being written, is dropped by the
    // division.
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }

 private:
  std::filesystem::path file_;
};

// Where a sound starts after at least gapMs of silence.
std::vector<std::size_t> onsets(const std::vector<std::int16_t>& s, int rate, int gapMs) {
  std::vector<std::size_t> out;
  // At 16000 Hz, for example, a gap of 50 ms is 800 samples.
  const std::size_t gap = static_cast<std::size_t>(rate) * gapMs / 1000;
  // Starting with a full gap makes a sound at the very first sample count as an onset.
  std::size_t quiet = gap;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Levels up to 200 count as quiet. The short quiet runs where a tone crosses zero stay below
    // the gap, so they do not split one beep into several.
    if (std::abs(s[i]) > 200) {
      if (quiet >= gap) out.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

TEST(AlarmAudio, WithEveryFileMissingTheBeepRepeatsEvery400Ms) {
  testsupport::ScopedDataRoot root;
  FileSink sink(root.path() / "alarm.raw");
  TThreadAlarmAudio audio("C:\\Kestrova\\");
  EXPECT_TRUE(audio.Sleeping()) << "asleep until the first request";
  // No sound file exists under the fresh root, so the loop falls back to the beep. One request is
  // enough to keep it repeating.
  audio.RequestSound(3, TThreadAlarmAudio::kMotion);
  ASSERT_TRUE(testsupport::waitUntil([&] { return audio.Beeps() >= 6; }, 10s));
  // Stopping first keeps the file from growing while it is read.
  audio.Stop();
  const auto s = sink.samples();
  const auto at = onsets(s, TThreadAlarmAudio::kSampleRate, 50);
  ASSERT_GE(at.size(), 5u);
  for (std::size_t k = 1; k < at.size(); ++k) {
    // The distance comes from sample positions in the recording and not from the test's clock, so
    // a tolerance of 2 ms is workable.
    const double ms = (at[k] - at[k - 1]) * 1000.0 / TThreadAlarmAudio::kSampleRate;
    EXPECT_NEAR(ms, 400.0, 2.0) << "beep " << k;
  }
  EXPECT_EQ(audio.FilesPlayed(), 0u);
}

TEST(AlarmAudio, PlaysTheFilesOfTheRequestsMutesAndSleepsWithNothingToPlay) {
  testsupport::ScopedDataRoot root;
  const auto folder = *platform::mapDosPath("C:\\Kestrova\\");
  std::filesystem::create_directories(folder);
  // 50 ms of a steady level, named in lower case.
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 800; ++i) data.insert(data.end(), {0xE8, 0x03});  // 1000
  const auto bytes = wav({1, 1, 16000, 16, data});
  std::ofstream(folder / "vd.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  FileSink sink(root.path() / "files.raw");
  {
    TThreadAlarmAudio audio("C:\\Kestrova\\");
    audio.RequestSound(0, TThreadAlarmAudio::kMotion);
    ASSERT_TRUE(testsupport::waitUntil([&] { return audio.FilesPlayed() >= 2; }, 10s));
    EXPECT_EQ(audio.Beeps(), 0u);

    audio.Mute();
    // Lets a file that was already playing finish before the count is taken. The second pause is
    // longer than a 400 ms round, so a loop that ignored the mute would be noticed.
    std::this_thread::sleep_for(500ms);
    const auto muted = audio.FilesPlayed();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(audio.FilesPlayed(), muted) << "nothing plays while muted";
    EXPECT_FALSE(audio.Sleeping()) << "the loop keeps turning";
    audio.Unmute();
    ASSERT_TRUE(testsupport::waitUntil([&] { return audio.FilesPlayed() > muted; }, 5s));
  }
  const auto s = sink.samples();
  // Two plays of 800 samples each give at least 1600 samples of the level 1000.
  EXPECT_GE(std::count(s.begin(), s.end(), 1000), 1600) << "the file's samples reached the sink";

  // The remote tone alone, then nothing: the loop goes to sleep.
  TThreadAlarmAudio remote("C:\\Kestrova\\");
  // This new object holds no sound request, so the remote tone alone keeps its loop awake.
  remote.SetRemoteAlarmSound(true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return remote.Beeps() >= 1; }, 5s))
      << "CA.WAV is missing";
  remote.SetRemoteAlarmSound(false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return remote.Sleeping(); }, 5s));
  const auto beeps = remote.Beeps();
  // Longer than one 400 ms round, so a loop still running would beep again.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(remote.Beeps(), beeps);
}

TEST(PlaySound, PlaysOneFileOnceOrTheBeepForOneItCannotRead) {
  testsupport::ScopedDataRoot root;
  const auto file = root.path() / "try.wav";
  // 1600 bytes are 800 samples of 16 bits, or 100 ms at 8000 Hz.
  const auto bytes = wav({1, 1, 8000, 16, std::vector<std::uint8_t>(1600, 0x10)});
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  for (const auto& [path, beep] :
       {std::pair{file, false}, std::pair{root.path() / "none.wav", true}}) {
    TThreadPlaySound player(path);
    ASSERT_TRUE(testsupport::waitUntil([&] { return player.Finished(); }, 5s));
    EXPECT_EQ(player.PlayedBeep(), beep) << path;
  }
  // Destroying a player while it plays cuts it off at once.
  const auto t0 = std::chrono::steady_clock::now();
  { TThreadPlaySound player(file); }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

}  // namespace
