#pragma once

#include <QAnyStringView>
#include <utility>

namespace ui {

// Makes a child (a widget, a layout's owner, a timer: any QObject) from the constructor arguments
// given and names it, so the object name that tests, tab orders and screenshots find it by is
// written once:
//   bt_Save = ui::named<QPushButton>("bt_Save", QStringLiteral("Save(&S)"), this);
template <class T, class... Args>
T* named(QAnyStringView name, Args&&... args) {
  auto* object = new T(std::forward<Args>(args)...);
  object->setObjectName(name);
  return object;
}

}  // namespace ui
