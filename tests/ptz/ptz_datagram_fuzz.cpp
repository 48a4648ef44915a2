// What the simulated server makes of any datagram on its message port: a PTZ request only from
// exactly 130 bytes, and any request moves a camera within its limits.
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

#include "sim/ptz_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int argc = 1;
  static char name[] = "ptz_datagram_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
  static sim::PtzView view(sim::defaultAccounts(), 4, 100);
  const QByteArray d(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto r = sim::parsePtzDatagram(d);
  if (r.has_value() != (size == static_cast<std::size_t>(sim::kPtzDatagramSize))) __builtin_trap();
  if (!r) return 0;
  sim::PtzRequest any = *r;
  any.userName.clear();
  any.password.clear();
  any.channel %= 5;
  view.handle(any);
  view.tick();
  for (int ch = 0; ch < 4; ++ch) {
    const sim::PtzFrame f = view.frame(ch);
    if (f.pan < 0 || f.pan >= 360 || f.tilt < -sim::PtzFrame::kMaxTilt ||
        f.tilt > sim::PtzFrame::kMaxTilt || f.zoom < sim::PtzFrame::kMinZoom ||
        f.zoom > sim::PtzFrame::kMaxZoom)
      __builtin_trap();
  }
  return 0;
}
