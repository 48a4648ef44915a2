#include "app/main_window.h"

#include "host/kestrova_form.h"

TMainWindow::TMainWindow(const QString& pageUrl, bool openAll) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Kestrova"));
  form_ = new TKestrovaIE_ZK(pageUrl, this);
  form_->move(0, 0);
  form_->setOpenAllOnFirstDirectory(openAll);
  setFixedSize(TKestrovaIE_ZK::kWidth, TKestrovaIE_ZK::kHeight);
}

// The form is destroyed with the window, which runs its shut-down sequence.
TMainWindow::~TMainWindow() = default;

QPixmap TMainWindow::grabForm() const {
  return form_->grab();
}
