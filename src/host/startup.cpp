// The start-up and shut-down sequences of the form. Every long-lived object is created here in
// one fixed order and released in another; workers are stopped before what they use is freed.
#include <memory>

#include "host/host_bootstrap.h"
#include "host/kestrova_form.h"
#include "platform/drives.h"
#include "platform/messages.h"
#include "platform/store.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "settings/system_other_set.h"
#include "worklog/append_work_log.h"
#include "worklog/thread_write_log_record.h"
#include "worklog/work_log.h"

namespace {

template <typename T>
void freeGlobal(T*& global) {
  delete global;
  global = nullptr;
}

}  // namespace

void TKestrovaIE_ZK::ActiveFormCreate() {
  // 1. Every start begins from the built-in defaults and what the web host announces; a store
  // that refuses the deletion is read as it is.
  platform::store().deleteKey(platform::kLocalMachine, settings::kVorlxKey);
  platform::ensureDefaultDrives();
  // 2. Workers post their messages to the form from now on.
  gKestrovaForm = this;
  // 3. The tool bar's picture pairs.
  loadPicturePairs();
  // 4. The settings owners first; every later object may read them.
  gArithmetic = new settings::TArithmetic();
  gSystemOtherSet = new settings::TSystemOtherSet();
  gNetClientSet = new settings::TNetClientSet();
  gSystemInfo = new settings::TSystemInfo(*gNetClientSet);
  gWorkLog = new TWorkLog();
  // 7. The workers.
  gThreadWriteLogRecord = new TThreadWriteLogRecord(gWorkLog);
  gThreadWriteLogRecord->Start();
  // 8. The start-up line of the work log.
  appendWorkLog(0);
  // 10. The preview page is shown.
  im_YTCover->raise();
  im_YTUnconver->raise();
  im_PreviewBarClick();
  CurrentTimeTimerTimer();
  // 11. Find the web host and ask it for the directory.
  bootstrap_ = new THostBootstrap(*gNetClientSet, this);
  bootstrap_->onDirectoryStored = [this] {
    // Until the batch closer exists the directory message is posted here: show server 0.
    platform::postMessage(this, kDirectoryChanged, 1, 1);
  };
  hostFound_ = bootstrap_->StartHostBootstrap(GetHostPageURL(pageUrl_));
}

void TKestrovaIE_ZK::FreeAllResources() {
  if (gKestrovaForm != this) return;  // already done
  if (bootstrap_ != nullptr) {
    bootstrap_->ClientSocket().abort();
    delete bootstrap_;
    bootstrap_ = nullptr;
  }
  // 3. Stop the workers; lines still queued for the work log are dropped.
  if (gThreadWriteLogRecord != nullptr) gThreadWriteLogRecord->Stop();
  freeGlobal(gThreadWriteLogRecord);
  // 5. Free what they used.
  freeGlobal(gWorkLog);
  freeGlobal(gSystemInfo);
  freeGlobal(gNetClientSet);
  freeGlobal(gSystemOtherSet);
  freeGlobal(gArithmetic);
  gKestrovaForm = nullptr;
}

void TKestrovaIE_ZK::directoryChanged(qintptr w, qintptr l) {
  if (gNetClientSet == nullptr || gSystemInfo == nullptr) return;
  // 1. Choose the slots.
  if (w <= 0) {
    gNetClientSet->Reload();
  } else if (l > 0) {
    gNetClientSet->SelectServer(static_cast<int>(l - 1));
  } else {
    return;
  }
  // 2. The panel rectangles follow the channel count.
  gSystemInfo->Recalculate();
}
