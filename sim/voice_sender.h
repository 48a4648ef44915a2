#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class G729Encoder;
}

namespace sim {

// Speech-like test sound: a voiced tone whose pitch glides and whose loudness rises and falls
// in syllables, 8000 Hz mono. Deterministic, so tests can compare what they hear.
class SpeechTone {
 public:
  // The next `samples` samples.
  std::vector<std::int16_t> next(int samples);

 private:
  std::int64_t at_ = 0;
  double phase_ = 0;
};

// A peer talking to the client: G.729 in bare 60-byte datagrams (six 10-byte frames, 60 ms of
// speech) sent every 60 ms to the client's voice port. Lives on the simulator's thread.
class VoiceSender : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDatagramBytes = 60;
  static constexpr int kDatagramMs = 60;
  static constexpr int kSamplesPerDatagram = 480;

  VoiceSender();
  ~VoiceSender() override;

  // Talks for `seconds` to address:port; a new call replaces the talk under way.
  void talk(const QHostAddress& address, quint16 port, double seconds);
  void stop();
  // Any thread.
  int datagramsSent() const { return sent_.load(); }

  // The next datagram of this sender's speech (tests build their own with a fresh sender).
  QByteArray nextDatagram();

 private:
  void tick();

  std::unique_ptr<platform::G729Encoder> encoder_;
  SpeechTone tone_;
  QUdpSocket socket_;
  QTimer timer_;
  QHostAddress address_;
  quint16 port_ = 0;
  int remaining_ = 0;
  std::atomic<int> sent_{0};
};

}  // namespace sim
