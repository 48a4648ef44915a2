#pragma once

#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/color_adjust.h"
#include "sim/ptz_view.h"
#include "sim/received_log.h"
#include "sim/sim_config.h"
#include "sim/sim_counters.h"

namespace sim {

class VideoClip;

// The DVR's live video ports: channel n on base + n. Each connection sends the 188-byte login;
// a wrong user name or password gets ten 0xFF bytes, a right one the channel's stream header and
// then its stream in real time. "IFrame" requests make the next frame a key frame; "C" stops the
// stream and closes the connection. A channel's colour adjustment is drawn into its clip, which
// its open streams take at their next key frame and new ones start with. Lives on the
// simulator's thread.
class VideoPorts : public QObject {
  Q_OBJECT
 public:
  VideoPorts(const SimConfig& config, ReceivedLog& log, SimCounters& counters);
  ~VideoPorts() override;
  bool listen(const QString& address, int basePort, int channelCount);

  // Simulator's thread. The clip is made on a worker thread (about 0.3 s for CIF) and handed to
  // the channel's streams when done; a newer colour for the channel supersedes one still being
  // made. Neutral values bring back the plain clip.
  void setColor(int channel, const ColorAdjust& color);
  // The same for where the channel's camera looks; the colour and the view make one picture.
  void setPtzFrame(int channel, const PtzFrame& frame);

  // What a misbehaving or restarting server does, for tests and benchmarks (simulator's
  // thread; channel -1: every channel). Closes the channel's open connections in order.
  void closeConnections(int channel);
  // Stops (or resumes) sending on the channel's open connections, which stay open.
  void setStalled(int channel, bool stalled);
  // Goes away: refuses connections and resets every open one, as a server that dies does, but
  // keeps its ports.
  void goAway();
  // Listens again on the ports kept.
  bool comeBack();

 private:
  class ClipWorker;

  void onConnection(int channel);
  template <typename Fn>
  void forEachSession(int channel, Fn fn);
  void onClipMade(int channel, std::uint64_t generation, std::shared_ptr<const VideoClip> clip);
  std::shared_ptr<const VideoClip> clipOf(int channel) const;
  void remake(int channel);

  const SimConfig& config_;
  ReceivedLog& log_;
  SimCounters& counters_;
  std::vector<std::unique_ptr<QTcpServer>> servers_;
  // New sessions of these channels start stalled (set by setStalled).
  std::vector<bool> stalled_;
  // Simulator's thread only, one per channel: the colour asked for last (its generation counts
  // up with each request) and the clip its streams show (null: the plain clip).
  std::vector<std::uint64_t> colorGeneration_;
  std::vector<ColorAdjust> colors_;
  std::vector<PtzFrame> frames_;
  std::vector<std::shared_ptr<const VideoClip>> clips_;
  // Last member: its destructor waits for the clip in the making, before the rest is freed.
  std::unique_ptr<ClipWorker> worker_;
};

}  // namespace sim
