#include "net/tcp_data_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "net/capture_channel.h"
#include "net/panel_state.h"
#include "net/stream_work_log.h"
#include "net/thread_open_tcp_data_client.h"
#include "net/thread_tcp_data_client.h"
#include "platform/decoder/decoder_port.h"
#include "platform/decoder/stream_header.h"
#include "platform/decoder/t15dec.h"

namespace {

// The open and receive threads of a data client mark themselves, so that a Disconnect they call
// never waits for the calling thread.
thread_local const TTCPDataClient* tWorkerOf = nullptr;

constexpr auto kDecoderRetryPause = std::chrono::milliseconds(3);
// A key-frame request is 188 bytes on a socket whose peer reads; room for it is only missing
// when the server has stopped reading, and then the UI thread must not wait long.
constexpr int kRequestSendTimeoutMs = 200;
// How often a playing stream looks at its decoder's picture count.
constexpr std::int64_t kPictureCheckMs = 250;

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void markStreamWorkerThread(const TTCPDataClient* client) {
  tWorkerOf = client;
}

TTCPDataClient::TTCPDataClient(int slotIndex, const std::atomic<int>& channelCount, QObject* owner)
    : SlotIndex(slotIndex),
      channelCount_(channelCount),
      owner_(owner),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kStreamHeaderSize + kBufferSize)) {}

TTCPDataClient::~TTCPDataClient() {
  std::lock_guard lock(lifecycle_);
  DisconnectLocked();
}

bool TTCPDataClient::Open(bool forRecording, const TStreamRequest& login,
                          const std::string& hostName, const std::string& ipAddress, int port,
                          TStreamInfo info) {
  PanelState* panel = Panel.load();
  TCaptureChannel* capture = Capture.load();
  if (forRecording ? capture == nullptr : panel == nullptr) return false;
  std::lock_guard lock(lifecycle_);
  ReapLocked(false);
  const bool running = Connecting.load() || Connected.load();
  // Whatever is left belongs to a connection that has ended and is still winding down; once its
  // workers are joined nothing can clear the request set below.
  if (!running) ReapLocked(true);
  if (forRecording) {
    capture->Recording = true;
  } else {
    panel->PreviewRequested = true;
  }
  // A slot waiting to reconnect is served by its next attempt.
  if (running || Reconnecting.load()) return true;
  hadSession_ = false;
  reconnectSerial_.fetch_add(1);
  // No thread of this slot runs yet: the stream's address is taken now, so the first line
  // already names it.
  info_ = std::move(info);
  if (!forRecording) SetLink(TLinkState::Connecting);
  return StartOpenLocked(login, hostName, ipAddress, port);
}

bool TTCPDataClient::Reopen(std::uint64_t serial, const TStreamRequest& login,
                            const std::string& hostName, const std::string& ipAddress, int port,
                            TStreamInfo info) {
  std::lock_guard lock(lifecycle_);
  if (!Reconnecting.load() || serial != reconnectSerial_.load()) return false;
  ReapLocked(false);
  if (Connecting.load() || Connected.load()) return false;
  ReapLocked(true);
  info_ = std::move(info);
  return StartOpenLocked(login, hostName, ipAddress, port);
}

bool TTCPDataClient::StartOpenLocked(const TStreamRequest& login, const std::string& hostName,
                                     const std::string& ipAddress, int port) {
  generation_.fetch_add(1);
  HeaderDone = false;
  headerBytes_ = 0;
  loginSent_ = false;
  ResetStop();
  Connecting = true;
  if (info_.Camera) {
    StartCameraLocked();
    return true;
  }
  opener_ = std::make_unique<TThreadOpenTCPDataClient>(*this, login, hostName, ipAddress, port);
  opener_->Start();
  return true;
}

void TTCPDataClient::StartCameraLocked() {
  StopCameraLocked();
  cameraStop_ = false;
  cameraEnded_ = false;
  const std::uint64_t generation = generation_.load();
  camera_ = std::make_unique<platform::RtspSource>(
      *info_.Camera, [this](platform::ConstBytes b) { return CameraBytes(b); },
      [this, generation](platform::RtspState state) { CameraState(state, generation); });
}

void TTCPDataClient::StopCameraLocked() {
  if (!camera_) return;
  cameraStop_ = true;
  // Joins the source's thread: the RTSP client is interrupted at once, and a wait for the
  // decoder ends with cameraStop_.
  camera_.reset();
}

