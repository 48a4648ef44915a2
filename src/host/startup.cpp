// The start-up and shut-down sequences of the form. Every long-lived object is created here in
// one fixed order and released in another; workers are stopped before what they use is freed.
#include <cstdint>
#include <memory>
#include <string>

#include "alarm/alarm.h"
#include "alarm/alarm_set.h"
#include "alarm/remote_alarm_up_view_form.h"
#include "alarm/thread_alarm_audio.h"
#include "emap/electron_map_form.h"
#include "host/channel_settings_reset.h"
#include "host/fresh_start.h"
#include "host/host_bootstrap.h"
#include "host/kestrova_form.h"
#include "net/auto_get_remoter_host.h"
#include "net/net_client.h"
#include "net/thread_client_check.h"
#include "net/udp_message_client.h"
#include "platform/drives.h"
#include "platform/messages.h"
#include "platform/store.h"
#include "ptz/speed_dome_form.h"
#include "ptz/yuntai.h"
#include "ptz/yuntai_set.h"
#include "remote/net_chat_form.h"
#include "remote/send_and_receive_file_form.h"
#include "settings/arithmetic.h"
#include "settings/kept_channel_settings.h"
#include "settings/net_client_set.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "settings/system_other_set.h"
#include "storage/capture.h"
#include "storage/capture_file_list.h"
#include "storage/capture_set.h"
#include "storage/clear_data_msg_form.h"
#include "storage/disk_manager.h"
#include "storage/thread_capture_package.h"
#include "storage/thread_disk_cycle.h"
#include "view/preview.h"
#include "view/preview_set.h"
#include "view/region_zoom_form.h"
#include "view/thread_close_all.h"
#include "view/thread_open_all.h"
#include "view/thread_open_all_for_alarm_up.h"
#include "voice/net_talk_form.h"
#include "voice/thread_wave_out.h"
#include "voice/wave_out.h"
#include "worklog/append_work_log.h"
#include "worklog/thread_write_log_record.h"
#include "worklog/work_log.h"

namespace {

// "未知": the event table has no entry for a damaged store.
constexpr int kStoreMovedAsideEvent = 74;

template <typename T>
void freeGlobal(T*& global) {
  delete global;
  global = nullptr;
}

}  // namespace

