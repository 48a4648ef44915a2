/*
 * Tries the known keyboard programs in order until one is both found and started.
 */
#include "platform/osk.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

QString startOnScreenKeyboard(const QString& searchPath) {
  // An empty list makes findExecutable search the process's PATH.
  const QStringList folders = searchPath.isEmpty()
                                  ? QStringList{}
                                  : searchPath.split(QDir::listSeparator(), Qt::SkipEmptyParts);
  for (const QString& name : kOnScreenKeyboards) {
    const QString program = QStandardPaths::findExecutable(name, folders);
    if (program.isEmpty()) continue;
    if (QProcess::startDetached(program, {})) return name;
  }
  return {};
}

}  // namespace platform
