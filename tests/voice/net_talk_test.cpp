// Incoming voice over loopback: datagrams to the receiver are decoded and played through the
// playback device, at most 21 blocks outstanding, from any number of peers.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/g729/g729.h"
#include "sim/voice_sender.h"
#include "tests/support/test_support.h"
#include "voice/net_talk_form.h"
#include "voice/thread_wave_out.h"
#include "voice/wave_out.h"

namespace {

// A playback device that holds every block until the test says it was played.
class HeldDevice : public PlaybackDevice {
 public:
  // Lives apart from the device because the opener gives the device away, while the test keeps
  // this part. Played blocks leave pending but stay in blocks, so blocks.size() counts every block
  // the device has accepted.
  struct Shared {
    std::mutex lock;
    // guarded by lock
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::function<void()>> pending;
    int opened = 0;
  };
  explicit HeldDevice(Shared& shared) : shared_(shared) {}
  // Closing the device still runs the callbacks it holds, so no accepted block is left unreported.
  ~HeldDevice() override { reset(); }
  // Copies the samples, since the span is only a view of the caller's buffer. It accepts every
  // block, so a limit on outstanding blocks has to come from the caller.
  bool write(std::span<const std::uint8_t> pcm, std::function<void()> played) override {
    std::lock_guard g(shared_.lock);
    shared_.blocks.emplace_back(pcm.begin(), pcm.end());
    shared_.pending.push_back(std::move(played));
    return true;
  }
  void reset() override {
    std::vector<std::function<void()>> all;
    {
      std::lock_guard g(shared_.lock);
      // The callbacks are taken out under the lock but run after it is released: std::mutex is not
      // recursive, so one that came back into write() would deadlock.
      all.swap(shared_.pending);
    }
    for (auto& f : all) f();
  }

 private:
  Shared& shared_;
};

// Reports the oldest held block as played. With nothing held, the assertion fails and leaves this
// function before the empty f could be called; the calling test goes on.
void playOne(HeldDevice::Shared& shared) {
  std::function<void()> f;
  {
    std::lock_guard g(shared.lock);
    ASSERT_FALSE(shared.pending.empty());
    f = std::move(shared.pending.front());
    // The moved-from entry must go too, or a later reset() would call it.
    shared.pending.erase(shared.pending.begin());
  }
  f();
}

std::size_t blockCount(HeldDevice::Shared& shared) {
  std::lock_guard g(shared.lock);
  return shared.blocks.size();
}

// Captures shared by reference, so it must outlive the returned opener and its devices. The
// expected format is 16-bit mono: 8000 samples of 2 bytes make 16000 bytes a second.
PlaybackDeviceOpener heldOpener(HeldDevice::Shared& shared) {
  return [&shared](const PcmFormat& f) -> std::unique_ptr<PlaybackDevice> {
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(f.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(f.nBlockAlign, 2);
    std::lock_guard g(shared.lock);
    ++shared.opened;
    return std::make_unique<HeldDevice>(shared);
  };
}

void sendTo(QUdpSocket& peer, const QByteArray& datagram, quint16 port) {
  ASSERT_EQ(peer.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
}

struct Receiver {
  // Declared first and so destroyed last, as the opener inside waveOut refers to it.
  HeldDevice::Shared shared;
  TWaveOut waveOut{heldOpener(shared)};
  TThreadWaveOut thread;
  std::unique_ptr<TNetTalkForm> form;
  Receiver() {
    waveOut.SetNotifyThread(&thread);
    // Port 0 lets the system pick a free port, which the tests read back with port().
    form = TNetTalkForm::Create(waveOut, 0);
  }
  ~Receiver() {
    // The form goes first, while the thread that takes played reports is still running; Wait()
    // comes after PostQuit() so that the thread has been told to end.
    form.reset();
    thread.PostQuit();
    thread.Wait();
  }
};

TEST(NetTalk, ShortDatagramIgnoredLongerOnePlayedFromItsFirst60BytesInTheFileSink) {
  QTemporaryDir dir;
  const QString sink = dir.filePath(QStringLiteral("voice.raw"));
  ::setenv("KESTROVA_AUDIO", qPrintable(QStringLiteral("file:'%1',raw").arg(sink)), 1);
  sim::VoiceSender speech;
  const QByteArray datagram = speech.nextDatagram();
  {
    TWaveOut waveOut;
    TThreadWaveOut thread;
    waveOut.SetNotifyThread(&thread);
    auto form = TNetTalkForm::Create(waveOut, 0);
    ASSERT_NE(form, nullptr);
    QUdpSocket peer;
    // One byte short of the 60 needed. Ignored datagrams count as read too, which gives the test
    // something to wait for before checking that nothing happened.
    sendTo(peer, datagram.left(59), form->port());
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->datagramsRead() == 1; }));
    EXPECT_FALSE(waveOut.Opened());  // nothing to play: the device stays closed
    // One byte past the speech: it is not part of it.
    sendTo(peer, datagram + QByteArray(1, '\x7f'), form->port());
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->datagramsRead() == 2; }));
    EXPECT_TRUE(waveOut.Opened());
    ASSERT_TRUE(testsupport::waitUntil([&] { return waveOut.Queued() == 0; }));
    form.reset();  // closes the device, so the sink has everything
    thread.PostQuit();
    thread.Wait();
  }
  ::unsetenv("KESTROVA_AUDIO");
  QFile raw(sink);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray pcm = raw.readAll();
  ASSERT_EQ(pcm.size(), 960);
  // What was played is the decoding of exactly those 60 bytes.
  platform::G729Decoder fresh;
  // G.729 turns each 10 bytes into 80 samples, so 60 bytes give 480 samples, or 960 bytes of PCM.
  std::int16_t expected[480];
  ASSERT_EQ(
      fresh.decode({reinterpret_cast<const std::uint8_t*>(datagram.constData()), 60}, expected),
      480);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(expected), 960), pcm);
}

