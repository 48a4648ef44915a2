/*
 * Receives voice datagrams, decodes them and queues the sound for playing. Create hands out a form
 * only once its socket is bound. From then on readyRead drives the read slot, which passes decoded
 * blocks to the given TWaveOut, opening it on demand.
 */
#include "voice/net_talk_form.h"

#include <QNetworkDatagram>
#include <atomic>
#include <cstdio>

#include "platform/g729/g729.h"

TNetTalkForm* gNetTalkForm = nullptr;

namespace {
std::atomic<bool> bindFailureReported{false};
}  // namespace

TNetTalkForm::TNetTalkForm(TWaveOut& waveOut, QWidget* parent)
    : QWidget(parent, Qt::Window), waveOut_(waveOut) {
  setObjectName(QStringLiteral("NetTalkForm"));
  FWaveFormat.wFormatTag = 1;
  FWaveFormat.nChannels = 1;
  FWaveFormat.nSamplesPerSec = 8000;
  FWaveFormat.wBitsPerSample = 16;
  // 1 * 8000 * 16 / 8 = 16000 bytes a second, so a full 960-byte block lasts 60 ms.
  FWaveFormat.nAvgBytesPerSec =
      FWaveFormat.nChannels * FWaveFormat.nSamplesPerSec * FWaveFormat.wBitsPerSample / 8;
  FWaveFormat.nBlockAlign = FWaveFormat.wBitsPerSample * FWaveFormat.nChannels / 8;
  FWaveFormat.cbSize = 0;
  G729InitEncoder();
  G729InitDecoder();
  connect(&IdUDPServer, &QUdpSocket::readyRead, this, &TNetTalkForm::IdUDPServerUDPRead);
}

TNetTalkForm::~TNetTalkForm() {
  IdUDPServer.close();
  waveOut_.Close();
}

std::unique_ptr<TNetTalkForm> TNetTalkForm::Create(TWaveOut& waveOut, std::uint16_t port,
                                                   QWidget* parent) {
  std::unique_ptr<TNetTalkForm> form(new TNetTalkForm(waveOut, parent));
  if (!form->IdUDPServer.bind(QHostAddress::AnyIPv4, port)) {
    if (!bindFailureReported.exchange(true)) {
      std::fprintf(stderr, "kestrova: UDP port %u is in use; incoming voice is off\n",
                   static_cast<unsigned>(port));
    }
    return nullptr;
  }
  return form;
}

void TNetTalkForm::IdUDPServerUDPRead() {
  // Drains the socket, since Qt does not emit readyRead again while a datagram is left unread.
  while (IdUDPServer.hasPendingDatagrams()) {
    const QNetworkDatagram datagram = IdUDPServer.receiveDatagram();
    ++datagramsRead_;
    const QByteArray bytes = datagram.data();
    // Shorter datagrams are counted but not played; of longer ones only the first 60 bytes are
    // decoded.
    if (bytes.size() < kDatagramBytes) continue;
    auto block = std::make_unique<std::uint8_t[]>(kDecodedBytes);
    std::int32_t decoded = 0;
    G729Decode(reinterpret_cast<const std::uint8_t*>(bytes.constData()), kDatagramBytes,
               block.get(), &decoded);
    if (decoded <= 0 || decoded > kDecodedBytes) continue;
    // If opening fails, Write frees the block and the next datagram tries again.
    if (!waveOut_.Opened()) waveOut_.Open(FWaveFormat);
    waveOut_.Write(std::move(block), decoded);
  }
}
