/*
 * Maps port numbers to shared Port objects and forwards each public call to the one in that slot.
 * A call copies the slot's pointer under the slot's lock and works on the Port after releasing it,
 * so a slow operation never holds up other users of the slot. Opening and closing swap the pointer
 * first and shut the old Port down afterwards; a call that copied it earlier may therefore still
 * reach a Port that is shutting down. Closing also appends the port's final figures to a
 * statistics file when the environment names one.
 */
#include "platform/decoder/t15dec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/decoder/decoder_port.h"
#include "platform/decoder/ffmpeg_handles.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using platform::decoder::Port;

// A port slot hands out shared references, so a feeding thread that holds one while another
// thread closes the port never touches freed memory; the closing thread still ends the decode
// thread itself before it returns.
struct Slot {
  // Protects only the pointer, not the Port behind it.
  std::mutex lock;
  // guarded by lock
  std::shared_ptr<Port> port;
};

std::array<Slot, T15_PORT_COUNT>& portSlots() {
  static std::array<Slot, T15_PORT_COUNT> table;
  return table;
}

// KESTROVA_DECODER_STATS=FILE: one line per closed port, appended, for benchmarks that run
// the whole program and need its decoders' figures (the program closes every port on exit).
void reportClosedPort(int port, const platform::DecoderPortStats& s) {
  // Shared by all ports, so lines from ports closed on different threads are not mixed within this
  // process.
  static std::mutex lock;
  const char* file = std::getenv("KESTROVA_DECODER_STATS");
  if (file == nullptr || *file == '\0') return;
  std::lock_guard guard(lock);
  std::FILE* out = std::fopen(file, "a");
  // Statistics are optional: a file that cannot be opened is ignored and closing the port still
  // succeeds.
  if (out == nullptr) return;
  std::fprintf(out,
               "port=%d decoded=%llu shown=%llu skipped_late=%llu late_episodes=%llu "
               "first_picture_ms=%lld open_ms=%lld output=%dx%d picture=%dx%d behind_p50_ms=%lld "
               "behind_p99_ms=%lld behind_max_ms=%lld\n",
               port, static_cast<unsigned long long>(s.picturesDecoded),
               static_cast<unsigned long long>(s.picturesShown),
               static_cast<unsigned long long>(s.picturesSkippedLate),
               static_cast<unsigned long long>(s.lateEpisodes),
               static_cast<long long>(s.firstPictureMs), static_cast<long long>(s.openMs),
               s.outputWidth, s.outputHeight, s.pictureWidth, s.pictureHeight,
               static_cast<long long>(platform::behindPercentileMs(s, 0.5)),
               static_cast<long long>(platform::behindPercentileMs(s, 0.99)),
               static_cast<long long>(s.behindMaxMs));
  std::fclose(out);
}

// Returns null for a number out of range as well as for a closed port, so callers need one test
// for both.
std::shared_ptr<Port> portAt(int port) {
  if (port < 0 || port >= T15_PORT_COUNT) return nullptr;
  Slot& s = portSlots()[static_cast<std::size_t>(port)];
  std::lock_guard lock(s.lock);
  return s.port;
}

// Does no range check, so callers must do it first. The previous Port is handed back rather than
// released here, which keeps its shutdown and destruction outside the lock.
std::shared_ptr<Port> swapPort(int port, std::shared_ptr<Port> fresh) {
  Slot& s = portSlots()[static_cast<std::size_t>(port)];
  std::lock_guard lock(s.lock);
  std::swap(s.port, fresh);
  return fresh;
}

std::shared_ptr<platform::VideoTarget> targetOf(platform::VideoTarget* window) {
  // shared_from_this needs a target that a shared_ptr already owns; the result keeps it alive
  // while the Port uses it.
  return window != nullptr ? window->shared_from_this() : nullptr;
}

}  // namespace

bool T15_OpenStream(int port, const std::uint8_t* header, int headerLength, int /*mode*/) {
  if (port < 0 || port >= T15_PORT_COUNT || header == nullptr) return false;
  if (headerLength < static_cast<int>(platform::StreamHeader::kSize)) return false;
  const platform::StreamHeader parsed(platform::ConstBytes(header, platform::StreamHeader::kSize));
  if (!parsed.valid()) return false;
  platform::ffmpeg::configureLogging();
  std::shared_ptr<Port> fresh;
  try {
    // Built before the slot is touched: a bad header or a failure here leaves the port's current
    // stream in place.
    fresh = std::make_shared<Port>(port, parsed);
  } catch (const std::exception&) {  // no memory or no thread to be had
    return false;
  }
  auto old = swapPort(port, std::move(fresh));
  if (old) old->shutdown();
  return true;
}

