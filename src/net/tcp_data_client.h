#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/panel_state.h"
#include "net/stream_request.h"
#include "net/tcp_client.h"
#include "platform/message_numbers.h"
#include "platform/messages.h"
#include "platform/rtsp/rtsp_source.h"

struct TCaptureChannel;
class TThreadOpenTCPDataClient;
class TThreadTCPDataClient;
class TTCPDataClient;

// Marks the calling thread as a worker (open or receive thread) of `client`, or none (null).
void markStreamWorkerThread(const TTCPDataClient* client);

// What a connection names in its work-log lines; taken from the slot when it is opened.
struct TStreamInfo {
  std::string ServerAddress;
  int ChannelNo = 0;
  int Port = 0;  // the stream's port, for the operator's messages
  // Set when the slot's channel is a standard IP camera: the stream comes from its RTSP source
  // instead of a connection and a login to a DVR.
  std::optional<platform::RtspOptions> Camera;
};

// Tells the operator, on stderr, how slot's stream stands; once per change (Idle says nothing).
// Sets panel.Link and posts msg::kPanelLink to its owner when the state changed.
void setPanelLink(PanelState& panel, int slot, TLinkState state, const std::string& where);

// TTCPDataClient: the live stream connection of one slot, reused for every open of the slot.
//
// Threads. Opens and closes come from the UI thread, the batch threads and the client-check
// threads; each holds the slot's lifecycle lock, under which the open thread is started and
// every worker is stopped and joined before the socket is closed. The open thread and the
// receive thread never take that lock, so joining them under it cannot deadlock, and the
// socket descriptor they use stays open until they have been joined. When a worker itself ends
// the connection (refusal, decoder failure, socket error, the server closing), it does
// everything but the join and the close, and posts msg::kConnectionEnded to the owner, which
// finishes on its own thread (Reap); the next open of the slot finishes it too.
class TTCPDataClient : public TTCPClient {
  // The fuzz target of the first-block path feeds HandleBlock directly.
  friend struct StreamFirstBlockFeeder;

 public:
  static constexpr int kBufferSize = 102400;
  static constexpr int kStreamHeaderSize = 64;
  static constexpr int kLoginAttempts = 21;
  // A connected server that sends nothing for this long, once its stream has played, has
  // stalled.
  static constexpr int kStallMs = 3000;
  // The stream header must have arrived whole this long after the connection was made; a server
  // that trickles it (or never sends it) holds the panel at "connecting" no longer.
  static constexpr int kHeaderDeadlineMs = 5000;
  // A playing stream whose data has made no picture for this long says so on its panel.
  static constexpr int kNoPictureMs = 5000;

  // Why a connection ended without a close from this side.
  enum class EndReason {
    NoAnswer,
    PeerClosed,
    SocketError,
    Stalled,
    HeaderLate,
    Refused,
    DecoderFailed,
    UnsupportedCodec,
    BadAddress,  // a camera's address does not parse
    NoVideo,     // a camera that answers but offers no video we can take
  };

  // channelCount: the number of slots in use; blocks of a slot at or above it are dropped.
  // owner: receives msg::kConnectionEnded on its thread and calls Reap (null: the next open
  // or close of the slot finishes the teardown).
  TTCPDataClient(int slotIndex, const std::atomic<int>& channelCount, QObject* owner);
  // Disconnect: every worker of the slot has ended when it returns.
  ~TTCPDataClient() override;

  const int SlotIndex;
  // An open thread is connecting (set from the start of the open until the connection is
  // established or has failed).
  std::atomic<bool> Connecting{false};
  std::atomic<bool> Connected{false};
  // The decoder stream has been opened for the current connection.
  std::atomic<bool> HeaderDone{false};
  // No connection is being received: at creation, after a disconnect, when the receive thread
  // ends; clear from a successful connect on.
  std::atomic<bool> ReceiverIdle{true};
  // Bound by TNetClient while the slot is closed; owned by the grid and the recorder.
  std::atomic<PanelState*> Panel{nullptr};
  std::atomic<TCaptureChannel*> Capture{nullptr};
  // The slot's sound is wanted (listening follows the selected panel): switched on again
  // whenever the decoder stream of the slot is opened anew.
  std::atomic<bool> SoundWanted{false};
  // A stream of this slot that played since it was opened was lost, for any reason but a close
  // from this side: the requests (preview, recording and its file) stay, and the slot waits to
  // be opened again (Reopen). Cleared by a close from this side and once it streams again.
  std::atomic<bool> Reconnecting{false};
  // Set with Reconnecting by the loss itself (not by a failed attempt); taken by TNetClient to
  // time the first attempt.
  std::atomic<bool> FreshLoss{false};

