/*
 * Codes and decodes G.729 through bcg729, in whole frames. The two classes each own a library
 * channel, which carries state from one frame to the next. The free functions at the end share one
 * decoder and one encoder for the process, each behind its own mutex, so decoding and encoding do
 * not block each other. The matching init function has to run first: until then a call yields zero
 * bytes.
 */
#include "platform/g729/g729.h"

#include <cstring>
#include <mutex>

// The library's headers carry no C++ linkage guards.
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace platform {

struct G729DecoderState {
  bcg729DecoderChannelContextStruct* channel;
};
struct G729EncoderState {
  bcg729EncoderChannelContextStruct* channel;
};

void G729DecoderFree::operator()(G729DecoderState* s) const {
  if (s == nullptr) return;
  if (s->channel != nullptr) closeBcg729DecoderChannel(s->channel);
  delete s;
}

void G729EncoderFree::operator()(G729EncoderState* s) const {
  if (s == nullptr) return;
  if (s->channel != nullptr) closeBcg729EncoderChannel(s->channel);
  delete s;
}

G729Decoder::G729Decoder() {
  // When the library gives no channel, state_ stays null and decode() returns 0.
  if (auto* channel = initBcg729DecoderChannel()) state_.reset(new G729DecoderState{channel});
}

int G729Decoder::decode(std::span<const std::uint8_t> coded, std::span<std::int16_t> pcm) {
  if (!state_) return 0;
  // Only frames that are complete in `coded` and fit whole in `pcm` are decoded; what is left over
  // is ignored, not kept for the next call.
  const std::size_t frames =
      std::min(coded.size() / kG729FrameBytes, pcm.size() / kG729FrameSamples);
  for (std::size_t f = 0; f < frames; ++f) {
    // The three zeros mean that the frame is not erased, is not a silence descriptor and carries
    // no RFC 3389 payload.
    bcg729Decoder(state_->channel, coded.data() + f * kG729FrameBytes, kG729FrameBytes, 0, 0, 0,
                  pcm.data() + f * kG729FrameSamples);
  }
  return static_cast<int>(frames) * kG729FrameSamples;
}

G729Encoder::G729Encoder() {
  // The 0 turns voice activity detection off.
  if (auto* channel = initBcg729EncoderChannel(0)) state_.reset(new G729EncoderState{channel});
}

int G729Encoder::encode(std::span<const std::int16_t> pcm, std::span<std::uint8_t> coded) {
  if (!state_) return 0;
  const std::size_t frames =
      std::min(pcm.size() / kG729FrameSamples, coded.size() / kG729FrameBytes);
  int written = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    std::uint8_t length = 0;
    std::uint8_t frame[kG729FrameBytes]{};
    bcg729Encoder(state_->channel, pcm.data() + f * kG729FrameSamples, frame, &length);
    // Without voice activity detection every frame is a full one.
    if (length != kG729FrameBytes) length = kG729FrameBytes;
    std::memcpy(coded.data() + written, frame, length);
    written += length;
  }
  return written;
}

}  // namespace platform

namespace {

// 960 bytes are 480 samples, or six G.729 frames of 80 samples. Longer input is cut there: of 70
// coded bytes, the first 60 are decoded. G729Decode takes no output capacity, so the caller's
// buffer must have room for this many bytes.
constexpr int kMaxDecodedBytes = 960;

std::mutex decoderLock;
// guarded by decoderLock
std::unique_ptr<platform::G729Decoder> sharedDecoder;
std::mutex encoderLock;
// guarded by encoderLock
std::unique_ptr<platform::G729Encoder> sharedEncoder;

}  // namespace

void G729InitEncoder() {
  // Built before the lock is taken, so a thread that is encoding does not wait for the setup.
  // Calling this again replaces the shared encoder and drops the state it carried between frames.
  auto fresh = std::make_unique<platform::G729Encoder>();
  std::lock_guard lock(encoderLock);
  sharedEncoder = std::move(fresh);
}

void G729InitDecoder() {
  auto fresh = std::make_unique<platform::G729Decoder>();
  std::lock_guard lock(decoderLock);
  sharedDecoder = std::move(fresh);
}

void G729Decode(const std::uint8_t* input, int inputLength, std::uint8_t* output,
                std::int32_t* outputLength) {
  if (outputLength == nullptr) return;
  *outputLength = 0;
  if (input == nullptr || output == nullptr || inputLength <= 0) return;
  std::int16_t pcm[kMaxDecodedBytes / 2];
  int samples = 0;
  {
    // Held for the whole decode, since the channel's state changes with each frame and the init
    // function may replace the decoder.
    std::lock_guard lock(decoderLock);
    if (!sharedDecoder) return;
    samples = sharedDecoder->decode({input, static_cast<std::size_t>(inputLength)}, pcm);
  }
  std::memcpy(output, pcm, static_cast<std::size_t>(samples) * 2);
  *outputLength = samples * 2;
}

void G729Encode(const std::uint8_t* input, int inputLength, std::uint8_t* output,
                int outputCapacity, std::int32_t* outputLength) {
  if (outputLength == nullptr) return;
  *outputLength = 0;
  if (input == nullptr || output == nullptr || inputLength <= 0 || outputCapacity <= 0) return;
  std::lock_guard lock(encoderLock);
  if (!sharedEncoder) return;
  const std::size_t samples = static_cast<std::size_t>(inputLength) / 2;
  // PCM bytes may sit at any address; copy them into aligned samples frame by frame.
  int written = 0;
  // A last partial frame is dropped: 500 input bytes are 250 samples, so three frames are coded
  // and 10 samples are left out.
  for (std::size_t at = 0; at + platform::kG729FrameSamples <= samples;
       at += platform::kG729FrameSamples) {
    // Stops before a frame that would not fit; a capacity of 25 bytes takes two 10-byte frames.
    if (written + platform::kG729FrameBytes > outputCapacity) break;
    std::int16_t frame[platform::kG729FrameSamples];
    std::memcpy(frame, input + at * 2, sizeof frame);
    written += sharedEncoder->encode(frame, {output + written, platform::kG729FrameBytes});
  }
  *outputLength = written;
}
