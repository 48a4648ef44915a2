#pragma once

#include <QString>
#include <optional>

// Where the hosting page came from. The browser answered with the page's URL in double quotes
// followed by further quoted fields; here the URL is the program's argument, handed over in
// that same form so that one set of host and port rules serves both.
struct HostAndPort {
  QString host;
  int port = 80;
  friend bool operator==(const HostAndPort&, const HostAndPort&) = default;
};

// The program's URL argument as the browser would have answered: "\"<url>\",\"<title>\"".
// A bare host ("192.168.1.5", "192.168.1.5:8080") is taken as "http://" plus it. Empty when
// there is no argument.
QString GetHostPageURL(const QString& argument);

// The web host named by an answer of GetHostPageURL, or nothing when it names none.
std::optional<HostAndPort> FindWebHost(const QString& pageUrl);

// Whether a command-line URL is well formed enough to start with: an http URL (or a bare
// host[:port]) with a host, and a port of 1..65535 when one is given.
bool IsUsableStartUrl(const QString& argument, QString* reason);
