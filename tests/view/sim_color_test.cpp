// The simulated DVR's message port and what a colour adjustment does to a picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>

#include "net/stream_request.h"
#include "platform/decoder/t15dec.h"
#include "platform/decoder/video_target.h"
#include "platform/records.h"
#include "sim/color_adjust.h"
#include "sim/dvr_sim.h"
#include "sim/message_port.h"
#include "sim/received_log.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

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

namespace {

// One channel of a simulator watched as a client would: the login on its video port, the stream
// header opening a decoder port, and the stream fed to that port as it arrives.
class ChannelViewer {
 public:
  ChannelViewer(const sim::DvrSim& dvr, int channel, int decoderPort)
      : port_(decoderPort), target_(platform::VideoTarget::create()) {
    target_->setDisplaySize(QSize(352, 288));
    const int base = sim::portOf(dvr.ports(), sim::Port::TCPVideoServerPortBase);
    socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(base + channel));
    if (!socket_.waitForConnected(5000)) return;
    const TStreamRequest login = TStreamRequest::Login("127.0.0.1", base, "", channel, "", "");
    socket_.write(reinterpret_cast<const char*>(login.bytes().data()), TStreamRequest::kSize);
    while (pending_.size() < 64 && socket_.waitForReadyRead(60'000)) pending_ += socket_.readAll();
    if (pending_.size() < 64) return;
    const auto* header = reinterpret_cast<const std::uint8_t*>(pending_.constData());
    opened_ = T15_OpenStream(port_, header, 64, 0) && T15_Play(port_, target_.get());
    pending_.remove(0, 64);
  }
  ~ChannelViewer() { T15_CloseStream(port_); }

  bool opened() const { return opened_; }
  std::uint64_t pictures() const { return target_->picturesReceived(); }

  // Hands the decoder what has arrived; a block it refuses now is offered again next time.
  void pump() {
    pending_ += socket_.readAll();
    // In blocks a receive thread would offer: one larger than the decoder's buffer is never taken.
    constexpr qsizetype kBlock = 16 * 1024;
    qsizetype taken = 0;
    while (taken < pending_.size()) {
      const qsizetype n = std::min(kBlock, pending_.size() - taken);
      if (!T15_InputData(port_, reinterpret_cast<const std::uint8_t*>(pending_.constData() + taken),
                         static_cast<int>(n), 0)) {
        break;
      }
      taken += n;
    }
    pending_.remove(0, taken);
  }

  // Of the newest picture; -1 when there is none.
  double meanLuma() const {
    const QImage p = target_->picture().convertToFormat(QImage::Format_RGB32);
    if (p.isNull()) return -1;
    double sum = 0;
    for (int y = 0; y < p.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(p.constScanLine(y));
      for (int x = 0; x < p.width(); ++x) sum += qGray(row[x]);
    }
    return sum / (static_cast<double>(p.width()) * p.height());
  }

 private:
  const int port_;
  std::shared_ptr<platform::VideoTarget> target_;
  QTcpSocket socket_;
  QByteArray pending_;
  bool opened_ = false;
};

TEST(SimColor, ASettledColourShowsInThatChannelsLiveVideoOnly) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(2);
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start()) << dvr.error().toStdString();
  ChannelViewer adjusted(dvr, 0, 40);
  ChannelViewer other(dvr, 1, 41);
  ASSERT_TRUE(adjusted.opened());
  ASSERT_TRUE(other.opened());
  const auto pumpBoth = [&] {
    adjusted.pump();
    other.pump();
  };
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        pumpBoth();
        return adjusted.pictures() >= 10 && other.pictures() >= 10;
      },
      60s));
  const double adjustedBefore = adjusted.meanLuma();
  const double otherBefore = other.meanLuma();

  QUdpSocket client;
  client.writeDatagram(
      colorDatagram(0, 255, 90, 85, 255), QHostAddress::LocalHost,
      static_cast<quint16>(sim::portOf(dvr.ports(), sim::Port::UDPMessageServerPort)));
  // The knob settles, the clip is made, and the stream takes it at its next loop (2 s).
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        pumpBoth();
        return adjusted.meanLuma() > adjustedBefore + 25;
      },
      30s))
      << "before " << adjustedBefore << ", now " << adjusted.meanLuma();
  EXPECT_NEAR(other.meanLuma(), otherBefore, 8);
  // The switch keeps the stream whole: no picture was damaged on the way.
  EXPECT_EQ(platform::decoderPortStats(40).picturesDamaged, 0u);
  EXPECT_EQ(platform::decoderPortStats(40).decodeErrors, 0u);

  // The client's defaults bring the plain picture back.
  client.writeDatagram(
      colorDatagram(0, 160, 90, 85, 255), QHostAddress::LocalHost,
      static_cast<quint16>(sim::portOf(dvr.ports(), sim::Port::UDPMessageServerPort)));
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        pumpBoth();
        return std::abs(adjusted.meanLuma() - adjustedBefore) < 8;
      },
      30s))
      << "before " << adjustedBefore << ", now " << adjusted.meanLuma();
}

TEST(SimColor, StoppingWhileAColouredClipIsBeingMadeIsClean) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(1);
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start()) << dvr.error().toStdString();
  QUdpSocket client;
  // Just past the settling time: the worker is making (or, once cached, loading) the clip when
  // the stop comes, and its result is posted to a simulator that is going away.
  client.writeDatagram(
      colorDatagram(0, 40, 90, 85, 255), QHostAddress::LocalHost,
      static_cast<quint16>(sim::portOf(dvr.ports(), sim::Port::UDPMessageServerPort)));
  testsupport::waitUntil([] { return false; }, 320ms);
  dvr.stop();
  EXPECT_EQ(dvr.log().entries().size(), 1u);
}

}  // namespace
