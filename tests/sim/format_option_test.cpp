// The simulator's --format option: what each channel sends after a list of options.
#include "sim/format_option.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using sim::VideoCodec;
using sim::VideoFormat;
using sim::VideoProfile;

// Each case starts from a fresh config with four channels, applies its whole option list in one
// call and then checks channels 1 to 4. A channel the case does not list must still match `all`,
// so an option that leaks into another channel fails here.
TEST(FormatOption, EachChannelGetsWhatTheOptionsSayInTurn) {
  const VideoFormat cifSound = VideoFormat::cif().withAudio();
  const VideoFormat h265 = VideoFormat::cif().withCodec(VideoCodec::H265).withAudio();
  struct Case {
    std::vector<const char*> options;
    VideoFormat all;                      // every channel not listed below
    std::map<int, VideoFormat> channels;  // from 1
  };
  // An option changes the parts it names and leaves the rest. "2:h265" followed by "1440p" ends
  // with channel 2 at the new size but still in H.265, while the others get 1440p with the
  // baseline profile. Sound stays on until "mute" takes it away, and the last row shows that case
  // and outer spaces do not matter.
  const std::vector<Case> cases = {
      {{}, cifSound, {}},
      {{"3:h265:1080p"},
       cifSound,
       {{3, VideoFormat::hd1080().withCodec(VideoCodec::H265).withAudio()}}},
      {{"720p"}, VideoFormat::hd720(VideoProfile::Baseline).withAudio(), {}},
      {{"d1:main:mute"}, VideoFormat::d1(VideoProfile::Main), {}},
      {{"1-2,4:h265"}, cifSound, {{1, h265}, {2, h265}, {4, h265}}},
      // Later options refine earlier ones, for the channels they name or for all.
      {{"720p", "3:h265"},
       VideoFormat::hd720(VideoProfile::Baseline).withAudio(),
       {{3, VideoFormat::hd720().withCodec(VideoCodec::H265).withAudio()}}},
      {{"2:h265", "1440p"},
       VideoFormat::qhd1440(VideoProfile::Baseline).withAudio(),
       {{2, VideoFormat::qhd1440().withCodec(VideoCodec::H265).withAudio()}}},
      {{"2:h265", "2:h264:baseline"}, cifSound, {{2, cifSound}}},
      {{" 1:H265:CIF "}, cifSound, {{1, h265}}},
  };
  for (const Case& c : cases) {
    std::string name;
    QStringList options;
    for (const char* o : c.options) {
      options << QString::fromUtf8(o);
      name += std::string(o) + " ";
    }
    sim::SimConfig config;
    config.channelNames = sim::SimConfig::defaultChannelNames(4);
    QString error;
    // Stops at the first refused list, since the formats of a half-configured case would say
    // nothing.
    ASSERT_TRUE(sim::applyFormatOptions(options, config, &error)) << name << error.toStdString();
    for (int ch = 1; ch <= 4; ++ch) {
      const auto it = c.channels.find(ch);
      const VideoFormat& expected = it != c.channels.end() ? it->second : c.all;
      // `ch` counts from 1 like the options and the map, but videoOf counts from 0: channel 3 is
      // videoOf(2).
      EXPECT_EQ(config.videoOf(ch - 1).format.name(), expected.name()) << name << "channel " << ch;
      EXPECT_EQ(config.videoOf(ch - 1).format, expected) << name << "channel " << ch;
    }
  }
}

TEST(FormatOption, BadOptionsSayWhyAndChangeNothing) {
  // With four channels, 0 and 5 are both out of range. The other texts fail on an empty part, an
  // unknown word, a backward or double range, or a profile that H.265 does not take.
  for (const char* bad : {"", "3:", "h266", "3:h265:4k", "0:h265", "5:h265", "2-1:h265",
                          "1-2-3:h265", "h265:baseline", "1,,2:h265", "1:h265::cif", "x:h265"}) {
    sim::SimConfig config;
    config.channelNames = sim::SimConfig::defaultChannelNames(4);
    // Channel 2 gets its own format first, so a refused option has both a shared and a per-channel
    // setting it could damage.
    ASSERT_TRUE(sim::applyFormatOption(QStringLiteral("2:d1"), config, nullptr));
    const auto before = config.videoPerChannel;
    const VideoFormat all = config.video.format;
    QString error;
    EXPECT_FALSE(sim::applyFormatOption(QString::fromUtf8(bad), config, &error)) << bad;
    EXPECT_TRUE(error.startsWith(QStringLiteral("bad --format"))) << bad << error.toStdString();
    EXPECT_EQ(config.video.format, all) << bad;
    ASSERT_EQ(config.videoPerChannel.size(), before.size()) << bad;
    // Index 1 is channel 2 on both sides, the one set to D1 above.
    EXPECT_EQ(config.videoOf(1).format, before.at(1).format) << bad;
  }
  // A per-channel H.265 refuses a later baseline for all channels, and nothing changes.
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(4);
  ASSERT_TRUE(sim::applyFormatOption(QStringLiteral("2:h265"), config, nullptr));
  EXPECT_FALSE(sim::applyFormatOption(QStringLiteral("baseline"), config, nullptr));
  EXPECT_EQ(config.videoOf(1).format.codec, VideoCodec::H265);
}

}  // namespace
