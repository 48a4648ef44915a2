#pragma once

#include <array>
#include <cstdint>

#include "platform/decoder/video_target.h"

// The live decoder calls. A port is a panel index, 0 to 48; each open port has a bounded input
// buffer and a decode thread that draws into the display target of a video surface. Every call
// may come from any thread (the receive thread of a connection feeds while the UI thread opens,
// stops and closes) and none waits for a decode thread longer than one picture.

// A source rectangle in the 352 x 288 picture space, whatever the stream's real size.
struct T15_RECT {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};
static_assert(sizeof(T15_RECT) == 16);

inline constexpr int T15_PORT_COUNT = 49;

// Opens the port's stream from its 64-byte stream header (headerLength must be at least 64;
// `mode` is accepted and not used). False for a header that is not ours. Opening an open port
// closes it first.
bool T15_OpenStream(int port, const std::uint8_t* header, int headerLength, int mode);
// 1 (what the live view passes) and below: while every window of the port shows at most a
// quarter of the picture's area (a split screen), pictures from the next key frame on are
// decoded without the deblocking filter, a quarter of the decoding work that cannot be seen at
// that size; a window that grows gets filtered pictures again at once. 2 and above: always the
// full decoding.
void T15_SetPicQuality(int port, int quality);
// Starts decoding into `window` (the display target of a video surface, VideoSurface::handle()),
// replacing the window the port drew into before. A null window decodes without showing. False
// when the port is not open.
bool T15_Play(int port, platform::VideoTarget* window);
// True when the whole block was taken, false when it cannot be taken now (the buffer is full,
// or the port is not open). `flags` is accepted and not used.
bool T15_InputData(int port, const std::uint8_t* data, int length, int flags);
// Drops the data buffered and not yet decoded; pictures resume at the next key frame.
bool T15_ResetSourceBuffer(int port);
// Ends decoding and showing (the window goes black); the stream stays open and its sound switch
// is kept.
bool T15_Stop(int port);
// Releases the stream: its thread, buffer, sound and windows. Returns when they are released.
bool T15_CloseStream(int port);
// Sends the port's audio (G.711 A-law, when the stream header announces it) to the sound output.
bool T15_PlaySound(int port);
bool T15_CloseSound(int port);
// enable 1: draws `rect` of the port's picture into `window`, scaled to the window, replacing
// the region shown before (false for a rectangle with no area inside 352 x 288). enable 0:
// removes the region `region` drawn into `window` (false when there is none). `window` keeps
// its last picture until it is drawn into again.
bool T15_SetDisplayRegion(int port, int region, const T15_RECT* rect, platform::VideoTarget* window,
                          int enable);

namespace platform {

// Counters of one port for tests, benchmarks and diagnostics.
struct DecoderPortStats {
  bool open = false;
  bool playing = false;
  bool soundOn = false;  // the stream's audio goes to a sound output
  std::uint64_t bytesTaken = 0;
  std::uint64_t blocksRefused = 0;
  std::size_t bytesBuffered = 0;
  std::uint64_t picturesDecoded = 0;
  std::uint64_t picturesDamaged = 0;      // decoded with errors concealed
  std::uint64_t picturesShown = 0;        // converted and handed to a window
  std::uint64_t picturesUndeblocked = 0;  // decoded without the deblocking filter
  std::uint64_t decodeErrors = 0;
  std::uint64_t audioSamples = 0;
  std::uint64_t headersSkipped = 0;
  std::uint64_t bytesSkipped = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
  // How far behind the input the pictures are: from the arrival of a picture's last byte to its
  // decoding. Pictures that fell too far behind are skipped up to the next key frame.
  std::int64_t behindMs = 0;     // of the newest picture
  std::int64_t behindMaxMs = 0;  // the most since the port opened
  std::uint64_t picturesSkippedLate = 0;
  std::uint64_t lateEpisodes = 0;  // times skipping began
  // Decoded pictures by how far behind they were, in 10 ms steps (the last step open-ended).
  std::array<std::uint32_t, 256> behindHistogram{};
  std::int64_t openMs = 0;           // since the stream was opened
  std::int64_t firstPictureMs = -1;  // from opening to the first decoded picture
  int outputWidth = 0;               // the size the newest picture was converted to
  int outputHeight = 0;
};

// The percentile `p` (0..1) of a behind histogram, in ms (the upper edge of its step).
std::int64_t behindPercentileMs(const DecoderPortStats& s, double p);

DecoderPortStats decoderPortStats(int port);
// Pictures the port has decoded since it was opened (0 for a closed port): a feeder whose data
// keeps arriving while this stands still is feeding something that makes no picture.
std::uint64_t decoderPortPictures(int port);
// True when the port is open, has nothing buffered and its decode thread waits for data.
bool decoderPortIdle(int port);

}  // namespace platform
