#pragma once

#include <QPixmap>
#include <QWidget>

class TKestrovaIE_ZK;

// The program's window: its client area is the control form at (0, 0), with no menu bar, so
// form coordinates are window coordinates. 896 x 644 at first and at least that; the form
// takes whatever size the operator gives the window, and the whole screen for its full-screen
// grid.
class TMainWindow : public QWidget {
  Q_OBJECT
 public:
  TMainWindow(const QString& pageUrl, bool openAll);
  ~TMainWindow() override;
  TKestrovaIE_ZK* form() const { return form_; }
  QPixmap grabForm() const;

 private:
  TKestrovaIE_ZK* form_ = nullptr;  // child of the window
};
