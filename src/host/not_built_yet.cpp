#include "host/not_built_yet.h"

#include <QMessageBox>

#include "host/kestrova_form.h"
#include "host/skin_image.h"

namespace not_built_yet {

void say(QWidget* parent) {
  auto* box = new QMessageBox(QMessageBox::Information, parent->window()->windowTitle(),
                              QString::fromUtf8(kText), QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("NotBuiltYetBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void wire(TKestrovaIE_ZK& form) {
  // Every control of the form is built now; a control added before its feature goes here.
  (void)form;
}

}  // namespace not_built_yet