void TKestrovaIE_ZK::ActiveFormCreate() {
  // Every start forgets what the web host announced last time (the announcement replaces its
  // server's entry) and what no window lets the operator set; what the operator saved in a
  // window is kept: the directory the connection settings dialog edits, alarm reactions,
  // capture settings, colours and the other preview records, PTZ records, the per-channel
  // copies of those, and the work log's keep-days. --fresh forgets all of it but the
  // keep-days, without which the writer would trim the log to the default. A store that
  // refuses the deletion is read as it is (the program refuses to run on it).
  auto& store = platform::store();
  std::uint8_t keepDays = 0;
  const bool hadKeepDays = store.readBinary(platform::kLocalMachine, TWorkLog::kStoreKey,
                                            TWorkLog::kStoreValue, &keepDays, 1) == 1;
  if (FreshStart()) {
    storeWiped_ = store.deleteKey(platform::kLocalMachine, settings::kVorlxKey);
    if (hadKeepDays) {
      store.writeBinary(platform::kLocalMachine, TWorkLog::kStoreKey, TWorkLog::kStoreValue,
                        &keepDays, 1);
    }
  } else {
    storeWiped_ = store.deleteKeyExcept(
        platform::kLocalMachine, settings::kVorlxKey,
        {"CLIENT", "ALARM", "CAPTURE", "Preview", "YUTAI", "WorkLog", "Kept"});
  }
  platform::ensureDefaultDrives();
  // Workers post their messages to the form from now on.
  gKestrovaForm = this;
  loadPicturePairs();

  // The settings owners first; every later object may read them.
  gArithmetic = new settings::TArithmetic();
  gSystemOtherSet = new settings::TSystemOtherSet();
  gNetClientSet = new settings::TNetClientSet();
  gSystemInfo = new settings::TSystemInfo(*gNetClientSet);
  gDiskManager = new TDiskManager(
      gSystemInfo->DataPath, [] { return gNetClient != nullptr ? gNetClient->ChannelCount() : 0; });
  gCaptureSet = new TCaptureSet();
  gDiskManager->SetCaptureSet(gCaptureSet);
  gPreviewSet = new TPreviewSet();
  gThreadDiskCycle = new TThreadDiskCycle(*gDiskManager);
  gThreadOpenAll = new TThreadOpenAll(this);
  gThreadCloseAll = new TThreadCloseAll(this);
  // Each batch thread refuses to start while the other runs.
  gThreadOpenAll->SetPeer(gThreadCloseAll);
  gThreadCloseAll->SetPeer(gThreadOpenAll);
  // A form made after an earlier one was destroyed may start client checks again.
  TThreadClientCheck::AllowStarts();
  gNetClient = new TNetClient(*gNetClientSet, *gSystemInfo);
  gWorkLog = new TWorkLog();
  gUDPMessageClient = new TUDPMessageClient(this, TUDPMessageClient::kAlarmPort);
  gPreview = new TPreview(this, this,
                          {gSystemInfo, gNetClientSet, gPreviewSet, gNetClient, gUDPMessageClient});
  gPreview->SetBatchThreads(gThreadOpenAll, gThreadCloseAll);
  regionZoom_ = new TRegionZoomWindow(
      [](int port) -> std::string {
        if (gDiskManager == nullptr) return {};
        const std::string file = gDiskManager->MakeFileName(port, 2);
        const auto folderEnd = file.rfind('\\');
        if (file.empty() || folderEnd == std::string::npos) return {};
        if (TDiskManager::ForceFolders(file.substr(0, folderEnd)) != 0) return {};
        const auto real = platform::mapDosPath(file);
        return real ? real->string() : std::string();
      },
      this);
  gPreview->SetRegionZoom(regionZoom_);
  gThreadOpenAll->SetPanels(gPreview);
  gThreadCloseAll->SetPanels(gPreview);
  layOutPanels();

  gCapture = new TCapture(*gNetClient, *gDiskManager, *gCaptureSet, this);
  gPreview->SetRecorder(gCapture);
  gThreadOpenAll->SetRecorder(gCapture);
  gThreadCloseAll->SetRecorder(gCapture);

  gYunTaiSet = new TYunTaiSet(gSystemInfo->DataPath);
  gYunTai = new TYunTai(
      this, {gSystemInfo, gNetClientSet, gYunTaiSet, gPreview, gNetClient, gUDPMessageClient});
  gPreview->SetSteering(gYunTai);
  gThreadOpenAllForAlarmUp = new TThreadOpenAllForAlarmUp();
  gThreadOpenAllForAlarmUp->SetPanels(gPreview);
  gThreadOpenAllForAlarmUp->SetRecorder(gCapture);
  gWaveOut = new TWaveOut();
  gThreadWaveOut = new TThreadWaveOut();
  gWaveOut->SetNotifyThread(gThreadWaveOut);
  gThreadWriteLogRecord = new TThreadWriteLogRecord(gWorkLog);
  gThreadWriteLogRecord->Start();
  gCaptureFileList = new TCaptureFileList(*gCaptureSet, gNetClient->ChannelCount());
  gThreadCapturePackage = new TThreadCapturePackage(*gCapture);
  gCapture->SetPackageThread(gThreadCapturePackage);
  appendWorkLog(0);
  if (const auto& aside = store.movedAside(); !aside.empty()) {
    // The log's texts hold 20 bytes each: the store's name, then the suffix it was kept under.
    const std::string kept = aside.filename().string();
    const std::string name = store.file().filename().string();
    appendWorkLog(kStoreMovedAsideEvent, -1, -1, -1, name,
                  kept.size() > name.size() + 1 ? kept.substr(name.size() + 1) : kept);
  }

  gElectronMapForm = new TElectronMapForm(gNetClientSet, gSystemInfo->DataPath, this);
  gSpeedDomeForm = new TSpeedDomeForm(this, gYunTai, gSystemInfo, [](const std::string& folder) {
    return TDiskManager::ForceFolders(folder) == 0;
  });
  gYunTai->SetSpeedDome(gSpeedDomeForm);
  gClearDataMSGForm = new TClearDataMSGForm(*gDiskManager, gSystemInfo->DataPath, this);
  gDiskManager->SetMessageWindow(gClearDataMSGForm);
  // The long-lived windows, hidden. Without its port the voice receiver is left out.
  gNetTalkForm = TNetTalkForm::Create(*gWaveOut, TNetTalkForm::kDefaultPort, this).release();
  gSendAndReceiveFileForm = new TSendAndReceiveFileForm(*gArithmetic, *gNetClientSet, this);
  gNetChatForm = new TNetChatForm(*gArithmetic, *gNetClientSet, *gSystemInfo, this);
  N13->setEnabled(true);
  startAlarms();
  // The panels shown from the stored directory get their channels' saved settings.
  settings::SetPanelChannelKey(CurrentPanelChannelKey);
  ResetChannelSettings(false);
  gAlarm->SetMap(gElectronMapForm);
  if (N_ElectronMap != nullptr) N_ElectronMap->setEnabled(true);

  im_YTRecover->raise();  // above the pan/tilt pad, under its cover
  im_YTCover->raise();
  im_YTUnconver->raise();
  im_PreviewBarClick();
  CurrentTimeTimerTimer();
  wireGrid();

  bootstrap_ = new THostBootstrap(*gNetClientSet, this);
  bootstrap_->onDirectoryStored = [this] {
    showGridNotice({});
    // Everything closes first; the closer then posts the directory message that shows the
    // announced server (entry 0).
    if (gThreadCloseAll != nullptr) gThreadCloseAll->Request(-1, true, true, true, true, 0);
  };
  bootstrap_->onHostClosed = [this] { closePreviewsOneByOne(0); };
  bootstrap_->onUnreachable = [this](const QString& where) {
    showGridNotice(QStringLiteral("无法连接 %1").arg(where));
  };
  hostFound_ = bootstrap_->StartHostBootstrap(GetHostPageURL(pageUrl_));
  if (hostFound_) {
    gAutoGetRemoterHost =
        new TAutoGetRemoterHost(*gNetClientSet, *gSystemOtherSet, *gArithmetic, gNetClient);
    gAutoGetRemoterHost->StartReceiveThread();
    gAutoGetRemoterHost->StartRequestThread();
  }
}

