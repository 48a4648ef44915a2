/*
 * Offers the player as plain functions over a table of numbered ports, each free or holding one
 * StreamPlayer. OpenStream checks the header, picks a port and gives the player its first data;
 * the calls that follow look the player up by number, work on it and turn its answer into a return
 * code. CloseStream empties the port and ends the player. gPortsLock covers the table alone: how
 * calls on one player get along is left to that player.
 */
#include "platform/player/play_sdk.h"

#include <QImage>
#include <array>
#include <memory>
#include <mutex>

#include "platform/decoder/stream_header.h"
#include "platform/player/stream_player.h"

namespace {

using platform::player::StreamPlayer;

std::mutex gPortsLock;
// guarded by gPortsLock. A call holds its own reference while it runs, so a port closed on the
// UI thread is freed only after a write in progress on the network thread has returned.
std::array<std::shared_ptr<StreamPlayer>, kPlayPortCount> gPorts;

// A number out of range and a port that is not open both give null, so callers need one test for
// the two. The -1 that CloseStream leaves in the caller's variable ends up here as well.
std::shared_ptr<StreamPlayer> portOf(int port) {
  if (port < 0 || port >= kPlayPortCount) return nullptr;
  std::lock_guard lock(gPortsLock);
  return gPorts[static_cast<std::size_t>(port)];
}

}  // namespace

int OpenStream(int* port, const std::uint8_t* data, int length, PLAY_HWND window, int /*left*/,
               int /*top*/, int /*right*/, int /*bottom*/, int /*reserved1*/, int /*reserved2*/,
               int /*reserved3*/) {
  if (port == nullptr || data == nullptr ||
      length < static_cast<int>(platform::StreamHeader::kSize)) {
    return -1;
  }
  const platform::ConstBytes bytes(data, static_cast<std::size_t>(length));
  const platform::StreamHeader header(bytes);
  if (!header.valid()) return -1;
  std::shared_ptr<platform::VideoTarget> target;
  if (window != nullptr) {
    // The player shares ownership of the target, so the target outlives its last picture. The lock
    // fails for a target that no shared_ptr owns any more.
    target = window->weak_from_this().lock();
    if (!target) return -1;
  }
  int chosen = -1;
  {
    // Held from the search until the slot is filled; otherwise two calls opening at once could
    // choose the same port.
    std::lock_guard lock(gPortsLock);
    if (*port >= 0 && *port < kPlayPortCount && !gPorts[static_cast<std::size_t>(*port)]) {
      chosen = *port;
    } else {
      for (int i = 0; i < kPlayPortCount && chosen < 0; ++i) {
        if (!gPorts[static_cast<std::size_t>(i)]) chosen = i;
      }
    }
    if (chosen < 0) return -1;
    gPorts[static_cast<std::size_t>(chosen)] =
        std::make_shared<StreamPlayer>(chosen, header, target);
  }
  // The header is handed on with the rest: the demuxer skips it like the repeated one.
  portOf(chosen)->write(bytes);
  *port = chosen;
  return 0;
}

int StreamWriteToBuf(int port, const std::uint8_t* data, int length) {
  const auto p = portOf(port);
  if (!p || length < 0) return -1;
  if (data == nullptr || length == 0) {
    // Only null together with 0 marks the end. A pointer with length 0, or null with a positive
    // length, does nothing and still returns 0.
    if (data == nullptr && length == 0) p->markEnd();
    return 0;
  }
  return p->write(platform::ConstBytes(data, static_cast<std::size_t>(length))) ? 0 : 1;
}

int CloseStream(int* port) {
  if (port == nullptr || *port < 0 || *port >= kPlayPortCount) return -1;
  std::shared_ptr<StreamPlayer> p;
  {
    std::lock_guard lock(gPortsLock);
    // Moving the pointer out leaves the slot null, so of two calls closing the same port only one
    // gets the player. shutdown() then waits for the play thread outside the lock, and the other
    // ports stay usable meanwhile.
    p = std::move(gPorts[static_cast<std::size_t>(*port)]);
  }
  if (!p) return -1;
  p->shutdown();
  *port = -1;
  return 0;
}

int PlayControl(int port, PLAY_HWND /*window*/, int command, int value) {
  const auto p = portOf(port);
  return p && p->control(command, value) ? 0 : -1;
}

int GetSetPosTimeFrame(int port, int mode, std::int32_t* /*first*/, std::int32_t* second,
                       std::int32_t* third) {
  const auto p = portOf(port);
  if (!p) return -1;
  switch (mode) {
    case kPlayPosTime:
      if (second == nullptr) return -1;
      *second = p->playedSeconds();
      return 0;
    case kPlayPosFrames:
      if (third == nullptr) return -1;
      *third = p->playedFrames();
      return 0;
    case kPlayPosTotalFrames: {
      if (third == nullptr) return -1;
      // The -1 for "not known yet" is stored in *third too, beside the failing return value.
      const std::int32_t total = p->totalFrames();
      *third = total;
      return total >= 0 ? 0 : -1;
    }
    default:
      return -1;
  }
}

int OpenCloseAudio(int port, int on, int volume) {
  const auto p = portOf(port);
  if (!p) return -1;
  p->setSound(on != 0, volume);
  return 0;
}

int CaptureBMP(int port, const char* path) {
  const auto p = portOf(port);
  if (!p || path == nullptr) return -1;
  const QImage picture = p->currentPicture();
  if (picture.isNull()) return -1;
  return picture.save(QString::fromUtf8(path), "BMP") ? 0 : -1;
}

namespace platform {

PlayerPortStats playerPortStats(int port) {
  const auto p = portOf(port);
  return p ? p->stats() : PlayerPortStats{};
}

int playerOpenPorts() {
  std::lock_guard lock(gPortsLock);
  int n = 0;
  for (const auto& p : gPorts) n += p ? 1 : 0;
  return n;
}

}  // namespace platform
