// The connection settings command: the dialog, then, after OK, a full reload of the grid
// through the batch closer.
#include <QPointer>
#include <QTimer>

#include "host/kestrova_form.h"
#include "net/net_client.h"
#include "settings/net_set_form.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "view/preview.h"
#include "view/thread_close_all.h"
#include "worklog/append_work_log.h"

namespace {

// Stopped receive threads get this long to let go of their panels before the batch close.
constexpr int kReceiverSettleMs = 50;
// A batch that is still running when OK is pressed is waited for, this often.
constexpr int kCloserRetryMs = 100;

void requestFullReload(QPointer<TKestrovaIE_ZK> form) {
  if (form.isNull() || gThreadCloseAll == nullptr) return;
  // The closer refuses while a batch runs; the new directory must still reach the grid.
  if (!gThreadCloseAll->Request(-1, true, true, true, true, -1)) {
    QTimer::singleShot(kCloserRetryMs, form, [form] { requestFullReload(form); });
  }
}

}  // namespace

void TKestrovaIE_ZK::N2Click() {
  if (gNetClientSet == nullptr) return;
  appendWorkLog(9);
  QPointer<TKestrovaIE_ZK> self(this);
  bool stored = false;
  {
    TNetSetForm dialog(*gNetClientSet, this);
    stored = dialog.exec() == QDialog::Accepted;
  }
  if (self.isNull()) return;
  if (!stored) {
    appendWorkLog(11);
    return;
  }
  appendWorkLog(10);
  const int count = gSystemInfo != nullptr ? gSystemInfo->ChannelCount : 0;
  for (int i = 0; i < count && gPreview != nullptr && gNetClient != nullptr; ++i) {
    if (gPreview->Playing(i) && !gNetClient->DataClient(i).ReceiverIdle.load()) {
      gNetClient->StopReceiver(i);
    }
  }
  QTimer::singleShot(kReceiverSettleMs, this, [self] { requestFullReload(self); });
}
