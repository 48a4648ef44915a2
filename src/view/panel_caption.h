#pragma once

#include <QString>
#include <QWidget>

// What a closed panel says about itself: its channel's number and name, and under them the
// server's name, centred over the backdrop so a wall of closed panels can still be read. Sized
// to the panel; lets the mouse through to it. UI thread.
class TPanelCaption : public QWidget {
 public:
  explicit TPanelCaption(QWidget* panel);

  void SetText(const QString& channel, const QString& server);
  QString Channel() const { return channel_; }
  QString Server() const { return server_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString channel_;
  QString server_;
};
