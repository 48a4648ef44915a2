/*
 * Moves the simulated camera heads and draws what they see. A datagram is parsed into a
 * PtzRequest, which handle checks and turns into held buttons, presets or modes on one Head. While
 * a head is moving, a timer calls tick, which advances the exact positions. Both handle and tick
 * end in publish, which rounds a position to whole steps and reports it when it differs from the
 * view last shown. applyPtzFrame then renders such a rounded view from a still picture.
 */
#include "sim/ptz_view.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/gbk.h"
#include "platform/records.h"

namespace sim {
namespace {

// Values of the request's command byte; the numbers in the gaps fall to the default case in
// handle.
enum Command {
  kUp = 0,
  kDown = 1,
  kLeft = 2,
  kRight = 3,
  kZoomOut = 8,
  kZoomIn = 9,
  kAuto = 10,
  kSetPreset = 15,
  kCallPreset = 16,
  kDeletePreset = 17,
  kScan = 18,
};

QString shortString(const std::uint8_t* data, std::size_t size, std::size_t at, int n) {
  return QString::fromStdString(platform::readShortString(platform::ConstBytes(data, size), at, n));
}

// fmod keeps the sign of v, so a negative remainder needs a full turn added: -3 becomes 357.
double wrapDegrees(double v) {
  v = std::fmod(v, 360.0);
  return v < 0 ? v + 360.0 : v;
}

// Halves round away from zero: 12.5 at step 5 gives 15, and -12.5 gives -15.
int roundTo(double v, int step) {
  return static_cast<int>(std::lround(v / step)) * step;
}

}  // namespace

std::optional<PtzRequest> parsePtzDatagram(const QByteArray& datagram) {
  if (datagram.size() != kPtzDatagramSize) return std::nullopt;
  const auto* d = reinterpret_cast<const std::uint8_t*>(datagram.constData());
  const auto n = static_cast<std::size_t>(datagram.size());
  const platform::ConstBytes b(d, n);
  PtzRequest r;
  // A string field of n characters takes n + 1 bytes, the first holding its length. So the
  // addresses fill 0..50 and 51..101, and the user and password fill 108..118 and 119..129, the
  // end of the datagram.
  r.serverAddress = shortString(d, n, 0, 50);
  r.clientAddress = shortString(d, n, 51, 50);
  r.channel = platform::readU8(b, 102);
  r.protocol = platform::readU8(b, 103);
  r.command = platform::readU8(b, 104);
  r.action = platform::readU8(b, 105);
  r.argument1 = platform::readU8(b, 106);
  r.argument2 = platform::readU8(b, 107);
  r.userName = shortString(d, n, 108, 10);
  r.password = shortString(d, n, 119, 10);
  return r;
}

std::string PtzFrame::tag() const {
  return "p" + std::to_string(pan) + "t" + std::to_string(tilt) + "z" + std::to_string(zoom);
}

QImage applyPtzFrame(const QImage& picture, const PtzFrame& f) {
  // Home is the picture itself, so it comes back unconverted and without the caption.
  if (f.isHome() || picture.isNull()) return picture;
  const QImage src = picture.convertToFormat(QImage::Format_RGB32);
  const int w = src.width();
  const int h = src.height();
  QImage out(w, h, QImage::Format_RGB32);
  // Turning right brings the scene on the right into view: the picture moves left. Tilting up
  // moves it down.
  const double dx = f.pan / 360.0 * w;
  const double dy = -f.tilt / 90.0 * h;
  // Source pixels stepped per output pixel: zoom 200 gives 0.5, so half the width fills the whole
  // output. The clamp also keeps a zoom of 0 from dividing by zero.
  const double scale = 100.0 / std::clamp(f.zoom, PtzFrame::kMinZoom, PtzFrame::kMaxZoom);
  const double cx = w / 2.0;
  const double cy = h / 2.0;
  // In C++ -1 % 400 is -1, so the size is added before a second remainder, which gives column 399.
  const auto wrap = [](long v, int size) { return static_cast<int>(((v % size) + size) % size); };
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    const long sy = std::lround(cy + (y - cy) * scale + dy);
    const auto* from = reinterpret_cast<const QRgb*>(src.constScanLine(wrap(sy, h)));
    for (int x = 0; x < w; ++x) {
      // With a 400 pixel width, pan 90 and zoom 100, dx is 100, so output column 0 takes source
      // column 100.
      const long sx = std::lround(cx + (x - cx) * scale + dx);
      row[x] = from[wrap(sx, w)];
    }
  }
  QPainter p(&out);
  QFont font;
  font.setPixelSize(std::max(10, h / 18));
  font.setBold(true);
  p.setFont(font);
  const QString text =
      QStringLiteral("PTZ %1° %2° x%3").arg(f.pan).arg(f.tilt).arg(f.zoom / 100.0, 0, 'f', 2);
  const QRect box(4, h - font.pixelSize() - 8, w - 8, font.pixelSize() + 4);
  // Drawn in black one pixel off, then in yellow on top, so the text stands out on light and dark
  // pictures alike.
  p.setPen(Qt::black);
  p.drawText(box.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text);
  p.setPen(QColor(255, 230, 0));
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
  return out;
}