TEST(NetTalk, At21OutstandingBlocksTheNextIsDroppedUntilOneIsPlayed) {
  Receiver r;
  ASSERT_NE(r.form, nullptr);
  sim::VoiceSender speech;
  QUdpSocket peer;
  // Nothing is played meanwhile, so 21 blocks fill the queue and the 22nd datagram is read but
  // dropped.
  for (int i = 0; i < 22; ++i) sendTo(peer, speech.nextDatagram(), r.form->port());
  ASSERT_TRUE(testsupport::waitUntil([&] { return r.form->datagramsRead() == 22; }));
  EXPECT_EQ(blockCount(r.shared), 21u);
  EXPECT_EQ(r.waveOut.Queued(), 21);
  EXPECT_EQ(r.shared.opened, 1);

  sendTo(peer, speech.nextDatagram(), r.form->port());
  ASSERT_TRUE(testsupport::waitUntil([&] { return r.form->datagramsRead() == 23; }));
  EXPECT_EQ(blockCount(r.shared), 21u);  // still full

  playOne(r.shared);  // reported through the notify thread
  // The count falls on another thread; sending before it reaches 20 could find the queue still
  // full and lose the datagram.
  ASSERT_TRUE(testsupport::waitUntil([&] { return r.waveOut.Queued() == 20; }));
  sendTo(peer, speech.nextDatagram(), r.form->port());
  ASSERT_TRUE(testsupport::waitUntil([&] { return blockCount(r.shared) == 22u; }));
  EXPECT_EQ(r.waveOut.Queued(), 21);
  EXPECT_EQ(r.shared.opened, 1);  // the device stays open
}

TEST(NetTalk, TwoPeersArePlayedInterleavedInArrivalOrder) {
  Receiver r;  // a new receiver starts its decoder afresh
  ASSERT_NE(r.form, nullptr);
  sim::VoiceSender first;
  sim::VoiceSender second;
  second.nextDatagram();  // the two peers say different things
  QUdpSocket firstPeer;
  QUdpSocket secondPeer;
  std::vector<QByteArray> arrived;
  // 8 rounds of two peers make 16 blocks, below the limit of 21, so none is dropped although none
  // is played.
  constexpr int kRounds = 8;
  for (int i = 0; i < kRounds; ++i) {
    for (auto [speaker, peer] : {std::pair{&first, &firstPeer}, std::pair{&second, &secondPeer}}) {
      arrived.push_back(speaker->nextDatagram());
      sendTo(*peer, arrived.back(), r.form->port());
      const int n = static_cast<int>(arrived.size());
      // Waiting after every send fixes the arrival order, which UDP does not promise between two
      // sockets.
      ASSERT_TRUE(testsupport::waitUntil([&] { return r.form->datagramsRead() == n; }));
    }
  }
  // One device, one decoder: what plays is the arrival sequence decoded in order.
  platform::G729Decoder fresh;
  // Declared after r, so it is released before r's destructor closes the device, whose reset()
  // takes the same lock.
  std::lock_guard g(r.shared.lock);
  ASSERT_EQ(r.shared.blocks.size(), arrived.size());
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    std::vector<std::int16_t> pcm(480);
    // The decoder carries state from one datagram to the next, so one instance must take both
    // peers' datagrams in turn; a decoder for each peer would expect different samples.
    fresh.decode({reinterpret_cast<const std::uint8_t*>(arrived[i].constData()), 60}, pcm);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    EXPECT_EQ(r.shared.blocks[i], std::vector<std::uint8_t>(bytes, bytes + 960)) << "block " << i;
  }
}

TEST(NetTalk, APortInUseLeavesNoReceiverAndSaysSo) {
  QUdpSocket holder;
  // The socket stays bound until the test ends, so Create() below asks for a port that is taken.
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
  TWaveOut waveOut;
  testing::internal::CaptureStderr();
  auto form = TNetTalkForm::Create(waveOut, holder.localPort());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(form, nullptr);
  EXPECT_NE(said.find("incoming voice is off"), std::string::npos);
}

}  // namespace
