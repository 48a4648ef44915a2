/*
 * Paints up to two centred lines of text on a translucent dark band in the middle of the widget.
 * SetText stores the strings and asks for a repaint, and paintEvent derives the fonts and the band
 * anew from the current height, so a resize needs no stored sizes.
 */
#include "view/panel_caption.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

TPanelCaption::TPanelCaption(QWidget* panel) : QWidget(panel) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void TPanelCaption::SetText(const QString& channel, const QString& server) {
  channel_ = channel;
  server_ = server;
  update();
}

void TPanelCaption::paintEvent(QPaintEvent*) {
  if (channel_.isEmpty() && server_.isEmpty()) return;
  QPainter p(this);
  // Large enough to read across a room on a big panel, never larger than a small one holds.
  QFont f = font();
  // A height of 180 gives 20 and a second line of 15; a height of 60 gives 6, raised to 10, and 7,
  // raised to 9.
  f.setPixelSize(std::clamp(height() / 9, 10, 28));
  QFont small = f;
  small.setPixelSize(std::max(9, f.pixelSize() * 3 / 4));
  const QFontMetrics fm(f);
  const QFontMetrics sm(small);
  const int lineH = fm.height();
  // Zero here centres a lone first line.
  const int smallH = server_.isEmpty() ? 0 : sm.height();
  const int top = (height() - lineH - smallH) / 2;
  const QRect band(0, top - 2, width(), lineH + smallH + 4);
  p.fillRect(band, QColor(0, 0, 0, 120));
  p.setPen(QColor(0xE8, 0xEE, 0xF4));
  p.setFont(f);
  p.drawText(QRect(0, top, width(), lineH), Qt::AlignCenter,
             fm.elidedText(channel_, Qt::ElideRight, std::max(0, width() - 4)));
  if (!server_.isEmpty()) {
    p.setFont(small);
    p.setPen(QColor(0xA8, 0xB8, 0xC8));
    p.drawText(QRect(0, top + lineH, width(), smallH), Qt::AlignCenter,
               sm.elidedText(server_, Qt::ElideRight, std::max(0, width() - 4)));
  }
}