PtzView::PtzView(std::vector<Account> accounts, int channelCount, int tickMs)
    : accounts_(std::move(accounts)),
      heads_(static_cast<std::size_t>(std::max(0, channelCount))),
      tickSeconds_(std::max(1, tickMs) / 1000.0) {
  // The same floor of 1 ms as tickSeconds_, so distance per tick and timer period agree. The timer
  // stays idle until handle sees a moving head.
  timer_.setInterval(std::max(1, tickMs));
  connect(&timer_, &QTimer::timeout, this, &PtzView::tick);
}

PtzFrame PtzView::frameOf(const Position& p) {
  PtzFrame f;
  // A pan of 358 rounds up to 360, which the remainder brings back to 0.
  f.pan = roundTo(p.pan, PtzFrame::kPanStep) % 360;
  f.tilt = roundTo(p.tilt, PtzFrame::kTiltStep);
  f.zoom = roundTo(p.zoom, PtzFrame::kZoomStep);
  return f;
}

PtzFrame PtzView::frame(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(heads_.size())) return {};
  return frameOf(heads_[static_cast<std::size_t>(channel)].at);
}

bool PtzView::moving(int channel) const {
  if (channel < 0 || channel >= static_cast<int>(heads_.size())) return false;
  const Head& h = heads_[static_cast<std::size_t>(channel)];
  // Two opposite buttons held together count as moving, although tick leaves that axis where it
  // is.
  return h.up || h.down || h.left || h.right || h.zoomIn || h.zoomOut || h.autoMode || h.scanning;
}

// Ends only the motions the head makes by itself; held buttons keep their state.
void PtzView::stopMotion(Head& h) {
  h.autoMode = false;
  h.scanning = false;
}

bool PtzView::handle(const PtzRequest& r) {
  // The channel comes straight from the datagram and indexes heads_ below, so it is checked first.
  if (r.channel < 0 || r.channel >= static_cast<int>(heads_.size())) return false;
  if (findAccount(accounts_, r.userName, r.password) == nullptr) return false;
  Head& h = heads_[static_cast<std::size_t>(r.channel)];
  // Any action other than 0 counts as a stop.
  const bool start = r.action == 0;
  switch (r.command) {
    // A hand on the controls takes the head out of its own motions.
    case kUp:
      if (start) stopMotion(h);
      h.up = start;
      break;
    case kDown:
      if (start) stopMotion(h);
      h.down = start;
      break;
    case kLeft:
      if (start) stopMotion(h);
      h.left = start;
      break;
    case kRight:
      if (start) stopMotion(h);
      h.right = start;
      break;
    case kZoomOut:
      h.zoomOut = start;
      break;
    case kZoomIn:
      h.zoomIn = start;
      break;
    case kAuto:
      h.scanning = false;
      h.autoMode = start;
      break;
    case kSetPreset:
      // The exact position is stored, not the rounded view, so a recall loses nothing.
      if (start) h.presets[r.argument1] = h.at;
      break;
    case kCallPreset:
      if (start) {
        // The head jumps there at once, and an unset preset leaves it and its motion as they were.
        if (const auto it = h.presets.find(r.argument1); it != h.presets.end()) {
          stopMotion(h);
          h.at = it->second;
        }
      }
      break;
    case kDeletePreset:
      if (start) h.presets.erase(r.argument1);
      break;
    case kScan:
      h.autoMode = false;
      // Both presets must exist, or the request just ends a running scan.
      h.scanning = start && h.presets.count(r.argument1) != 0 && h.presets.count(r.argument2) != 0;
      h.scanTarget = r.argument1;
      h.scanOther = r.argument2;
      break;
    default:  // iris, focus and the auxiliary outputs change nothing in the picture
      break;
  }
  // Recalling a preset moves the head without a tick, so its new view is reported here.
  publish(r.channel);
  const bool anyMoving = [&] {
    for (int ch = 0; ch < static_cast<int>(heads_.size()); ++ch) {
      if (moving(ch)) return true;
    }
    return false;
  }();
  if (anyMoving && !timer_.isActive()) timer_.start();
  return true;
}

