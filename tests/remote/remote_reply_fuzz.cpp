// Servers' replies to the remote administration windows, and the requests the simulated DVR
// takes, come from the network: reading them must hold for any bytes. The first byte chooses
// the reader; the rest is fitted to that reply's size, so every input reaches the field reads.
#include <QByteArray>
#include <QHostAddress>
#include <cstdint>
#include <cstdlib>

#include "remote/remote_admin_records.h"
#include "sim/remote_admin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  switch (data[0] % 4) {
    case 0: {
      body.resize(remote::kChannelListSize, '\0');
      const auto list = remote::parseChannelList(body);
      if (!list || list->names.size() > remote::kMaxChannels) std::abort();
      break;
    }
    case 1: {
      body.resize(remote::kWorkLogDayIndexSize, '\0');
      const auto index = remote::parseWorkLogDayIndex(body);
      if (!index || index->days.size() > static_cast<std::size_t>(remote::kMaxLogDays))
        std::abort();
      for (std::size_t i = 0; i <= index->days.size(); ++i) {
        const remote::LogSpan span = index->daySpan(i);
        if (span.count < 0 || span.count > remote::kMaxDayRecords) std::abort();
      }
      break;
    }
    case 2: {
      body.resize(remote::kDiskInfoReplySize, '\0');
      const auto info = remote::parseDiskInfo(body);
      if (!info || remote::diskRows(*info).size() > 24) std::abort();
      break;
    }
    default: {
      static sim::RemoteAdmin admin({sim::Account{}}, {QStringLiteral("a"), QStringLiteral("b")},
                                    QStringLiteral("127.0.0.1"));
      std::size_t replies = 0;
      admin.handle(body, QHostAddress::LocalHost, 4000, [&](const QByteArray& r) {
        if (r.isEmpty() || r.size() > remote::kWorkLogDayIndexSize) std::abort();
        ++replies;
      });
      if (replies > sim::RemoteAdmin::kMaxPageRecords + 1) std::abort();
      break;
    }
  }
  return 0;
}
