/*
 * Carries window messages as Qt events, queued or delivered at once.
 */
#include "platform/messages.h"

#include <QCoreApplication>

namespace platform {

QEvent::Type WindowMessage::eventType() {
  // Registered once, on first use; every message shares the type.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void postMessage(QObject* receiver, int message, qintptr wParam, qintptr lParam) {
  if (receiver == nullptr) return;
  // The event queue takes ownership and deletes the event, so it must be on the heap.
  QCoreApplication::postEvent(receiver, new WindowMessage(message, wParam, lParam));
}

void sendMessage(QObject* receiver, int message, qintptr wParam, qintptr lParam) {
  if (receiver == nullptr) return;
  WindowMessage msg(message, wParam, lParam);
  QCoreApplication::sendEvent(receiver, &msg);
}

}  // namespace platform