  // Tests only: runs on the receive thread once it has decided to start playing, just before
  // it does, with the slot's play lock held.
  static inline std::atomic<void (*)(int slot)> BeforePlayForTests{nullptr};
  // Tests only: while set, every decoder port refuses input as an overloaded one does.
  static inline std::atomic<bool> RefuseInputForTests{false};
  // Tests only: the decoder port of this slot (-1: none) refuses input as an overloaded one does.
  static inline std::atomic<int> RefuseInputOfSlotForTests{-1};

  // Any thread. Sets the request (the panel's PreviewRequested, or Recording of the capture
  // channel when forRecording) and starts an open thread that connects to host name (or, when
  // empty, the dotted IP address) at port and sends the login. A connection of the slot that is
  // already being opened or is open serves the request instead. False when the state the
  // request needs is not bound.
  bool Open(bool forRecording, const TStreamRequest& login, const std::string& hostName,
            const std::string& ipAddress, int port, TStreamInfo info);
  // Any thread: the same open for a slot that is reconnecting, serving the requests it kept.
  // False when the slot no longer waits for it (closed meanwhile, or serial is of an earlier
  // loss) or a connection is already being opened.
  bool Reopen(std::uint64_t serial, const TStreamRequest& login, const std::string& hostName,
              const std::string& ipAddress, int port, TStreamInfo info);
  // Counts opens and closes from this side; a reconnect attempt carries the value it began
  // under.
  std::uint64_t ReconnectSerial() const { return reconnectSerial_.load(); }
  // The link state of the slot's panel (see setPanelLink).
  void SetLink(TLinkState state);
  // The open thread: connects within 5 s, sets the receive buffer and starts the receive
  // thread.
  bool Connect(const std::string& hostName, const std::string& ipAddress, int receiveBufferSize,
               int port);
  // Any thread. Ends the connection: stops the receive thread, tells the server "C", closes the
  // decoder stream and the socket, keeps the recording file and clears the slot's flags.
  void Disconnect();
  // Stops the receive thread and waits for it; the connection stays until it is closed.
  void StopReceiver();
  // Sends a further request (the key-frame request) on the open connection; false when none.
  // A request that cannot go whole within 200 ms ends the connection: half a request would
  // leave the server reading everything after it wrongly.
  bool SendRequest(const TStreamRequest& request);
  // Any thread. Clears the panel's PreviewRequested and Playing in one step with the start of
  // playing on the receive thread, so a close can never be followed by a late Playing.
  void ClearPreview();

  // The owner's thread, on msg::kConnectionEnded: joins the workers of that connection and
  // closes its socket unless a newer connection has started.
  void Reap(std::uint64_t generation);

  // For TNetClient, whose close operations run under the slot's lifecycle lock.
  std::mutex& LifecycleLock() { return lifecycle_; }
  void DisconnectLocked();
  const TStreamInfo& Info() const { return info_; }
  std::uint64_t Generation() const { return generation_.load(); }

  // Receive thread only.
  std::array<std::uint8_t, kStreamHeaderSize> StreamHeader{};

 private:
  // Stops and joins the receive thread, if any; the caller holds lifecycle_.
  void joinReceiver();
  // A camera's stream: the RTSP source takes the place of the open and the receive thread, and
  // its bytes go through HandleBlock as a DVR's do. The caller holds lifecycle_.
  void StartCameraLocked();
  void StopCameraLocked();
  // The source's thread.
  bool CameraBytes(platform::ConstBytes bytes);
  void CameraState(platform::RtspState state, std::uint64_t generation);
  friend class TThreadOpenTCPDataClient;
  friend class TThreadTCPDataClient;

