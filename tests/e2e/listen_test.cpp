// 监听 on a channel of the simulator as the program and its demo run it: the sound the channel
// carries reaches the sound output, here ALSA's file sink.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/kestrova_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "sim/format_option.h"
#include "tests/support/test_support.h"
#include "view/preview.h"

namespace {

using namespace std::chrono_literals;
using testsupport::waitUntil;

std::vector<std::int16_t> pcmIn(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  std::vector<std::int16_t> pcm(raw.size() / 2);
  std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
  return pcm;
}

std::uintmax_t sizeOf(const std::filesystem::path& file) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(file, ec);
  return ec ? 0 : n;
}

TEST(Listen, TheSelectedChannelsSoundIsHeardUntilListeningStops) {
  QTemporaryDir dir;
  const std::filesystem::path sink = dir.filePath(QStringLiteral("heard.raw")).toStdString();
  setenv("KESTROVA_AUDIO", ("file:'" + sink.string() + "',raw").c_str(), 1);
  testsupport::ScopedDataRoot root;
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(4);
  // The program's channels, as kestrova-dvrsim and --demo serve them; channel 2 in H.265.
  ASSERT_TRUE(sim::applyFormatOptions({QStringLiteral("2:h265")}, config, nullptr));
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start()) << dvr.error().toStdString();
  TKestrovaIE_ZK form(dvr.webUrl());
  form.show();
  ASSERT_TRUE(waitUntil([] { return gSystemInfo->ChannelCount == 4; }));
  form.im_PreviewBarClick();
  emit form.im_OpenAll->clicked();
  ASSERT_TRUE(waitUntil([] { return gPreview->Playing(0) && gPreview->Playing(1); }));

  for (int panel : {1, 0}) {
    SCOPED_TRACE(panel);
    std::filesystem::remove(sink);
    gPreview->SelectedPanel = panel;
    emit form.im_PreviewAudio->clicked();
    ASSERT_TRUE(gPreview->Listening);
    // A second and a half of 8 kHz 16-bit sound.
    ASSERT_TRUE(waitUntil([&] { return sizeOf(sink) >= 24'000; }, 15s));
    const auto pcm = pcmIn(sink);
    double energy = 0;
    int crossings = 0;
    for (std::size_t i = 1; i < 8000; ++i) {
      energy += static_cast<double>(pcm[i]) * pcm[i];
      crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    }
    EXPECT_GT(std::sqrt(energy / 8000), 2000.0) << "a tone, not silence";
    EXPECT_NEAR(crossings, 2 * sim::kToneHz, 30);

    emit form.im_PreviewAudio->clicked();
    ASSERT_FALSE(gPreview->Listening);
    // What was queued plays out; then nothing more comes.
    waitUntil([] { return false; }, 600ms);
    const auto stopped = sizeOf(sink);
    waitUntil([] { return false; }, 800ms);
    EXPECT_EQ(sizeOf(sink), stopped);
  }
  unsetenv("KESTROVA_AUDIO");
}

}  // namespace
