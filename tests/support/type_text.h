#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace testsupport {

// Types text into a widget key by key, as a keyboard with an input method would; unlike
// QTest::keyClicks it takes any character, Chinese ones too.
inline void typeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, c, {});
}

}  // namespace testsupport
