#pragma once

#include <QImage>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/decoder/t15dec.h"
#include "platform/message_numbers.h"
#include "platform/messages.h"

// How a panel's stream stands, as the operator is told on the panel (one short line over its
// backdrop) and on stderr.
enum class TLinkState : int {
  Idle,           // nothing asked for
  Connecting,     // the client check, the connect and the login of an open
  Playing,        // the stream plays
  NoAnswer,       // an open found no server (no connection, no reply, no stream)
  Denied,         // the client check refused the open
  Refused,        // the server answered the login with its refusal
  DecoderFailed,  // the stream's header opens no decoder
  Reconnecting,   // a stream that played was lost; it is being opened again
  NoPicture,      // the stream plays, but its data has made no picture for a while
  // the stream's header names a video codec the decoder does not have
  UnsupportedCodec,
  BadAddress,  // a camera's address is not an rtsp:// address with a host
  NoVideo,     // a camera answers but offers no H.264 or H.265 video
};

// The line shown for a state; empty for Idle and Playing, which show no line.
inline const char* linkStateText(TLinkState s) {
  switch (s) {
    case TLinkState::Connecting:
      return "正在连接…";
    case TLinkState::NoAnswer:
      return "无应答";
    case TLinkState::Denied:
      return "无权访问";
    case TLinkState::Refused:
      return "验证失败";
    case TLinkState::DecoderFailed:
    case TLinkState::NoPicture:
      return "解码失败";
    case TLinkState::Reconnecting:
      return "正在重新连接…";
    case TLinkState::UnsupportedCodec:
      return "不支持的编码";
    case TLinkState::BadAddress:
      return "地址无效";
    case TLinkState::NoVideo:
      return "无视频";
    case TLinkState::Idle:
    case TLinkState::Playing:
      break;
  }
  return "";
}

// The part of a preview panel's record that the live stream connection of its slot reads and
// writes. The preview grid owns one per panel (index = panel number = slot = decoder port) and
// binds it to the slot with TNetClient::BindPanel; it outlives every connection of the slot.
//
// Worker threads never touch the panel's widgets: where the connection changes how the panel
// looks (backdrop, indicator picture, recording mark) it posts one of the messages below to
// Owner, and the grid carries the change out on the UI thread.
struct PanelState {
  // Set once by the grid before the panel is bound.
  int Index = 0;
  // A preview of this channel is wanted: set when an open starts (by TNetClient or, for a key
  // frame request on a recording connection, by the grid), cleared by a close and by a
  // connection that fails or ends. Read by the receive thread for every block.
  std::atomic<bool> PreviewRequested{false};
  // The decoder plays into Window; set by the receive thread after T15_Play, cleared by closes.
  std::atomic<bool> Playing{false};
  // What the decoder draws into: the display target of the panel's video surface. Written on
  // the UI thread while the slot is closed, read by the receive thread when the preview starts.
  std::atomic<platform::VideoTarget*> Window{nullptr};
  // Receives the panel messages on its own thread (the grid); null drops them.
  std::atomic<QObject*> Owner{nullptr};
  // How the stream stands (a TLinkState); written by the stream layer, which posts
  // msg::kPanelLink on each change.
  std::atomic<int> Link{static_cast<int>(TLinkState::Idle)};
  // Reconnecting: when the stream was lost (milliseconds of the steady clock).
  std::atomic<std::int64_t> LostAtMs{0};

  TLinkState link() const { return static_cast<TLinkState>(Link.load()); }
  // The last picture shown before the stream was lost, kept while it reconnects.
  QImage lastPicture() const {
    std::lock_guard lock(pictureLock_);
    return lastPicture_;
  }
  void setLastPicture(QImage picture) {
    std::lock_guard lock(pictureLock_);
    lastPicture_ = std::move(picture);
  }

 private:
  mutable std::mutex pictureLock_;
  QImage lastPicture_;  // guarded by pictureLock_
};

// The stream layer posts msg::kPanelPlaying .. msg::kPanelLink (platform/message_numbers.h) to
// PanelState::Owner.