bool TTCPDataClient::CameraBytes(platform::ConstBytes bytes) {
  if (cameraEnded_.load() || cameraStop_.load()) return false;
  markStreamWorkerThread(this);
  if (!Connected.load()) {
    Connected = true;
    ReceiverIdle = false;
    Connecting = false;
  }
  if (HandleBlock(bytes.data(), static_cast<int>(bytes.size()), cameraStop_)) return true;
  // The stream path ended the stream (its header opened no decoder): the source is reaped.
  if (!cameraEnded_.exchange(true)) {
    platform::postMessage(owner_, msg::kConnectionEnded, SlotIndex,
                          static_cast<qintptr>(generation_.load()));
  }
  return false;
}

void TTCPDataClient::CameraState(platform::RtspState state, std::uint64_t generation) {
  EndReason why = EndReason::NoAnswer;
  switch (state) {
    case platform::RtspState::Connecting:
    case platform::RtspState::Playing:
    case platform::RtspState::Stopped:
      return;
    case platform::RtspState::BadAddress:
      why = EndReason::BadAddress;
      break;
    case platform::RtspState::Unauthorized:
      why = EndReason::Refused;
      break;
    case platform::RtspState::NoVideo:
      why = EndReason::NoVideo;
      break;
    case platform::RtspState::Unreachable:
      why = EndReason::NoAnswer;
      break;
    case platform::RtspState::Lost:
      why = EndReason::PeerClosed;
      break;
  }
  if (cameraEnded_.exchange(true) || cameraStop_.load()) return;
  markStreamWorkerThread(this);
  if (why == EndReason::Refused) Log(kEventVerificationFailed);
  EndFromWorker(why);
  platform::postMessage(owner_, msg::kConnectionEnded, SlotIndex, static_cast<qintptr>(generation));
}

bool TTCPDataClient::Connect(const std::string& hostName, const std::string& ipAddress,
                             int receiveBufferSize, int port) {
  Connecting = true;
  if (!CreateSocket()) {
    Connecting = false;
    return false;
  }
  if (!ConnectPeer(hostName, ipAddress, port, kDefaultTimeoutMs)) {
    // A socket whose connect failed cannot be connected again; the next open makes a new one.
    Close();
    Connecting = false;
    return false;
  }
  SetReceiveBuffer(receiveBufferSize);
  // Connected before the receive thread runs, so that a close it meets at once is not undone.
  Connected = true;
  ReceiverIdle = false;
  receiver_ = std::make_unique<TThreadTCPDataClient>(*this);
  receiver_->Start();
  Connecting = false;
  return true;
}

