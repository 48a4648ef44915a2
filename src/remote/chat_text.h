#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How a chat message, as the peer sent it (GBK, CR LF line ends), becomes lines of the
// conversation. A message may be as long as the wire allows; what is shown of it is bounded so
// that one message costs the window little, whatever a peer sends.
namespace remote {

// The bytes of a message shown at most; the rest is cut at a character and said so.
inline constexpr qsizetype kShownMessageBytes = 8 * 1024;
// A longer line is broken for display: long lines are what makes laying text out slow.
inline constexpr qsizetype kShownLineChars = 200;

// Whether a chat message read so far may end here: its header line and at least one text line
// are there, each ended by CR LF.
bool chatMessageMayEnd(const QByteArray& bytes);

// The conversation's lines for a message that arrived from a peer: `prefix` ("[From：addr]    ")
// before its first line, CR LF and CR taken as line ends and trailing ones dropped, cut after
// kShownMessageBytes on a GBK character boundary with a visible mark, and every line at most
// kShownLineChars characters long.
QStringList chatDisplayLines(const QString& prefix, const QByteArray& gbk);

// The same for a text of our own (already Unicode, never cut).
QStringList chatDisplayLines(const QString& text);

}  // namespace remote
