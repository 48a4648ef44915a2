#pragma once

#include <QEvent>
#include <QObject>
#include <QtGlobal>

// Posted window messages: a Qt event carrying the message number and two integer parameters,
// delivered on the receiver's thread. Workers post; only the receiver's thread sends.
namespace platform {

// The first user message number; the program's messages are offsets from it (0x40D = 1024+13).
inline constexpr int kUserMessage = 0x400;

class WindowMessage : public QEvent {
 public:
  WindowMessage(int message, qintptr wParam, qintptr lParam)
      : QEvent(eventType()), message_(message), wParam_(wParam), lParam_(lParam) {}
  static QEvent::Type eventType();
  int message() const { return message_; }
  qintptr wParam() const { return wParam_; }
  qintptr lParam() const { return lParam_; }

 private:
  int message_;
  qintptr wParam_;
  qintptr lParam_;
};

// Thread-safe; the receiver handles it later on its own thread. Does nothing for null.
void postMessage(QObject* receiver, int message, qintptr wParam, qintptr lParam);
// Delivers it now; the caller must be on the receiver's thread.
void sendMessage(QObject* receiver, int message, qintptr wParam, qintptr lParam);

}  // namespace platform