void T15_SetPicQuality(int port, int quality) {
  if (auto p = portAt(port)) p->setQuality(quality);
}

bool T15_Play(int port, platform::VideoTarget* window) {
  auto p = portAt(port);
  return p && p->play(targetOf(window));
}

bool T15_InputData(int port, const std::uint8_t* data, int length, int /*flags*/) {
  // A null pointer with length 0 passes as an empty block; the sign check must precede the cast to
  // size_t, which would turn -1 into a huge length.
  if (length < 0 || (data == nullptr && length > 0)) return false;
  auto p = portAt(port);
  return p && p->input(platform::ConstBytes(data, static_cast<std::size_t>(length)));
}

bool T15_ResetSourceBuffer(int port) {
  auto p = portAt(port);
  if (!p) return false;
  p->resetSource();
  return true;
}

bool T15_Stop(int port) {
  auto p = portAt(port);
  if (!p) return false;
  p->stop();
  return true;
}

bool T15_CloseStream(int port) {
  if (port < 0 || port >= T15_PORT_COUNT) return false;
  // Emptying the slot first makes later calls see a closed port, and of two threads closing at
  // once only one gets the Port; the other returns false.
  auto old = swapPort(port, nullptr);
  if (!old) return false;
  old->shutdown();
  // Read after shutdown, so the line holds the figures as they stand at the end.
  reportClosedPort(port, old->stats());
  return true;
}

bool T15_PlaySound(int port) {
  auto p = portAt(port);
  try {
    return p && p->setSound(true);
  } catch (const std::exception&) {  // the sound output's thread could not be started
    return false;
  }
}

bool T15_CloseSound(int port) {
  auto p = portAt(port);
  return p && p->setSound(false);
}

bool T15_SetDisplayRegion(int port, int region, const T15_RECT* rect, platform::VideoTarget* window,
                          int enable) {
  auto p = portAt(port);
  if (!p || window == nullptr) return false;
  // Stays empty when a region is being removed; `rect` is not looked at then and may be null.
  QRect source;
  if (enable != 0) {
    if (rect == nullptr) return false;
    // Right and bottom are the first column and row outside, as in a window rectangle. A
    // rectangle given corner-first the other way round is the same rectangle.
    const auto clampTo = [](std::int32_t v, int hi) { return std::clamp<std::int32_t>(v, 0, hi); };
    // For left 400 and right 100, l becomes 100 and r becomes 352, a width of 252. A rectangle
    // wholly outside, such as 360 to 400, collapses to 352 on both sides and is refused below as
    // empty.
    const int l = clampTo(std::min(rect->left, rect->right), 352);
    const int r = clampTo(std::max(rect->left, rect->right), 352);
    const int t = clampTo(std::min(rect->top, rect->bottom), 288);
    const int b = clampTo(std::max(rect->top, rect->bottom), 288);
    source = QRect(l, t, r - l, b - t);
    if (source.isEmpty()) return false;
  }
  return p->setRegion(region, source, targetOf(window), enable != 0);
}

namespace platform {

std::int64_t behindPercentileMs(const DecoderPortStats& s, double p) {
  std::uint64_t total = 0;
  for (auto n : s.behindHistogram) total += n;
  if (total == 0) return 0;
  // Rounded up to a whole number of pictures. With 3 pictures in step 0 and 1 in step 2, p 0.5
  // wants 2 and ends in step 0 (10 ms for 10 ms steps), while p 0.99 wants 4 and ends in step 2
  // (30 ms).
  const auto wanted = static_cast<std::uint64_t>(std::ceil(p * static_cast<double>(total)));
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < s.behindHistogram.size(); ++i) {
    seen += s.behindHistogram[i];
    // At least one picture is wanted, otherwise p 0 would stop at the first step even when it is
    // empty.
    if (seen >= std::max<std::uint64_t>(wanted, 1)) {
      return static_cast<std::int64_t>((i + 1) * decoder::Port::kBehindBucketMs);
    }
  }
  // Reached only when more pictures are wanted than were counted, as with p above 1.
  return static_cast<std::int64_t>(s.behindHistogram.size() * decoder::Port::kBehindBucketMs);
}

DecoderPortStats decoderPortStats(int port) {
  auto p = portAt(port);
  // A closed port yields the defaults, with `open` false and firstPictureMs -1.
  return p ? p->stats() : DecoderPortStats{};
}

std::uint64_t decoderPortPictures(int port) {
  auto p = portAt(port);
  return p ? p->picturesDecoded() : 0;
}

bool decoderPortIdle(int port) {
  auto p = portAt(port);
  // False for a closed port too, so false alone does not mean that the decoder is busy.
  return p && p->idle();
}

}  // namespace platform
