// The simulator's cameras: PTZ datagrams on the message port move a channel's view.
#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include "ptz/ptz_datagram.h"
#include "sim/dvr_sim.h"
#include "sim/ptz_view.h"
#include "tests/support/test_support.h"

namespace {

sim::PtzRequest request(int channel, int command, int action, int a1 = 0, int a2 = 0) {
  sim::PtzRequest r;
  r.channel = channel;
  r.command = command;
  r.action = action;
  r.argument1 = a1;
  r.argument2 = a2;
  return r;
}

// Drives the view's clock for `seconds`.
void run(sim::PtzView& v, double seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 10); ++i) v.tick();
}

TEST(PtzView, DirectionsZoomPresetsScanAndAutoMoveTheView) {
  sim::PtzView v(sim::defaultAccounts(), 2, 100);
  std::vector<std::pair<int, std::string>> changes;
  v.onFrameChanged = [&](int ch, const sim::PtzFrame& f) { changes.emplace_back(ch, f.tag()); };

  // Up-left as the pad sends it: both directions start, repeats keep them, the stops end both.
  v.handle(request(1, 0, 0));
  v.handle(request(1, 2, 0));
  v.handle(request(1, 2, 0, 2));
  run(v, 1);
  for (int c = 0; c < 4; ++c) v.handle(request(1, c, 1));
  EXPECT_FALSE(v.moving(1));
  EXPECT_EQ(v.frame(1).tag(), "p330t20z100");
  run(v, 1);
  EXPECT_EQ(v.frame(1).tag(), "p330t20z100") << "stopped";
  EXPECT_TRUE(v.frame(0).isHome());
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), (std::pair<int, std::string>{1, "p330t20z100"}));

  // Tilt and zoom stop at their ends.
  v.handle(request(1, 0, 0));
  v.handle(request(1, 9, 0));
  run(v, 5);
  v.handle(request(1, 0, 1));
  v.handle(request(1, 9, 1));
  EXPECT_EQ(v.frame(1).tag(), "p330t45z400");

  // Presets store and recall a view; a deleted one recalls nothing.
  v.handle(request(1, 15, 0, 7));
  v.handle(request(1, 1, 0));
  run(v, 2);
  v.handle(request(1, 1, 1));
  EXPECT_EQ(v.frame(1).tilt, 5);
  v.handle(request(1, 15, 0, 8));
  v.handle(request(1, 16, 0, 7));
  EXPECT_EQ(v.frame(1).tag(), "p330t45z400");
  v.handle(request(1, 17, 0, 7));
  v.handle(request(1, 16, 0, 8));
  v.handle(request(1, 16, 0, 7));
  EXPECT_EQ(v.frame(1).tilt, 5);

  // The scan goes between two presets until stopped; automatic mode pans on its own.
  v.handle(request(1, 2, 0));
  run(v, 1);
  v.handle(request(1, 2, 1));
  v.handle(request(1, 15, 0, 9));  // pan 300, tilt 5
  v.handle(request(1, 18, 0, 8, 9));
  run(v, 0.5);
  EXPECT_TRUE(v.moving(1));
  EXPECT_GT(v.frame(1).pan, 300);
  run(v, 6);
  v.handle(request(1, 18, 1, 8, 9));
  EXPECT_FALSE(v.moving(1));
  v.handle(request(0, 10, 0));
  run(v, 2);
  EXPECT_EQ(v.frame(0).pan, 30);
  v.handle(request(0, 10, 1));
  EXPECT_FALSE(v.moving(0));

  // Wrong credentials and channels not served are ignored.
  sim::PtzRequest stranger = request(0, 3, 0);
  stranger.password = QStringLiteral("guess");
  EXPECT_FALSE(v.handle(stranger));
  EXPECT_FALSE(v.handle(request(2, 3, 0)));
  EXPECT_FALSE(v.moving(0));
}

TEST(PtzView, TheViewShiftsAndScalesThePicture) {
  QImage in(80, 80, QImage::Format_RGB32);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 80; ++x) in.setPixel(x, y, qRgb(x * 3, y * 3, 0));
  }
  EXPECT_EQ(sim::applyPtzFrame(in, {}), in) << "home leaves the picture";
  // Pan 90 degrees: a quarter of the width; the scene's right part comes into view. (The
  // bottom rows carry the view's caption.)
  const QImage panned = sim::applyPtzFrame(in, {90, 0, 100});
  EXPECT_EQ(panned.pixel(0, 0), in.pixel(20, 0));
  EXPECT_EQ(panned.pixel(70, 0), in.pixel(10, 0)) << "the scene wraps round";
  const QImage tilted = sim::applyPtzFrame(in, {0, 45, 100});
  EXPECT_EQ(tilted.pixel(5, 45), in.pixel(5, 5)) << "tilting up moves the picture down";
  const QImage zoomed = sim::applyPtzFrame(in, {0, 0, 200});
  EXPECT_EQ(zoomed.pixel(40, 40), in.pixel(40, 40));
  EXPECT_EQ(zoomed.pixel(0, 0), in.pixel(20, 20));
}

TEST(PtzView, TheMessagePortTurnsTheSimulatedCameraAndLogsEveryDatagram) {
  sim::SimConfig config;
  config.channelNames = sim::SimConfig::defaultChannelNames(2);
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  QUdpSocket client;
  const int port = sim::portOf(dvr.ports(), sim::Port::UDPMessageServerPort);
  ptz::Datagram d;
  d.ServerAddress = "127.0.0.1";
  d.ChannelNo = 1;
  d.Command = ptz::kRight;
  const auto start = d.bytes();
  client.writeDatagram(reinterpret_cast<const char*>(start.data()), ptz::kDatagramSize,
                       QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(testsupport::waitUntil([&] { return dvr.ptzFrame(1).pan >= 15; }));
  d.Action = ptz::kStop;
  const auto stop = d.bytes();
  client.writeDatagram(reinterpret_cast<const char*>(stop.data()), ptz::kDatagramSize,
                       QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const QByteArray all = dvr.log().joined(QStringLiteral("udp"));
    return all.size() == 2 * ptz::kDatagramSize;
  }));
  const QByteArray all = dvr.log().joined(QStringLiteral("udp"));
  EXPECT_EQ(all.left(ptz::kDatagramSize),
            QByteArray(reinterpret_cast<const char*>(start.data()), ptz::kDatagramSize));
  EXPECT_EQ(all.mid(ptz::kDatagramSize),
            QByteArray(reinterpret_cast<const char*>(stop.data()), ptz::kDatagramSize));
  const int pan = dvr.ptzFrame(1).pan;
  QThread::msleep(300);
  EXPECT_EQ(dvr.ptzFrame(1).pan, pan) << "stopped";
  EXPECT_TRUE(dvr.ptzFrame(0).isHome());
}

}  // namespace
