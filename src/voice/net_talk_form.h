#pragma once

#include <QUdpSocket>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "voice/wave_out.h"

// The receiver of incoming voice: a window that is never shown; only its UDP listener and the
// playback path take part. Peers send G.729 speech in bare datagrams, 60 bytes per 60 ms,
// with no header and no set-up, and whatever arrives is played.
class TNetTalkForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::uint16_t kDefaultPort = 59000;
  static constexpr int kDatagramBytes = 60;
  static constexpr int kDecodedBytes = 960;

  // Binds the listener on every local address; null when the port cannot be had (said once
  // on stderr), so start-up goes on without incoming voice. Port 0 takes a free one (tests).
  static std::unique_ptr<TNetTalkForm> Create(TWaveOut& waveOut, std::uint16_t port = kDefaultPort,
                                              QWidget* parent = nullptr);
  ~TNetTalkForm() override;

  std::uint16_t port() const { return IdUDPServer.localPort(); }
  // Datagrams read so far, played or not (tests wait on it).
  int datagramsRead() const { return datagramsRead_; }

  PcmFormat FWaveFormat;

 private:
  TNetTalkForm(TWaveOut& waveOut, QWidget* parent);
  void IdUDPServerUDPRead();

  TWaveOut& waveOut_;
  QUdpSocket IdUDPServer;
  int datagramsRead_ = 0;
};

extern TNetTalkForm* gNetTalkForm;
