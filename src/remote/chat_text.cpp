/*
 * Turns chat text into short lines for display. A peer's GBK bytes are cut at a character
 * boundary, decoded behind their prefix, then split at line ends and broken to length; our own
 * text skips the cut and the decoding. No state is kept between calls.
 */
#include "remote/chat_text.h"

#include <string_view>

#include "platform/gbk.h"

namespace remote {
namespace {

// The longest prefix of `bytes` of at most `limit` bytes that ends between GBK characters: a
// byte 0x81..0xFE leads a two-byte character.
qsizetype gbkCut(const QByteArray& bytes, qsizetype limit) {
  qsizetype i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // With 8191 bytes taken, a two-byte character would make 8193, over the limit of 8192, so the
    // cut stays at 8191.
    const qsizetype length = (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) ? 2 : 1;
    if (i + length > limit) break;
    i += length;
  }
  return i;
}

void appendBroken(QStringList& lines, const QString& line) {
  if (line.size() <= kShownLineChars) {
    lines.append(line);
    return;
  }
  qsizetype at = 0;
  while (at < line.size()) {
    qsizetype length = std::min(kShownLineChars, line.size() - at);
    // A character outside the basic plane stays in one piece.
    if (at + length < line.size() && line[at + length - 1].isHighSurrogate()) --length;
    lines.append(line.mid(at, length));
    at += length;
  }
}

QStringList displayLines(QString text) {
  // CR LF goes first: were lone CRs replaced before it, each CR LF would become two line ends.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  QStringList lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) appendBroken(lines, line);
  return lines;
}

}  // namespace

bool chatMessageMayEnd(const QByteArray& bytes) {
  if (!bytes.endsWith("\r\n")) return false;
  // Two separate line ends are needed: in "a\r\n" the first CR LF is also the last (1 < 1 fails),
  // while "a\r\nb\r\n" passes with 1 < 4.
  const qsizetype first = bytes.indexOf("\r\n");
  return first >= 0 && first < bytes.size() - 2;
}

QStringList chatDisplayLines(const QString& prefix, const QByteArray& gbk) {
  const qsizetype kept = gbkCut(gbk, kShownMessageBytes);
  QString text = prefix + QString::fromStdString(platform::gbkToUtf8(
                              std::string_view(gbk.constData(), static_cast<size_t>(kept))));
  if (kept < gbk.size()) {
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    text += QStringLiteral("……（消息过长，以下 %1 字节未显示）").arg(gbk.size() - kept);
  }
  return displayLines(text);
}

QStringList chatDisplayLines(const QString& text) {
  return displayLines(text);
}

}  // namespace remote