  // The worker's half of a disconnect: everything but joining itself and closing the socket.
  // A stream that had played and is still wanted is kept for a reconnect.
  void EndFromWorker(EndReason why);
  // Starts the open thread for the stream described by info_, which the caller has set.
  bool StartOpenLocked(const TStreamRequest& login, const std::string& hostName,
                       const std::string& ipAddress, int port);
  std::string Where() const;
  // Joins workers that have ended; closes the socket of a connection that has ended.
  void ReapLocked(bool force);
  // The open thread: the login, within timeoutMs; false unless all 188 bytes went.
  bool SendLogin(const TStreamRequest& login, int timeoutMs);
  void SendStopByte();
  void CloseDecoder();
  void KeepFileAndClearRecording();
  void PostPanel(int message) const;
  void Log(int event) const;

  // Receive thread: one block as read from the socket. False ends the thread.
  bool HandleBlock(const std::uint8_t* data, int length, const std::atomic<bool>& stop);
  bool OpenDecoder(bool previewRequested);
  void Deliver(const std::uint8_t* data, int length, const std::atomic<bool>& stop);
  void Record(TCaptureChannel& capture, const std::uint8_t* data, int length);
  void OfferToDecoder(const PanelState& panel, const std::uint8_t* data, int length,
                      const std::atomic<bool>& stop);
  bool DecoderInput(const std::uint8_t* data, int length);
  // Receive loop: the receive buffer, with room before it to put a header gathered over
  // several reads in front of the rest of its block.
  std::uint8_t* ReceiveArea() { return buffer_.get() + kStreamHeaderSize; }
  // Receive loop: the decoder refused the last block, which waits (in the receive buffer) to be
  // offered again; the loop reads nothing more of this slot meanwhile.
  bool DecoderWaiting() const { return waiting_.length > 0; }
  // Receive loop: offers the waiting block again; true once it is settled (taken, dropped
  // after kMaxBehind with the decoder started again at a key frame, or no longer wanted).
  bool RetryDecoderInput(const std::atomic<bool>& stop);
  void DropDecoderWait() { waiting_ = {}; }
  // Switches the panel between playing and "no picture" as the decoder's pictures come or not.
  void WatchPictures(PanelState& panel);
  void StartPlaying(PanelState& panel);
  void Refused();

  const std::atomic<int>& channelCount_;
  QObject* const owner_;
  std::mutex lifecycle_;
  // guarded by lifecycle_ (written before the workers start, read by them afterwards)
  TStreamInfo info_;
  std::unique_ptr<TThreadOpenTCPDataClient> opener_;  // guarded by lifecycle_
  // written by the open thread (it starts it), otherwise guarded by lifecycle_ once the open
  // thread has ended
  std::unique_ptr<TThreadTCPDataClient> receiver_;
  std::unique_ptr<platform::RtspSource> camera_;  // guarded by lifecycle_
  // The camera's stream has ended (its source is done or the stream path gave up on it); read
  // by the source's thread, which then drops what it still delivers.
  std::atomic<bool> cameraEnded_{false};
  // Wakes the source's thread from a wait for the decoder when the slot is closed.
  std::atomic<bool> cameraStop_{false};
  std::atomic<std::uint64_t> generation_{0};
  // serialises the login, the key-frame request and "C", which may come from different threads
  std::mutex sendLock_;
  // makes "preview wanted, so start playing" on the receive thread and "clear both" of a close
  // one ordered step each
  std::mutex playLock_;
  // The login has gone: later requests may follow it.
  std::atomic<bool> loginSent_{false};
  // A stream of the current open has played (its header opened the decoder): a loss from now
  // on is reconnected.
  std::atomic<bool> hadSession_{false};
  std::atomic<std::uint64_t> reconnectSerial_{0};
  // receive thread only: the receive buffer, and how much of the stream's first 64 bytes
  // (in StreamHeader) has arrived
  std::unique_ptr<std::uint8_t[]> buffer_;
  int headerBytes_ = 0;
  // receive thread only: the decoder missed data it refused, so it must start again at a key
  // frame before it takes more
  bool decoderGap_ = false;
  // receive loop only: the block the decoder refused and until when it is offered again
  struct WaitingInput {
    const std::uint8_t* data = nullptr;
    int length = 0;
    std::chrono::steady_clock::time_point giveUp{};
  };
  WaitingInput waiting_;
  // receive thread only: the decoder's picture count as last seen, when it last moved, and when
  // to look again (steady milliseconds)
  std::uint64_t picturesSeen_ = 0;
  std::int64_t pictureAtMs_ = 0;
  std::int64_t nextPictureCheckMs_ = 0;
};