void PtzView::tick() {
  bool anyMoving = false;
  for (int ch = 0; ch < static_cast<int>(heads_.size()); ++ch) {
    Head& h = heads_[static_cast<std::size_t>(ch)];
    // At the default 100 ms tick this is 3 degrees. From 0 the head passes 3, 6 and 9, which show
    // as 5, 5 and 10, so the second tick reports nothing.
    const double pan = kPanDegreesPerSecond * tickSeconds_;
    const double tilt = kTiltDegreesPerSecond * tickSeconds_;
    const double zoom = kZoomPercentPerSecond * tickSeconds_;
    Position& at = h.at;
    if (h.right != h.left) at.pan = wrapDegrees(at.pan + (h.right ? pan : -pan));
    if (h.up != h.down) {
      at.tilt = std::clamp(at.tilt + (h.up ? tilt : -tilt), -1.0 * PtzFrame::kMaxTilt,
                           1.0 * PtzFrame::kMaxTilt);
    }
    if (h.zoomIn != h.zoomOut) {
      at.zoom = std::clamp(at.zoom + (h.zoomIn ? zoom : -zoom), 1.0 * PtzFrame::kMinZoom,
                           1.0 * PtzFrame::kMaxZoom);
    }
    if (h.autoMode) at.pan = wrapDegrees(at.pan + kAutoDegreesPerSecond * tickSeconds_);
    if (h.scanning) {
      // Looked up on each tick, because the preset may have been deleted or set anew during the
      // scan.
      const auto target = h.presets.find(h.scanTarget);
      if (target == h.presets.end()) {
        h.scanning = false;
      } else {
        // Straight towards the target, then back towards the other preset.
        const auto step = [](double from, double to, double by) {
          // min and max stop the step exactly on the target, which is what lets the comparison of
          // doubles below succeed. Pan goes by number, so from 350 to 10 it passes through 180,
          // not 0.
          return from < to ? std::min(to, from + by) : std::max(to, from - by);
        };
        at.pan = step(at.pan, target->second.pan, pan);
        at.tilt = step(at.tilt, target->second.tilt, tilt);
        at.zoom = step(at.zoom, target->second.zoom, zoom);
        if (at.pan == target->second.pan && at.tilt == target->second.tilt &&
            at.zoom == target->second.zoom) {
          std::swap(h.scanTarget, h.scanOther);
        }
      }
    }
    publish(ch);
    anyMoving = anyMoving || moving(ch);
  }
  // handle starts the timer again with the next motion.
  if (!anyMoving) timer_.stop();
}

void PtzView::publish(int channel) {
  Head& h = heads_[static_cast<std::size_t>(channel)];
  const PtzFrame now = frameOf(h.at);
  if (now == h.shown) return;
  // Stored before the callback runs, so a callback that leads back here does not report the same
  // view twice.
  h.shown = now;
  if (onFrameChanged) onFrameChanged(channel, now);
}

}  // namespace sim
