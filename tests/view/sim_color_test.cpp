// The simulated DVR's message port and what a colour adjustment does to a picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QUdpSocket>

#include "platform/records.h"
#include "sim/color_adjust.h"
#include "sim/message_port.h"
#include "sim/received_log.h"
#include "tests/support/test_support.h"

namespace {

QByteArray colorDatagram(int channel, int b, int c, int s, int h) {
  QByteArray d(28, '\0');
  const platform::Bytes bytes(reinterpret_cast<std::uint8_t*>(d.data()), 28);
  platform::writeU8(bytes, 0, static_cast<std::uint8_t>(channel));
  platform::writeI32(bytes, 4, b);
  platform::writeI32(bytes, 8, c);
  platform::writeI32(bytes, 12, s);
  platform::writeI32(bytes, 16, h);
  return d;
}

QRgb adjusted(QRgb in, const sim::ColorAdjust& c) {
  QImage img(1, 1, QImage::Format_RGB32);
  img.setPixel(0, 0, in);
  return sim::applyColorAdjust(img, c).pixel(0, 0);
}

TEST(SimColor, ParsesOnlyTheTwentyEightByteDatagram) {
  const auto r = sim::parseColorDatagram(colorDatagram(7, 1, 2, 3, 4));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->channel, 7);
  EXPECT_EQ(r->color, (sim::ColorAdjust{1, 2, 3, 4}));
  EXPECT_FALSE(sim::parseColorDatagram(QByteArray(27, '\0')));
  EXPECT_FALSE(sim::parseColorDatagram(QByteArray(29, '\0')));
  EXPECT_EQ((sim::ColorAdjust{-5, 500, 128, 256}.clamped()), (sim::ColorAdjust{0, 127, 127, 255}));
}

TEST(SimColor, EachKnobChangesThePictureItsWay) {
  const QRgb orange = qRgb(200, 120, 40);
  const auto luma = [](QRgb c) { return qGray(c); };
  const auto chroma = [](QRgb c) { return QColor(c).hsvSaturation(); };
  EXPECT_EQ(adjusted(orange, {}), orange) << "the client's defaults leave the picture alone";
  EXPECT_GT(luma(adjusted(orange, {255, 90, 85, 255})), luma(orange) + 30);
  EXPECT_LT(luma(adjusted(orange, {0, 90, 85, 255})), luma(orange) - 30);
  // Contrast pulls towards mid grey or pushes away from it.
  EXPECT_NEAR(luma(adjusted(qRgb(230, 230, 230), {160, 0, 85, 255})), 128, 2);
  EXPECT_GT(luma(adjusted(qRgb(200, 200, 200), {160, 127, 85, 255})), 220);
  EXPECT_LE(chroma(adjusted(orange, {160, 90, 0, 255})), 2) << "no saturation is grey";
  EXPECT_GT(chroma(adjusted(qRgb(160, 120, 100), {160, 90, 127, 255})),
            chroma(qRgb(160, 120, 100)));
  const int hueBefore = QColor(orange).hsvHue();
  const int hueAfter = QColor(adjusted(orange, {160, 90, 85, 127})).hsvHue();
  EXPECT_GT(std::abs(hueAfter - hueBefore), 60) << "half the hue range turns the colours";
}

TEST(SimMessagePort, RecordsEveryDatagramAndSettlesAColourOnce) {
  sim::ReceivedLog log;
  sim::MessagePort port(log, 4, 50);
  ASSERT_TRUE(port.listen(QStringLiteral("127.0.0.1"), 0));
  std::vector<std::pair<int, sim::ColorAdjust>> settled;
  port.onColorSettled = [&](int ch, const sim::ColorAdjust& c) { settled.emplace_back(ch, c); };
  int others = 0;
  port.onOtherDatagram = [&](const QByteArray& d, const QHostAddress&, quint16) {
    EXPECT_EQ(d.size(), 130);
    ++others;
  };
  QUdpSocket client;
  // A dragged knob: several steps quickly, then rest.
  for (int b = 150; b <= 170; b += 5) {
    client.writeDatagram(colorDatagram(2, b, 90, 85, 255), QHostAddress::LocalHost, port.port());
  }
  client.writeDatagram(colorDatagram(9, 1, 1, 1, 1), QHostAddress::LocalHost, port.port());
  client.writeDatagram(QByteArray(130, 'p'), QHostAddress::LocalHost, port.port());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !settled.empty() && others == 1; }));
  testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(150));
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].first, 2);
  EXPECT_EQ(settled[0].second, (sim::ColorAdjust{170, 90, 85, 255}));
  EXPECT_EQ(port.color(2).brightness, 170);
  EXPECT_EQ(port.color(9), sim::ColorAdjust{}) << "no channel 9 on this server";
  EXPECT_EQ(log.entries().size(), 7u);
  EXPECT_EQ(log.entries()[0].service, QStringLiteral("udp"));
  // The same colour again is no change.
  client.writeDatagram(colorDatagram(2, 170, 90, 85, 255), QHostAddress::LocalHost, port.port());
  testsupport::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(settled.size(), 1u);
}

}  // namespace
