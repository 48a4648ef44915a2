/*
 * Separates the arguments Qt understands from the program's own and checks that a display is there
 * for the GUI. One table of options drives both the recognition of arguments and the help text, so
 * an entry added to it shows up in both. splitQtArguments writes recognised options with one dash
 * and their value as a separate argument, and displayProblem relies on that form when it looks for
 * -platform and -display.
 */
#include "app/qt_options.h"

#include <QtGlobal>
#include <array>

namespace app {
namespace {

// A non-null value makes splitQtArguments take the next argument along with the option, so a wrong
// null here shifts what follows.
struct QtOption {
  const char* name;
  const char* value;  // nullptr for a flag
  const char* help;
};

// QGuiApplication's, the X11 platform's and QApplication's standard options.
constexpr std::array<QtOption, 20> kQtOptions{{
    {"platform", "NAME[:OPTIONS]", "The platform plugin: xcb, wayland, offscreen, vnc, ..."},
    {"platformpluginpath", "PATH", "Where platform plugins are looked for."},
    {"platformtheme", "NAME", "The platform theme."},
    {"plugin", "NAME", "Loads this plugin too."},
    {"qwindowgeometry", "GEOMETRY", "The main window's geometry, WxH+X+Y."},
    {"qwindowicon", "ICON", "The window icon."},
    {"qwindowtitle", "TITLE", "The main window's title."},
    {"reverse", nullptr, "Lays widgets out right to left."},
    {"session", "SESSION", "Restores the session of this name."},
    {"display", "DISPLAY", "The X display to use (instead of $DISPLAY)."},
    {"geometry", "GEOMETRY", "The main window's geometry, WxH+X+Y (X11)."},
    {"name", "NAME", "The application's resource name (X11)."},
    {"title", "TITLE", "The main window's title (X11)."},
    {"visual", "ID", "The X visual to use."},
    {"nograb", nullptr, "Never grabs the mouse or keyboard (X11)."},
    {"dograb", nullptr, "Grabs as usual even under a debugger (X11)."},
    {"sync", nullptr, "Runs X11 synchronously, for debugging."},
    {"style", "STYLE", "The widget style: Fusion, Windows, ..."},
    {"stylesheet", "FILE", "A style sheet applied to every widget."},
    {"widgetcount", nullptr, "Prints how many widgets were left at exit."},
}};

// The option an argument names ("-style", "--style", "-style=Fusion"), and its inline value.
const QtOption* qtOption(const QString& argument, QString* inlineValue, bool* hasInline) {
  if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-") ||
      argument == QLatin1String("--")) {
    return nullptr;
  }
  // For "--style=Fusion" the dashes go first, the '=' is then at 5, and the result is the name
  // "style" with the inline value "Fusion".
  QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
  *hasInline = false;
  const qsizetype eq = name.indexOf(QLatin1Char('='));
  if (eq >= 0) {
    *inlineValue = name.mid(eq + 1);
    *hasInline = true;
    name.truncate(eq);
  }
  for (const QtOption& o : kQtOptions) {
    // A flag with an inline value, such as "-sync=1", does not match and stays with the program's
    // own arguments.
    if (name == QLatin1String(o.name) && (o.value != nullptr || !*hasInline)) return &o;
  }
  return nullptr;
}

}  // namespace

SplitArguments splitQtArguments(const QStringList& arguments) {
  SplitArguments out;
  if (arguments.isEmpty()) return out;
  out.ours << arguments.front();
  out.qt << arguments.front();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QLatin1String("--")) {  // the rest is ours, whatever it looks like
      // The "--" itself goes along, so it still marks the end of the options in our list.
      out.ours << arguments.mid(i);
      break;
    }
    QString inlineValue;
    bool hasInline = false;
    const QtOption* o = qtOption(a, &inlineValue, &hasInline);
    if (o == nullptr) {
      out.ours << a;
      continue;
    }
    // Qt reads "-name value"; an inline value is given to it that way too.
    out.qt << QLatin1Char('-') + QLatin1String(o->name);
    if (o->value == nullptr) continue;
    if (hasInline) {
      out.qt << inlineValue;
    } else if (i + 1 < arguments.size()) {
      // Stepping i here keeps the value from being read as an argument itself.
      out.qt << arguments[++i];
    } else {
      out.missingValue = a;
      // The name is already in the list, so it is taken out again and Qt does not see an option
      // without its value.
      out.qt.removeLast();
    }
  }
  return out;
}

QString qtOptionsHelp() {
  QString text = QStringLiteral("\nQt options (one dash or two):\n");
  for (const QtOption& o : kQtOptions) {
    QString left = QStringLiteral("  -") + QLatin1String(o.name);
    if (o.value != nullptr) left += QLatin1Char(' ') + QLatin1String(o.value);
    text += left.leftJustified(36) + QLatin1Char(' ') + QLatin1String(o.help) + QLatin1Char('\n');
  }
  return text;
}

std::optional<QString> displayProblem(const QStringList& qtArguments) {
  QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  bool displayGiven = false;
  // The list starts with the program name, and stopping one short of the end guarantees that a
  // value follows. A -platform here replaces the QT_QPA_PLATFORM setting, and the last one wins.
  for (qsizetype i = 1; i + 1 < qtArguments.size(); ++i) {
    if (qtArguments[i] == QLatin1String("-platform")) platform = qtArguments[i + 1];
    if (qtArguments[i] == QLatin1String("-display")) displayGiven = true;
  }
  // "xcb:option;wayland" tries xcb first; its own options follow a colon.
  platform = platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY") || displayGiven;
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  // Platforms not tested for below, such as offscreen, keep this true. With no platform named,
  // either display will do.
  bool usable = true;
  if (platform.isEmpty()) {
    usable = x11 || wayland;
  } else if (platform == QLatin1String("xcb")) {
    usable = x11;
  } else if (platform.startsWith(QLatin1String("wayland"))) {
    usable = wayland;
  }
  if (usable) return std::nullopt;
  return QStringLiteral("no display: set DISPLAY, or use -platform offscreen");
}

}  // namespace app
