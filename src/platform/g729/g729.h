#pragma once

#include <cstdint>
#include <memory>
#include <span>

// G.729 speech in the usual packed form: a 10-byte frame codes 80 samples (10 ms) of 8000 Hz
// mono 16-bit speech. Voice datagrams carry six frames (60 bytes) and decode to 960 bytes.
namespace platform {

inline constexpr int kG729FrameBytes = 10;
inline constexpr int kG729FrameSamples = 80;

struct G729DecoderState;
struct G729EncoderState;
struct G729DecoderFree {
  void operator()(G729DecoderState* s) const;
};
struct G729EncoderFree {
  void operator()(G729EncoderState* s) const;
};

// One decoder channel. Not thread-safe: one caller at a time.
class G729Decoder {
 public:
  G729Decoder();
  bool valid() const { return state_ != nullptr; }
  // Decodes whole frames of `coded` into `pcm`; a partial frame at the end and frames that do
  // not fit are left out. Returns the samples written.
  int decode(std::span<const std::uint8_t> coded, std::span<std::int16_t> pcm);

 private:
  std::unique_ptr<G729DecoderState, G729DecoderFree> state_;
};

// One encoder channel (no voice activity detection, so every frame is 10 bytes).
class G729Encoder {
 public:
  G729Encoder();
  bool valid() const { return state_ != nullptr; }
  // Encodes whole 80-sample frames of `pcm` into `coded`; returns the bytes written.
  int encode(std::span<const std::int16_t> pcm, std::span<std::uint8_t> coded);

 private:
  std::unique_ptr<G729EncoderState, G729EncoderFree> state_;
};

}  // namespace platform

// The codec calls the voice receiver makes. They share one decoder and one encoder state for
// the whole program, each behind its own lock, so any thread may call them. Each init starts
// its state afresh.
void G729InitEncoder();
void G729InitDecoder();
// Decodes the first inputLength bytes at `input` (whole frames only) into `output`, which has
// room for 960 bytes; *outputLength receives the PCM bytes produced (0 on any failure).
void G729Decode(const std::uint8_t* input, int inputLength, std::uint8_t* output,
                std::int32_t* outputLength);
// Encodes inputLength bytes of 16-bit PCM (whole 80-sample frames) at `input` into `output`,
// which has room for outputCapacity bytes; *outputLength receives the bytes produced.
void G729Encode(const std::uint8_t* input, int inputLength, std::uint8_t* output,
                int outputCapacity, std::int32_t* outputLength);
