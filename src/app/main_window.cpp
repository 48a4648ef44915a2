/*
 * Wraps the control form in a top-level window, handing it the page URL and the open-all choice.
 */
#include "app/main_window.h"

#include <QVBoxLayout>

#include "host/kestrova_form.h"

TMainWindow::TMainWindow(const QString& pageUrl, bool openAll) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Kestrova"));
  form_ = new TKestrovaIE_ZK(pageUrl, this);
  form_->setOpenAllOnFirstDirectory(openAll);
  auto* layout = new QVBoxLayout(this);
  // A layout's default margins would move the form away from (0, 0) and break the match between
  // form and window coordinates.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(form_);
  resize(TKestrovaIE_ZK::kWidth, TKestrovaIE_ZK::kHeight);
}

// The form is destroyed with the window, which runs its shut-down sequence.
TMainWindow::~TMainWindow() = default;

QPixmap TMainWindow::grabForm() const {
  return form_->grab();
}
