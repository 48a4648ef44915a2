#pragma once

#include <QObject>
#include <atomic>

#include "platform/decoder/t15dec.h"
#include "platform/messages.h"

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
  std::atomic<T15_HWND> Window{nullptr};
  // Receives the panel messages on its own thread (the grid); null drops them.
  std::atomic<QObject*> Owner{nullptr};
};

// Messages posted to PanelState::Owner; wParam is the panel index, lParam 0.
// Preview started: hide the backdrop, show the work picture on the indicator.
inline constexpr int kPanelPlayingMessage = platform::kUserMessage + 0x60;
// Preview closed by ClosePreviewStream: show the idle picture on the indicator.
inline constexpr int kPanelIdleMessage = platform::kUserMessage + 0x61;
// The connection ended without a close from this side (refused, decoder failure, socket error,
// the server closed it, the connect or the login failed): the panel is idle again and may be
// opened anew; show the backdrop and the idle picture.
inline constexpr int kPanelStreamEndedMessage = platform::kUserMessage + 0x62;
// Recording started on the connection: show the recording mark "录".
inline constexpr int kPanelRecordMarkShownMessage = platform::kUserMessage + 0x63;
// Recording stopped: clear and hide the recording mark.
inline constexpr int kPanelRecordMarkHiddenMessage = platform::kUserMessage + 0x64;