void TKestrovaIE_ZK::FreeAllResources() {
  if (gKestrovaForm != this) return;  // already done
  settings::SetPanelChannelKey(nullptr);
  if (bootstrap_ != nullptr) {
    delete bootstrap_;
    bootstrap_ = nullptr;
  }
  if (gThreadDiskCycle != nullptr) gThreadDiskCycle->Stop();
  // The opener first, and no late permission may reopen a panel after the close below.
  if (gThreadOpenAll != nullptr) gThreadOpenAll->Stop();
  TThreadClientCheck::StopAll();
  // Close preview and recording of every panel, posting nothing, and end the closer.
  if (gThreadCloseAll != nullptr) gThreadCloseAll->CloseEverythingAndStop();
  if (gThreadOpenAllForAlarmUp != nullptr) gThreadOpenAllForAlarmUp->Stop();
  // No report reaches the engine from now on, and the sound loop ends.
  if (gUDPMessageClient != nullptr) gUDPMessageClient->SetAlarmSink(nullptr);
  if (gAlarm != nullptr) gAlarm->SetMap(nullptr);
  if (gThreadAlarmAudio != nullptr) gThreadAlarmAudio->Stop();
  // Lines still queued for the work log are dropped.
  if (gThreadWriteLogRecord != nullptr) gThreadWriteLogRecord->Stop();
  if (gThreadWaveOut != nullptr) {
    gThreadWaveOut->PostQuit();
    gThreadWaveOut->Wait();
  }
  if (gThreadCapturePackage != nullptr) gThreadCapturePackage->Stop();
  if (gNetClient != nullptr) gNetClient->DisconnectAll();

  freeGlobal(gAutoGetRemoterHost);
  freeGlobal(gAlarm);
  freeGlobal(gRemoteAlarmUpViewForm);
  freeGlobal(gThreadAlarmAudio);
  freeGlobal(gAlarmSet);
  if (N13 != nullptr) N13->setEnabled(false);
  freeGlobal(gNetChatForm);
  freeGlobal(gSendAndReceiveFileForm);
  freeGlobal(gNetTalkForm);  // closes the playback device; played blocks are freed at once
  if (gDiskManager != nullptr) gDiskManager->SetMessageWindow(nullptr);
  freeGlobal(gClearDataMSGForm);  // saves DiskLog.txt
  freeGlobal(gSpeedDomeForm);
  if (N_ElectronMap != nullptr) N_ElectronMap->setEnabled(false);
  freeGlobal(gElectronMapForm);
  freeGlobal(gCaptureFileList);
  freeGlobal(gWaveOut);
  freeGlobal(gThreadWaveOut);
  if (gPreview != nullptr) gPreview->SetRegionZoom(nullptr);
  delete regionZoom_;  // removes its region while the decoder ports still exist
  regionZoom_ = nullptr;
  // A held pad button sends its stops while the grid and the sender still exist.
  if (gPreview != nullptr) gPreview->SetSteering(nullptr);
  freeGlobal(gYunTai);
  freeGlobal(gYunTaiSet);
  if (gCapture != nullptr) gCapture->SetPackageThread(nullptr);
  freeGlobal(gCapture);
  freeGlobal(gPreview);  // unbinds the panels from the slots, so before the net client
  freeGlobal(gUDPMessageClient);
  freeGlobal(gThreadWriteLogRecord);
  freeGlobal(gThreadCapturePackage);
  freeGlobal(gThreadOpenAllForAlarmUp);
  freeGlobal(gWorkLog);
  freeGlobal(gNetClient);
  freeGlobal(gThreadCloseAll);
  freeGlobal(gThreadOpenAll);
  freeGlobal(gPreviewSet);
  freeGlobal(gThreadDiskCycle);
  freeGlobal(gCaptureSet);
  freeGlobal(gDiskManager);
  freeGlobal(gSystemInfo);
  freeGlobal(gNetClientSet);
  freeGlobal(gSystemOtherSet);
  freeGlobal(gArithmetic);
  gKestrovaForm = nullptr;
}

void TKestrovaIE_ZK::startAlarms() {
  gAlarmSet = new TAlarmSet();
  gThreadAlarmAudio = new TThreadAlarmAudio(gSystemInfo->DataPath);
  gRemoteAlarmUpViewForm =
      new TRemoteAlarmUpViewForm({gThreadAlarmAudio, gPreview, gNetClient, gNetClientSet,
                                  gThreadOpenAllForAlarmUp, this, gSystemInfo->DataPath});
  gAlarm = new TAlarm({gAlarmSet, gPreview, gNetClient, gThreadOpenAllForAlarmUp, gThreadAlarmAudio,
                       gRemoteAlarmUpViewForm});
  gUDPMessageClient->SetAlarmSink(gAlarm);
  gPreview->onAlarmMute = [](bool muted) {
    if (gThreadAlarmAudio == nullptr) return;
    if (!muted) {
      gThreadAlarmAudio->Unmute();
      return;
    }
    gThreadAlarmAudio->Mute();
    if (gRemoteAlarmUpViewForm != nullptr) gRemoteAlarmUpViewForm->StopTone();
  };
}
