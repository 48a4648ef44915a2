#include "host/host_page_url.h"

#include <QUrl>

namespace {

QString withScheme(const QString& argument) {
  const QString trimmed = argument.trimmed();
  if (trimmed.isEmpty() || trimmed.contains(QLatin1String("://"))) return trimmed;
  return QStringLiteral("http://") + trimmed;
}

}  // namespace

QString GetHostPageURL(const QString& argument) {
  const QString url = withScheme(argument);
  if (url.isEmpty()) return {};
  return QLatin1Char('"') + url + QStringLiteral("\",\"Kestrova\"");
}

std::optional<HostAndPort> FindWebHost(const QString& pageUrl) {
  QString s = pageUrl;
  // Keep what follows the first "/" and the character after it: for a quoted URL that drops
  // the opening quote, the scheme with its colon and both slashes.
  const qsizetype p = s.indexOf(QLatin1Char('/')) + 1;  // 1-based, 0 when there is none
  const qsizetype keep = s.size() - p - 1;
  s = keep > 0 ? s.right(keep) : QString();
  if (const qsizetype q = s.indexOf(QLatin1Char('"')); q >= 0) s.truncate(q);
  if (s.isEmpty()) return std::nullopt;
  if (s.endsWith(QLatin1Char('/'))) s.chop(1);
  if (const qsizetype slash = s.indexOf(QLatin1Char('/')); slash >= 0) s.truncate(slash);
  HostAndPort found;
  // A bracketed IPv6 literal holds colons of its own: the port's colon is the one after "]".
  qsizetype from = 0;
  if (s.startsWith(QLatin1Char('['))) {
    const qsizetype close = s.indexOf(QLatin1Char(']'));
    if (close < 0) return std::nullopt;
    from = close + 1;
    if (from < s.size() && s[from] != QLatin1Char(':')) return std::nullopt;
  }
  if (const qsizetype colon = s.indexOf(QLatin1Char(':'), from); colon >= 0) {
    bool ok = false;
    const int port = s.mid(colon + 1).toInt(&ok);
    found.port = ok ? port : 80;
    s.truncate(colon);
  }
  // A number that is no TCP port names no host to connect to.
  if (found.port < 1 || found.port > 65535) return std::nullopt;
  if (from > 0) s = s.mid(1, from - 2);
  if (s.isEmpty()) return std::nullopt;
  found.host = s;
  return found;
}

bool IsUsableStartUrl(const QString& argument, QString* reason) {
  const QUrl url(withScheme(argument), QUrl::StrictMode);
  auto fail = [&](const QString& why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  if (!url.isValid()) return fail(url.errorString());
  if (url.scheme() != QLatin1String("http"))
    return fail(QStringLiteral("only http URLs are served"));
  if (url.host().isEmpty()) return fail(QStringLiteral("the URL names no host"));
  if (url.port() == 0) return fail(QStringLiteral("port 0 is not a port"));
  return true;
}
