// The first blocks of a live stream come from the server: the header gathered over reads of
// any size, the refusal bytes, the decoder opened on whatever header arrived and fed the rest.
// Input: byte 0 chooses whether a preview is wanted, byte 1 the read size, the rest is what the
// server sends.
#include <atomic>
#include <cstdint>

#include "net/panel_state.h"
#include "net/tcp_data_client.h"
#include "platform/decoder/video_target.h"

struct StreamFirstBlockFeeder {
  static bool feed(TTCPDataClient& client, const std::uint8_t* data, int length,
                   const std::atomic<bool>& stop) {
    return client.HandleBlock(data, length, stop);
  }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto target = [] {
    auto t = platform::VideoTarget::create();
    t->setDisplaySize(QSize(64, 48));
    return t;
  }();
  // Enough for the header, a refusal and a few pictures; the decoder's own target covers more.
  if (size < 2 || size > 64 * 1024) return 0;
  static const std::atomic<int> channelCount{1};
  const std::atomic<bool> stop{false};
  PanelState panel;
  panel.Window = target.get();
  panel.PreviewRequested = (data[0] & 1) != 0;
  // Each change of a panel's state is told on stderr; starting as playing keeps a run's log to
  // the inputs that end otherwise.
  panel.Link = static_cast<int>(TLinkState::Playing);
  {
    TTCPDataClient client(0, channelCount, nullptr);
    client.Panel = &panel;
    const int block = 1 + data[1] % 97;
    const std::uint8_t* stream = data + 2;
    const int length = static_cast<int>(size - 2);
    for (int pos = 0; pos < length; pos += block) {
      const int n = std::min(block, length - pos);
      if (!StreamFirstBlockFeeder::feed(client, stream + pos, n, stop)) break;
    }
    client.Panel = nullptr;
  }
  return 0;
}
