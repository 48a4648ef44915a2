/*
 * Draws a panel's state line over the last picture of its stream. Show stores the state and
 * decides whether the widget is seen; during a reconnect a timer asks for a repaint each second.
 * paintEvent builds the text anew through Line, which works out the elapsed time from the steady
 * clock, so a late tick costs no accuracy.
 */
#include "view/panel_status.h"

#include <QPainter>
#include <algorithm>
#include <chrono>

namespace {

// Dark enough that a frozen picture never passes for live video, light enough to recognise it.
constexpr int kDarkening = 170;

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TPanelStatus::TPanelStatus(QWidget* panel) : QWidget(panel) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  clock_.setInterval(1000);
  connect(&clock_, &QTimer::timeout, this, [this] { update(); });
  hide();
}

void TPanelStatus::Show(TLinkState state, std::int64_t lostAtMs, const QImage& picture) {
  state_ = state;
  lostAtMs_ = lostAtMs;
  // Dropping the picture in other states makes paintEvent skip the backdrop and the darkening.
  picture_ = state == TLinkState::Reconnecting ? picture : QImage();
  const bool shown = state != TLinkState::Idle && state != TLinkState::Playing;
  if (state == TLinkState::Reconnecting) {
    clock_.start();
  } else {
    clock_.stop();
  }
  setVisible(shown);
  if (shown) {
    // The size is taken afresh because the panel may have changed since the last Show.
    setGeometry(parentWidget()->rect());
    raise();
    update();
  }
}

QString TPanelStatus::Line() const {
  QString line = QString::fromUtf8(linkStateText(state_));
  if (state_ == TLinkState::Reconnecting) {
    // Held at zero if lostAtMs_ lies ahead of the clock. 67,000 ms since the loss gives 67 s,
    // shown as 1:07.
    const std::int64_t s = std::max<std::int64_t>(0, (steadyMs() - lostAtMs_) / 1000);
    line += QStringLiteral(" %1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  }
  return line;
}

void TPanelStatus::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!picture_.isNull()) {
    p.drawImage(rect(), picture_);
    p.fillRect(rect(), QColor(0, 0, 0, kDarkening));
  }
  QFont f = font();
  f.setPixelSize(std::clamp(height() / 12, 11, 18));
  p.setFont(f);
  const QString line = Line();
  const QRect band(0, (height() - f.pixelSize() * 2) / 2, width(), f.pixelSize() * 2);
  // A band behind the line keeps it readable over any backdrop picture.
  p.fillRect(band, QColor(0, 0, 0, 140));
  p.setPen(QColor(0xF0, 0xF0, 0xF0));
  p.drawText(band, Qt::AlignCenter, line);
}
