#include "settings/address_box_return.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace settings {

namespace {

class ReturnPresses : public QObject {
 public:
  ReturnPresses(QComboBox* box, QAbstractButton* button)
      : QObject(box), box_(box), button_(button) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != 0) {
      return QObject::eventFilter(watched, event);
    }
    if (QLineEdit* edit = box_->lineEdit()) edit->deselect();
    if (button_ != nullptr && button_->isEnabled() && button_->isVisible()) button_->click();
    return true;
  }

 private:
  QComboBox* const box_;
  QPointer<QAbstractButton> button_;
};

}  // namespace

void pressOnReturn(QComboBox* box, QAbstractButton* button) {
  if (box == nullptr) return;
  auto* filter = new ReturnPresses(box, button);
  box->installEventFilter(filter);
  if (QLineEdit* edit = box->lineEdit()) edit->installEventFilter(filter);
}

}  // namespace settings
