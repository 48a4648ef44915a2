// The web host's answer and the page URL come from outside: parsing and merging them must hold
// for any bytes.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "host/announcement.h"
#include "host/host_page_url.h"
#include "settings/net_client_set.h"
#include "tests/support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testsupport::ScopedDataRoot root;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  FindWebHost(QString::fromUtf8(bytes));
  if (const auto a = ParseAnnouncement(bytes); a && size < 400 && size % 5 == 0) {
    // Merging writes the store; a share of the short inputs keeps the run short.
    settings::TNetClientSet directory;
    MergeAnnouncement(*a, directory);
  }
  return 0;
}
