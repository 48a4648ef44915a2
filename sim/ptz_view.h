#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/accounts.h"

// The simulated cameras' pan/tilt heads and lenses. PTZ datagrams on the message port move a
// channel's view: pan and tilt shift the picture, zoom scales it, presets store and recall a
// view, and the dome's scan and the automatic mode move it on their own.
namespace sim {

// The 130-byte PTZ command, as a server reads it (written here independently of the client).
struct PtzRequest {
  QString serverAddress;
  QString clientAddress;
  int channel = 0;  // 0-based on this server
  int protocol = 0;
  int command = 0;
  int action = 0;  // 0 start, 1 stop
  int argument1 = 0;
  int argument2 = 0;
  QString userName;
  QString password;
};
inline constexpr int kPtzDatagramSize = 130;
// Nothing for any other length.
std::optional<PtzRequest> parsePtzDatagram(const QByteArray& datagram);

// Where a camera looks, in the steps its pictures are made at: pan in degrees 0..355 (the
// scene goes round once over the picture's width), tilt in degrees -45..45, zoom in percent
// 100..400.
struct PtzFrame {
  static constexpr int kPanStep = 5;
  static constexpr int kTiltStep = 5;
  static constexpr int kZoomStep = 25;
  static constexpr int kMaxTilt = 45;
  static constexpr int kMinZoom = 100;
  static constexpr int kMaxZoom = 400;

  int pan = 0;
  int tilt = 0;
  int zoom = kMinZoom;

  bool isHome() const { return *this == PtzFrame{}; }
  // Names the pictures this view draws ("p30t-5z150"), for the clip cache.
  std::string tag() const;
  bool operator==(const PtzFrame&) const = default;
};

// The picture as the camera sees it from that view: shifted by pan and tilt (the scene wraps
// round), scaled about its centre by zoom, and the view written in a corner. The same
// picture at home.
QImage applyPtzFrame(const QImage& picture, const PtzFrame& frame);

// The heads of all channels. Lives on the simulator's thread.
class PtzView : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultTickMs = 100;
  // Speeds per second of motion.
  static constexpr double kPanDegreesPerSecond = 30;
  static constexpr double kTiltDegreesPerSecond = 20;
  static constexpr double kZoomPercentPerSecond = 100;
  static constexpr double kAutoDegreesPerSecond = 15;

  PtzView(std::vector<Account> accounts, int channelCount, int tickMs = kDefaultTickMs);

  // A request from a client: ignored (false) for a channel not served or a user or password
  // the server does not know.
  bool handle(const PtzRequest& request);
  // Moves every moving head by one tick (the timer's handler; tests drive it as their clock).
  void tick();
  PtzFrame frame(int channel) const;
  // Whether the channel's head is turning, zooming, scanning or in automatic mode.
  bool moving(int channel) const;

  // Once per change of a channel's view, in whole steps.
  std::function<void(int channel, const PtzFrame& frame)> onFrameChanged;

 private:
  struct Position {
    double pan = 0;
    double tilt = 0;
    double zoom = PtzFrame::kMinZoom;
  };
  struct Head {
    Position at;
    bool up = false, down = false, left = false, right = false;
    bool zoomIn = false, zoomOut = false;
    bool autoMode = false;
    bool scanning = false;
    int scanTarget = -1;  // the preset the scan moves to
    int scanOther = -1;   // and the one after it
    std::map<int, Position> presets;
    PtzFrame shown;
  };

  void stopMotion(Head& h);
  void publish(int channel);
  static PtzFrame frameOf(const Position& p);

  std::vector<Account> accounts_;
  std::vector<Head> heads_;
  QTimer timer_;
  double tickSeconds_;
};

}  // namespace sim
