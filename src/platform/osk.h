#pragma once

#include <QString>
#include <QStringList>

// The on-screen keyboard: the first of the known keyboard programs found on PATH, started on
// its own so it outlives the window that asked for it. Any window with a keyboard button uses
// it (the connection settings, remote administration).
namespace platform {

// Looked for in this order.
inline const QStringList kOnScreenKeyboards = {QStringLiteral("onboard"),
                                               QStringLiteral("florence")};

// What the operator is told when no keyboard program is installed.
inline const QString kNoOnScreenKeyboardText =
    QStringLiteral("没有找到屏幕键盘程序（onboard 或 florence），请先安装其中之一。");

// Starts the keyboard; the program started, or empty when none is installed or it would not
// start. searchPath: a PATH-like list of folders, empty for the process's PATH.
QString startOnScreenKeyboard(const QString& searchPath = {});

}  // namespace platform
