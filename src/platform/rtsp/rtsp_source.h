#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/records.h"

// A standard IP camera as a stream source: FFmpeg's RTSP client (libavformat) receives the
// camera's H.264 or H.265 over RTP and remuxes it, without decoding, into the stream format every
// DVR channel uses (our 64-byte stream header, then an MPEG transport stream). So a camera's
// bytes go to the same decoder port and the same recorder as a DVR's: one path for decoding, the
// latency bound, drawing and recording files.
namespace platform {

enum class RtspState {
  Connecting,
  Playing,       // the header and the first packets went to the sink
  BadAddress,    // not an rtsp:// address with a host
  Unauthorized,  // the camera refused the account (401)
  Unreachable,   // refused, no answer in time, or not an RTSP server
  NoVideo,       // no H.264 or H.265 video in the camera's description
  Lost,          // played, then the camera went away or stopped sending
  Stopped,       // Stop() was called
};
const char* rtspStateName(RtspState s);

struct RtspOptions {
  std::string url;  // rtsp://host[:port]/path; an account written in it is used when none is given
  std::string user;
  std::string password;
  bool udp = false;  // RTP over UDP instead of interleaved in the RTSP connection (TCP)
  int connectTimeoutMs = 5000;
  // Once playing, this long without a packet is a lost camera.
  int stallTimeoutMs = 3000;
};

// The address with the account put in (user and password percent-encoded), ready for the RTSP
// client; empty when `url` is not an rtsp:// address with a host.
std::string rtspAddressWithAccount(const RtspOptions& options);
// The address with any account taken out, for messages and logs (a password is never shown).
std::string rtspAddressForDisplay(const std::string& url);

class RtspSource {
 public:
  // Called on the source's thread with the stream bytes in order: the stream header once, then
  // transport-stream packets. False: the bytes could not be taken (they are dropped, the stream
  // goes on).
  using Sink = std::function<bool(ConstBytes bytes)>;
  // Called on the source's thread for each change of state; the last one is the end's reason.
  using StateChange = std::function<void(RtspState state)>;

  RtspSource(RtspOptions options, Sink sink, StateChange onState);
  // Stops the thread and waits for it (at most about the connect timeout's granularity: the
  // RTSP client is interrupted at once).
  ~RtspSource();
  RtspSource(const RtspSource&) = delete;
  RtspSource& operator=(const RtspSource&) = delete;

  void Stop();
  RtspState State() const { return state_.load(); }
  std::uint64_t PacketsForwarded() const { return packets_.load(); }

 private:
  void Run();
  void SetState(RtspState s);

  const RtspOptions options_;
  const Sink sink_;
  const StateChange onState_;
  std::atomic<bool> stop_{false};
  std::atomic<RtspState> state_{RtspState::Connecting};
  std::atomic<std::uint64_t> packets_{0};
  std::thread thread_;
};

}  // namespace platform
