#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// The command line split in two: Qt's own standard options (-platform, -display, -geometry,
// -style, ...; one dash or two) with their values, which Qt takes when the application object
// is made, and everything else, which is ours. The program name heads both lists.
struct SplitArguments {
  QStringList ours;
  QStringList qt;
  // Set when a Qt option that takes a value came last without one.
  QString missingValue;
};
SplitArguments splitQtArguments(const QStringList& arguments);

// The Qt options section of --help-all.
QString qtOptionsHelp();

// Why the GUI cannot start here ("no display: ..."), or nothing when it can: Qt's X11 and
// Wayland platforms need their display, and Qt would otherwise abort with a core dump.
std::optional<QString> displayProblem(const QStringList& qtArguments);

}  // namespace app
