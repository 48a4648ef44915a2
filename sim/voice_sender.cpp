/*
 * Synthesises a speech-like tone, encodes it as G.729 and sends it over UDP at a fixed pace. Each
 * timer tick takes the next stretch of sound, and talk() sets how many ticks remain.
 */
#include "sim/voice_sender.h"

#include <cmath>
#include <numbers>

#include "platform/g729/g729.h"

namespace sim {

std::vector<std::int16_t> SpeechTone::next(int samples) {
  constexpr double kRate = 8000;
  std::vector<std::int16_t> out(static_cast<std::size_t>(std::max(samples, 0)));
  for (auto& s : out) {
    const double t = static_cast<double>(at_++) / kRate;
    // Pitch glides between about 140 and 220 Hz; syllables come four times a second.
    const double pitch = 180 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
    // The phase is accumulated and kept between calls, so neither the changing pitch nor a
    // datagram boundary causes a jump.
    phase_ += 2 * std::numbers::pi * pitch / kRate;
    const double syllable = std::pow(std::max(0.0, std::sin(2 * std::numbers::pi * 2 * t)), 2);
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(h * phase_) / h;
    // The six harmonics add up to at most 2.45, so the peak stays below 17150 and fits 16 bits.
    s = static_cast<std::int16_t>(std::lround(7000 * syllable * v));
  }
  return out;
}

VoiceSender::VoiceSender() : encoder_(std::make_unique<platform::G729Encoder>()) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kDatagramMs);
  connect(&timer_, &QTimer::timeout, this, &VoiceSender::tick);
}

VoiceSender::~VoiceSender() = default;

QByteArray VoiceSender::nextDatagram() {
  const std::vector<std::int16_t> pcm = tone_.next(kSamplesPerDatagram);
  QByteArray datagram(kDatagramBytes, '\0');
  encoder_->encode(pcm, {reinterpret_cast<std::uint8_t*>(datagram.data()),
                         static_cast<std::size_t>(datagram.size())});
  return datagram;
}

void VoiceSender::talk(const QHostAddress& address, quint16 port, double seconds) {
  address_ = address;
  port_ = port;
  // Rounds to whole datagrams: one second gives 17, and 0.02 seconds gives none.
  remaining_ = static_cast<int>(std::lround(seconds * 1000 / kDatagramMs));
  if (remaining_ <= 0) {
    stop();
    return;
  }
  tick();
  timer_.start();
}

void VoiceSender::stop() {
  timer_.stop();
  remaining_ = 0;
}

void VoiceSender::tick() {
  if (remaining_ <= 0) {
    timer_.stop();
    return;
  }
  --remaining_;
  // A failed send still uses up its turn, but is not counted.
  if (socket_.writeDatagram(nextDatagram(), address_, port_) == kDatagramBytes) ++sent_;
}

}  // namespace sim
