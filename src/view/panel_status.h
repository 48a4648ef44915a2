#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "net/panel_state.h"

// The one-line state of a panel's stream, over its backdrop: connecting, no answer, refused,
// decoder failure. While the stream reconnects it shows the last picture darkened, with the
// line and the time since the loss, counted every second. Lets the mouse through to the panel.
// UI thread.
class TPanelStatus : public QWidget {
 public:
  explicit TPanelStatus(QWidget* panel);

  // Shown for every state but Idle and Playing. lostAtMs: steady-clock milliseconds of the
  // loss (Reconnecting only); picture: the last one shown (may be null).
  void Show(TLinkState state, std::int64_t lostAtMs, const QImage& picture);
  TLinkState State() const { return state_; }
  // The line as it reads now, e.g. "正在重新连接… 0:07".
  QString Line() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TLinkState state_ = TLinkState::Idle;
  std::int64_t lostAtMs_ = 0;
  QImage picture_;
  QTimer clock_;
};
