#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <Qt>
#include <functional>

#include "platform/messages.h"
#include "playback/replay_form.h"

#include "playback/replay_text_table.h"

// What the player's form, its widget builder and its downloads share. Private to those three
// files.
namespace playback::replay_parts {

inline constexpr int kDefaultVolume = 50000;
inline constexpr int kMaxVolume = 65534;
inline constexpr int kPositionMax = 1000;
inline constexpr int kTimerMs = 500;

// The Chinese text of an English one of the text table.
inline QString T(const char* english) {
  return TranslateText(QString::fromLatin1(english));
}

// Forwards the messages of one network operation to the window while the operation lives. A
// finished operation's relay goes quietly: what it had still queued is dropped with it.
class MessageRelay : public QObject {
 public:
  MessageRelay(QObject* parent, std::function<void(int, qintptr, qintptr)> to)
      : QObject(parent), to_(std::move(to)) {}
  void retire() { to_ = nullptr; }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != platform::WindowMessage::eventType()) return QObject::event(e);
    const auto* m = static_cast<platform::WindowMessage*>(e);
    if (to_) {
      const auto to = to_;  // the handler may retire this relay
      to(m->message(), m->wParam(), m->lParam());
    }
    return true;
  }

 private:
  std::function<void(int, qintptr, qintptr)> to_;
};

}  // namespace playback::replay_parts

namespace playback {

// A client thread and the relay its messages come through.
struct TReplayForm::Operation {
  replay_parts::MessageRelay* relay = nullptr;  // child of the form
  TClientCommThread thread;
  ~Operation() {
    thread.stop();
    relay->retire();
    relay->deleteLater();
  }
};

}  // namespace playback