bool TTCPDataClient::SendLogin(const TStreamRequest& login, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::lock_guard send(sendLock_);
  int sent = 0;
  for (int attempt = 0; attempt < kLoginAttempts && sent < TStreamRequest::kSize; ++attempt) {
    const int n = SendBuf(login.data() + sent, TStreamRequest::kSize - sent);
    if (n > 0) {
      sent += n;
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const auto w = platform::sock::waitWritable(socket_.load(), stopEvent_->fd(),
                                                static_cast<int>(left.count()));
    if (w == platform::sock::Wait::Stopped || w == platform::sock::Wait::Failed) break;
  }
  if (sent == TStreamRequest::kSize) loginSent_ = true;
  return sent == TStreamRequest::kSize;
}

void TTCPDataClient::Disconnect() {
  if (tWorkerOf == this) {
    EndFromWorker(EndReason::SocketError);
    return;
  }
  std::lock_guard lock(lifecycle_);
  DisconnectLocked();
}

void TTCPDataClient::DisconnectLocked() {
  ReceiverIdle = true;
  // receiver_ is the open thread's while that runs: it is only looked at once opener_ is null.
  const bool hadConnection = opener_ != nullptr || Connecting.load() || Connected.load() ||
                             receiver_ != nullptr || camera_ != nullptr || socketCreated_.load() ||
                             Reconnecting.load();
  // Wakes the open thread's connect or send and the receive thread's wait at once.
  if (stopEvent_) stopEvent_->signal();
  const bool wasConnected = Connected.exchange(false);
  if (hadConnection) ClearPreview();
  if (wasConnected && !info_.Camera) SendStopByte();
  if (opener_) {
    opener_->Join();
    opener_.reset();
  }
  joinReceiver();
  StopCameraLocked();
  // The source's first bytes may have marked the slot connected meanwhile.
  Connected = false;
  Connecting = false;
  // After the workers: a loss they met meanwhile is not reconnected either.
  Reconnecting = false;
  hadSession_ = false;
  reconnectSerial_.fetch_add(1);
  // Only now, with no thread left to feed it.
  CloseDecoder();
  if (socketCreated_.load()) Close();
  if (hadConnection) {
    KeepFileAndClearRecording();
    SetLink(TLinkState::Idle);
  }
  headerBytes_ = 0;
}

void TTCPDataClient::EndFromWorker(EndReason why) {
  ReceiverIdle = true;
  const bool wasConnected = Connected.exchange(false);
  Connecting = false;
  PanelState* panel = Panel.load();
  TCaptureChannel* capture = Capture.load();
  bool again = false;
  bool wanted = false;
  bool freshLoss = false;
  {
    std::lock_guard play(playLock_);
    wanted = (panel != nullptr && panel->PreviewRequested.load()) ||
             (capture != nullptr && capture->Recording.load());
    again = wanted && hadSession_.load() && why != EndReason::DecoderFailed &&
            why != EndReason::UnsupportedCodec;
    if (panel != nullptr) {
      if (again && panel->Playing.load()) {
        if (platform::VideoTarget* w = panel->Window.load()) panel->setLastPicture(w->picture());
      }
      if (!again) panel->PreviewRequested = false;
      panel->Playing = false;
    }
    freshLoss = again && !Reconnecting.exchange(true);
    if (freshLoss) FreshLoss = true;
    if (again && FreshLoss.load() && panel != nullptr) {
      // A stall began with the last byte, kStallMs before it was noticed.
      panel->LostAtMs = steadyMs() - (why == EndReason::Stalled ? kStallMs : 0);
    }
  }
  // One line for the outage, not one for every attempt that follows.
  if (freshLoss) Log(kEventCommunicationFailed);
  if (wasConnected && !info_.Camera) SendStopByte();
  // Ends the other worker's wait too; the socket itself is closed once both are joined, but
  // the server learns of the end now.
  if (stopEvent_) stopEvent_->signal();
  platform::sock::shutdownBoth(socket_.load());
  CloseDecoder();
  if (again) {
    SetLink(TLinkState::Reconnecting);
    return;
  }
  Reconnecting = false;
  KeepFileAndClearRecording();
  // Nothing wanted any more: this side closed the slot while the worker was still at it, and
  // the closer shows the panel idle; an outcome nobody waits for is no failure to report.
  if (wanted && panel != nullptr && panel->link() != TLinkState::Idle) {
    SetLink(why == EndReason::Refused            ? TLinkState::Refused
            : why == EndReason::DecoderFailed    ? TLinkState::DecoderFailed
            : why == EndReason::UnsupportedCodec ? TLinkState::UnsupportedCodec
            : why == EndReason::BadAddress       ? TLinkState::BadAddress
            : why == EndReason::NoVideo          ? TLinkState::NoVideo
                                                 : TLinkState::NoAnswer);
  }
  PostPanel(msg::kPanelStreamEnded);
}

void TTCPDataClient::StopReceiver() {
  std::lock_guard lock(lifecycle_);
  if (opener_) {
    // The receive thread is started by the open thread; wait for that to be settled first.
    if (!opener_->Done()) return;
    opener_->Join();
    opener_.reset();
  }
  joinReceiver();
  ReceiverIdle = true;
}

void TTCPDataClient::joinReceiver() {
  if (!receiver_) return;
  receiver_->Stop();
  receiver_->Join();
  receiver_.reset();
}

bool TTCPDataClient::SendRequest(const TStreamRequest& request) {
  std::lock_guard lock(lifecycle_);
  if (!Connected.load() || !loginSent_.load()) return false;
  std::lock_guard send(sendLock_);
  if (SendAll(request.data(), TStreamRequest::kSize, kRequestSendTimeoutMs)) return true;
  // Part of it may have gone. The receive thread sees the connection end and winds it down.
  platform::sock::shutdownBoth(socket_.load());
  return false;
}

void TTCPDataClient::Reap(std::uint64_t generation) {
  std::lock_guard lock(lifecycle_);
  if (generation != generation_.load()) return;
  // Once the connection has ended, whichever worker posted first, both are finishing: they are
  // joined now rather than left until the slot is next used.
  ReapLocked(!Connected.load() && !Connecting.load());
}

void TTCPDataClient::ReapLocked(bool force) {
  if (opener_ && (force || opener_->Done())) {
    // Only an open thread still at work is stopped: one that is done may have started the
    // receive thread, which waits on the same stop event and would end with it.
    if (!opener_->Done() && stopEvent_) stopEvent_->signal();
    opener_->Join();
    opener_.reset();
  }
  // The open thread starts the receive thread; only once it has ended is receiver_ ours.
  if (!opener_ && receiver_ && (force || receiver_->Done())) {
    receiver_->Stop();
    receiver_->Join();
    receiver_.reset();
  }
  if (camera_ && (force || cameraEnded_.load())) StopCameraLocked();
  if (!opener_ && !receiver_ && !camera_ && !Connected.load() && !Connecting.load()) {
    // A decoder stream the receive thread opened while the connection was already ending.
    CloseDecoder();
    if (socketCreated_.load()) Close();
  }
}

void TTCPDataClient::SendStopByte() {
  std::lock_guard send(sendLock_);
  const std::uint8_t stop = kStreamStopByte;
  SendBuf(&stop, 1);
}

void TTCPDataClient::CloseDecoder() {
  if (HeaderDone.exchange(false)) {
    T15_Stop(SlotIndex);
    T15_CloseStream(SlotIndex);
  }
}

void TTCPDataClient::KeepFileAndClearRecording() {
  TCaptureChannel* c = Capture.load();
  if (c == nullptr) return;
  bool hadFile = false;
  {
    std::lock_guard lock(c->Lock);
    hadFile = c->Started.load() || c->FileHandle >= 0;
    c->Recording = false;
    c->Started = false;
    takeAndKeepCaptureFileLocked(*c);
  }
  if (hadFile) PostPanel(msg::kPanelRecordMarkHidden);
}

void TTCPDataClient::PostPanel(int message) const {
  if (PanelState* p = Panel.load()) platform::postMessage(p->Owner.load(), message, SlotIndex, 0);
}

void TTCPDataClient::Log(int event) const {
  appendStreamWorkLog(event, SlotIndex, info_.ChannelNo, info_.ServerAddress);
}

bool TTCPDataClient::HandleBlock(const std::uint8_t* data, int length,
                                 const std::atomic<bool>& stop) {
  if (SlotIndex >= channelCount_.load(std::memory_order_relaxed)) return true;

  // The stream's first 64 bytes are its header; a read may deliver fewer, so they are gathered
  // before anything looks at them. held: header bytes that came with earlier reads.
  int held = 0;
  int take = 0;
  if (headerBytes_ < kStreamHeaderSize) {
    held = headerBytes_;
    take = std::min(kStreamHeaderSize - headerBytes_, length);
    std::copy_n(data, take, StreamHeader.begin() + headerBytes_);
    const bool refusalDecidable =
        headerBytes_ < kRefusalLength && headerBytes_ + take >= kRefusalLength;
    headerBytes_ += take;
    if (refusalDecidable && std::all_of(StreamHeader.begin(), StreamHeader.begin() + kRefusalLength,
                                        [](std::uint8_t b) { return b == 0xFF; })) {
      Refused();
      return false;
    }
    if (headerBytes_ < kStreamHeaderSize) return true;
  }

  PanelState* panel = Panel.load();
  TCaptureChannel* capture = Capture.load();
  const bool preview = panel != nullptr && panel->PreviewRequested.load();
  const bool record = capture != nullptr && capture->Recording.load();
  if (!HeaderDone.load() && (preview || record)) {
    if (!OpenDecoder(preview)) return false;
  }
  if (held > 0 && data == ReceiveArea()) {
    // The header arrived over several reads: it goes whole in front of the rest of this block,
    // over the bytes of it this read brought (the receive buffer has room before them).
    std::uint8_t* const start = ReceiveArea() + take - kStreamHeaderSize;
    std::copy(StreamHeader.begin(), StreamHeader.end(), start);
    Deliver(start, kStreamHeaderSize + length - take, stop);
  } else if (held > 0) {
    // The same from a block of someone else's: the header, then the rest of this block.
    Deliver(StreamHeader.data(), kStreamHeaderSize, stop);
    Deliver(data + take, length - take, stop);
  } else {
    // The usual case: the block as read, straight from the receive buffer.
    Deliver(data, length, stop);
  }
  return true;
}

void TTCPDataClient::Refused() {
  Log(kEventVerificationFailed);
  EndFromWorker(EndReason::Refused);
}

bool TTCPDataClient::OpenDecoder(bool previewRequested) {
  TCaptureChannel* capture = Capture.load();
  const bool stored = capture != nullptr && capture->HeaderValid.load(std::memory_order_acquire);
  const std::uint8_t* header = stored ? capture->Header.data() : StreamHeader.data();
  if (!T15_OpenStream(SlotIndex, header, kStreamHeaderSize, 2)) {
    Log(previewRequested ? kEventLiveViewFailed : kEventRecordingFailed);
    // A header of ours naming a codec we cannot decode is told apart from a broken one.
    const platform::StreamHeader parsed(
        platform::ConstBytes(header, platform::StreamHeader::kSize));
    EndFromWorker(parsed.framingValid() && parsed.videoCodec() == platform::VideoCodec::Unknown
                      ? EndReason::UnsupportedCodec
                      : EndReason::DecoderFailed);
    return false;
  }
  HeaderDone = true;
  hadSession_ = true;
  decoderGap_ = false;
  // A recording that goes on after a reconnect does so in a new file.
  if (capture != nullptr) captureStreamBegins(*capture);
  const bool back = Reconnecting.exchange(false);
  if (back && !previewRequested) SetLink(TLinkState::Idle);
  // The end of an outage in the work log; a preview says so when it plays again.
  if (back && capture != nullptr && capture->Recording.load()) Log(kEventRecordingStarted);
  // A fresh stream starts silent.
  if (SoundWanted.load()) T15_PlaySound(SlotIndex);
  if (capture != nullptr && !stored) {
    std::copy(StreamHeader.begin(), StreamHeader.end(), capture->Header.begin());
    capture->HeaderLength = kStreamHeaderSize;
    capture->HeaderValid.store(true, std::memory_order_release);
  }
  return true;
}

void TTCPDataClient::Deliver(const std::uint8_t* data, int length, const std::atomic<bool>& stop) {
  if (length <= 0) return;
  PanelState* panel = Panel.load();
  const bool preview = panel != nullptr && panel->PreviewRequested.load();
  if (preview && !panel->Playing.load()) StartPlaying(*panel);
  // The file first: a decoder that falls behind never holds up the recording, nor through TCP
  // the server.
  TCaptureChannel* capture = Capture.load();
  if (capture != nullptr && capture->Recording.load()) Record(*capture, data, length);
  if (preview) {
    OfferToDecoder(*panel, data, length, stop);
    if (panel->Playing.load()) WatchPictures(*panel);
  }
}

void TTCPDataClient::Record(TCaptureChannel& capture, const std::uint8_t* data, int length) {
  std::lock_guard lock(capture.Lock);
  if (!capture.Recording.load()) return;
  if (recordCaptureBlockLocked(capture, data, static_cast<std::size_t>(length))) {
    PostPanel(msg::kPanelRecordMarkShown);
    Log(kEventRecordingStarted);
  }
}

bool TTCPDataClient::DecoderInput(const std::uint8_t* data, int length) {
  if (RefuseInputForTests.load(std::memory_order_relaxed) ||
      RefuseInputOfSlotForTests.load(std::memory_order_relaxed) == SlotIndex) {
    return false;
  }
  return T15_InputData(SlotIndex, data, length, 0);
}

void TTCPDataClient::OfferToDecoder(const PanelState& panel, const std::uint8_t* data, int length,
                                    const std::atomic<bool>& stop) {
  if (decoderGap_) {
    // The decoder missed bytes: what it holds cannot be continued, it starts again at the next
    // key frame.
    T15_ResetSourceBuffer(SlotIndex);
    decoderGap_ = !DecoderInput(data, length);
    return;
  }
  if (DecoderWaiting()) {
    // An earlier part of this block waits already: this part is missed, and the decoder starts
    // again at a key frame.
    decoderGap_ = true;
    return;
  }
  if (DecoderInput(data, length)) return;
  // A full decoder buffer is waited for as long as a live picture may lag.
  const auto giveUp = std::chrono::steady_clock::now() + platform::decoder::Port::kMaxBehind;
  if (!info_.Camera) {
    // The receive loop serves every slot: it offers the block again itself and meanwhile
    // reads the other slots.
    waiting_ = {data, length, giveUp};
    return;
  }
  while (panel.PreviewRequested.load() && !stop.load()) {
    std::this_thread::sleep_for(kDecoderRetryPause);
    if (DecoderInput(data, length)) return;
    if (std::chrono::steady_clock::now() >= giveUp) break;
  }
  if (!panel.PreviewRequested.load() || stop.load()) return;
  // Everything the decoder holds is older than a live picture may be and would be skipped:
  // it is dropped, and the picture comes back at the next key frame.
  T15_ResetSourceBuffer(SlotIndex);
  decoderGap_ = !DecoderInput(data, length);
}

bool TTCPDataClient::RetryDecoderInput(const std::atomic<bool>& stop) {
  if (!DecoderWaiting()) return true;
  PanelState* panel = Panel.load();
  if (panel == nullptr || !panel->PreviewRequested.load() || stop.load()) {
    DropDecoderWait();
    return true;
  }
  const WaitingInput w = waiting_;
  bool settled = DecoderInput(w.data, w.length);
  if (!settled && std::chrono::steady_clock::now() >= w.giveUp) {
    // As a waiting receive does: what the decoder holds is too old to show, the picture comes
    // back at the next key frame.
    T15_ResetSourceBuffer(SlotIndex);
    decoderGap_ = !DecoderInput(w.data, w.length);
    settled = true;
  }
  if (!settled) return false;
  DropDecoderWait();
  if (panel->Playing.load()) WatchPictures(*panel);
  return true;
}

void TTCPDataClient::WatchPictures(PanelState& panel) {
  const std::int64_t now = steadyMs();
  if (now < nextPictureCheckMs_) return;
  nextPictureCheckMs_ = now + kPictureCheckMs;
  const std::uint64_t pictures = platform::decoderPortPictures(SlotIndex);
  const bool moved = pictures != picturesSeen_;
  if (moved) {
    picturesSeen_ = pictures;
    pictureAtMs_ = now;
  }
  const TLinkState shown = panel.link();
  TLinkState wanted = shown;
  if (moved && shown == TLinkState::NoPicture) wanted = TLinkState::Playing;
  if (!moved && shown == TLinkState::Playing && now - pictureAtMs_ >= kNoPictureMs) {
    wanted = TLinkState::NoPicture;
  }
  if (wanted == shown) return;
  std::lock_guard play(playLock_);
  // A close since then shows the panel idle itself.
  if (panel.Playing.load()) SetLink(wanted);
}

void TTCPDataClient::StartPlaying(PanelState& panel) {
  std::lock_guard play(playLock_);
  if (!panel.PreviewRequested.load() || panel.Playing.load()) return;
  if (auto* hook = BeforePlayForTests.load()) hook(SlotIndex);
  T15_SetPicQuality(SlotIndex, 1);
  T15_Play(SlotIndex, panel.Window.load());
  panel.Playing = true;
  Reconnecting = false;
  picturesSeen_ = platform::decoderPortPictures(SlotIndex);
  pictureAtMs_ = steadyMs();
  nextPictureCheckMs_ = 0;
  PostPanel(msg::kPanelPlaying);
  SetLink(TLinkState::Playing);
  Log(kEventLiveViewStarted);
}

std::string TTCPDataClient::Where() const {
  if (info_.Camera) return info_.ServerAddress;
  return info_.ServerAddress + ":" + std::to_string(info_.Port);
}

void TTCPDataClient::SetLink(TLinkState state) {
  if (PanelState* p = Panel.load()) setPanelLink(*p, SlotIndex, state, Where());
}

void setPanelLink(PanelState& panel, int slot, TLinkState state, const std::string& where) {
  const int old = panel.Link.exchange(static_cast<int>(state));
  if (old == static_cast<int>(state)) return;
  if (state != TLinkState::Idle) {
    const char* text = state == TLinkState::Playing ? "正在播放" : linkStateText(state);
    std::fprintf(stderr, "kestrova: 通道 %d (%s): %s\n", slot + 1, where.c_str(), text);
  }
  platform::postMessage(panel.Owner.load(), msg::kPanelLink, slot, 0);
}

void TTCPDataClient::ClearPreview() {
  PanelState* p = Panel.load();
  if (p == nullptr) return;
  std::lock_guard play(playLock_);
  p->PreviewRequested = false;
  p->Playing = false;
}
