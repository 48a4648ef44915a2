// A day index comes from any host that can answer from the server's address: whatever it
// claims, the remote work log's tree holds at most 101 days, a chosen day at most the pages a
// day can hold, and a chosen page asks for records inside the index's total. The first byte
// chooses the day to open, the second its page; the rest is the index, fitted to its size.
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUdpSocket>
#include <cstdint>
#include <cstdlib>

#include "net/udp_message_client.h"
#include "remote/remote_admin_records.h"
#include "remote/remote_work_log_form.h"
#include "tests/remote/window_fuzz_rig.h"

namespace {

QTreeWidgetItem* nthDay(QTreeWidget* tree, int n) {
  int seen = 0;
  for (int y = 0; y < tree->topLevelItemCount(); ++y) {
    QTreeWidgetItem* year = tree->topLevelItem(y);
    for (int m = 0; m < year->childCount(); ++m) {
      QTreeWidgetItem* month = year->child(m);
      if (n - seen < month->childCount()) return month->child(n - seen);
      seen += month->childCount();
    }
  }
  return nullptr;
}

int dayCount(QTreeWidget* tree) {
  int days = 0;
  for (int y = 0; y < tree->topLevelItemCount(); ++y) {
    for (int m = 0; m < tree->topLevelItem(y)->childCount(); ++m) {
      days += tree->topLevelItem(y)->child(m)->childCount();
    }
  }
  return days;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static remotefuzz::WindowRig& rig = remotefuzz::windowRig();
  static QUdpSocket* server = rig.server;
  static TUDPMessageClient* channel = rig.channel;
  static TRemoteWorkLogForm* form = [] {
    auto* f = new TRemoteWorkLogForm(channel, nullptr);
    f->cb_MainAddr->setEditText(QStringLiteral("127.0.0.1"));
    f->se_UDPMessageServerPort->setValue(server->localPort());
    return f;
  }();

  QByteArray index(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
  index.resize(remote::kWorkLogDayIndexSize, '\0');
  form->sp_Connect->click();
  form->ReplyArrived(index);
  const auto parsed = remote::parseWorkLogDayIndex(index);
  if (!parsed) std::abort();
  QTreeWidget* tree = form->tv_LogDayList;
  const int days = dayCount(tree);
  if (days != static_cast<int>(parsed->days.size()) || days > remote::kMaxLogDays) std::abort();
  if (days == 0) return 0;

  const int chosen = data[0] % days;
  QTreeWidgetItem* day = nthDay(tree, chosen);
  if (day == nullptr) std::abort();
  tree->setCurrentItem(day);
  const remote::LogSpan span = parsed->daySpan(static_cast<std::size_t>(chosen));
  if (span.count < 0 || span.count > remote::kMaxDayRecords) std::abort();
  if (span.count > 0 && (span.first < 0 || std::int64_t{span.first} + span.count >
                                               std::int64_t{parsed->recordTotal})) {
    std::abort();
  }
  const int pages = day->childCount();
  if (pages > remote::kMaxDayPages) std::abort();
  if (span.count > remote::kLogPageRecords && pages != remote::dayPageCount(span)) std::abort();
  if (pages == 0) return 0;
  const int page = data[1] % pages;
  tree->setCurrentItem(day->child(page));
  const remote::LogSpan asked = remote::dayPage(span, page);
  if (asked.count <= 0 || asked.count > remote::kLogPageRecords || asked.first < span.first ||
      std::int64_t{asked.first} + asked.count > std::int64_t{span.first} + span.count) {
    std::abort();
  }
  return 0;
}
