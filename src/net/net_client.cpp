#include "net/net_client.h"

#include <algorithm>

#include "net/client_check_line.h"
#include "net/stream_work_log.h"
#include "net/thread_client_check.h"
#include "platform/decoder/t15dec.h"
#include "platform/messages.h"
#include "settings/system_info.h"
#include "storage/capture_channel.h"
#include "view/panel_state.h"

TNetClient* gNetClient = nullptr;

TNetClient::TNetClient(const settings::TNetClientSet& directory,
                       const settings::TSystemInfo& systemInfo, QObject* parent)
    : QObject(parent), directory_(directory), systemInfo_(systemInfo) {
  for (int i = 0; i < kSlotCount; ++i) {
    clients_[static_cast<std::size_t>(i)] =
        std::make_unique<TTCPDataClient>(i, channelCount_, this);
  }
  LoadAllSlots();
}

TNetClient::~TNetClient() {
  DisconnectAll();
}

void TNetClient::DisconnectAll() {
  for (auto& c : clients_) {
    c->Disconnect();
    c->Panel = nullptr;
    c->Capture = nullptr;
  }
}

void TNetClient::LoadAllSlots() {
  std::lock_guard lock(slotsLock_);
  std::size_t n = 0;
  for (const auto& channel : directory_.Channels) {
    if (n == slots_.size()) break;
    if (channel.enabled()) slots_[n++] = channel;
  }
  for (; n < slots_.size(); ++n) {
    settings::TChannelRecord empty;
    empty.setServerIndex(-1);
    slots_[n] = empty;
  }
  for (int i = 0; i < kSlotCount; ++i) LoadServerOf(i);
  localIp_ = systemInfo_.LocalIP;
  channelCount_ = std::clamp<int>(directory_.ChannelCount, 0, kSlotCount);
}

void TNetClient::LoadServerSlots(int serverIndex) {
  if (serverIndex < 0 || static_cast<std::size_t>(serverIndex) >= directory_.Servers.size()) {
    return;
  }
  const settings::TServerEntry& entry = directory_.Servers[static_cast<std::size_t>(serverIndex)];
  std::lock_guard lock(slotsLock_);
  const int n = std::clamp(entry.ChannelCount, 0, kSlotCount);
  for (int j = 0; j < n; ++j) {
    slots_[static_cast<std::size_t>(j)] = entry.Channels[static_cast<std::size_t>(j)];
    LoadServerOf(j);
  }
  localIp_ = systemInfo_.LocalIP;
  channelCount_ = std::clamp<int>(directory_.ChannelCount, 0, kSlotCount);
}

void TNetClient::AssignSlot(int slot, const settings::TChannelRecord& record) {
  if (!validSlot(slot)) return;
  std::lock_guard lock(slotsLock_);
  slots_[static_cast<std::size_t>(slot)] = record;
  LoadServerOf(slot);
}

void TNetClient::RefreshSlotServers() {
  std::lock_guard lock(slotsLock_);
  for (int i = 0; i < kSlotCount; ++i) LoadServerOf(i);
}

void TNetClient::LoadServerOf(int slot) {
  SlotServer& s = servers_[static_cast<std::size_t>(slot)];
  const int k = slots_[static_cast<std::size_t>(slot)].serverIndex();
  s = SlotServer{};
  if (k < 0 || static_cast<std::size_t>(k) >= directory_.Servers.size()) return;
  const settings::TServerEntry& e = directory_.Servers[static_cast<std::size_t>(k)];
  s.Valid = true;
  s.Address = e.Address;
  s.UserName = e.UserName;
  s.Password = e.Password;
  s.Ports = e.Ports;
}

void TNetClient::BindPanel(int slot, PanelState* panel) {
  if (validSlot(slot)) DataClient(slot).Panel = panel;
}

void TNetClient::BindCapture(int slot, TCaptureChannel* capture) {
  if (validSlot(slot)) DataClient(slot).Capture = capture;
}

settings::TChannelRecord TNetClient::Slot(int slot) const {
  if (!validSlot(slot)) return {};
  std::lock_guard lock(slotsLock_);
  return slots_[static_cast<std::size_t>(slot)];
}

TNetClient::SlotServer TNetClient::ServerOfSlot(int slot) const {
  if (!validSlot(slot)) return {};
  std::lock_guard lock(slotsLock_);
  return servers_[static_cast<std::size_t>(slot)];
}

bool TNetClient::OpenPreviewStream(int slot) {
  return OpenStream(slot, false);
}

bool TNetClient::OpenRecordStream(int slot) {
  return OpenStream(slot, true);
}

bool TNetClient::OpenStream(int slot, bool forRecording) {
  if (!validSlot(slot)) return false;
  settings::TChannelRecord channel;
  SlotServer server;
  std::string localIp;
  {
    std::lock_guard lock(slotsLock_);
    channel = slots_[static_cast<std::size_t>(slot)];
    server = servers_[static_cast<std::size_t>(slot)];
    localIp = localIp_;
  }
  if (!server.Valid) return false;
  const int basePort = server.Ports.port(settings::TPortSet::TCPVideoServerPortBase);
  const int channelNo = channel.channelNo();
  const TStreamRequest login = TStreamRequest::Login(server.Address, basePort, localIp, channelNo,
                                                     server.UserName, server.Password);
  const bool dotted = settings::TArithmetic::IsIPAddress(server.Address);
  // Channel n of a server is served on its video base port + n.
  return DataClient(slot).Open(forRecording, login, dotted ? std::string() : server.Address,
                               dotted ? server.Address : std::string(), basePort + channelNo,
                               TStreamInfo{server.Address, channelNo});
}

void TNetClient::ClosePreviewStream(int slot) {
  if (!validSlot(slot)) return;
  TTCPDataClient& client = DataClient(slot);
  {
    std::lock_guard lock(client.LifecycleLock());
    PanelState* panel = client.Panel.load();
    client.ClearPreview();
    T15_ResetSourceBuffer(slot);
    if (panel != nullptr) {
      platform::postMessage(panel->Owner.load(), kPanelIdleMessage, slot, 0);
    }
    TCaptureChannel* capture = client.Capture.load();
    if (capture == nullptr || !capture->Recording.load()) client.DisconnectLocked();
  }
  LogSlotEvent(kEventLiveViewStopped, slot);
}

void TNetClient::CloseRecordStream(int slot) {
  if (!validSlot(slot)) return;
  TTCPDataClient& client = DataClient(slot);
  {
    std::lock_guard lock(client.LifecycleLock());
    TCaptureChannel* capture = client.Capture.load();
    if (capture != nullptr) {
      std::lock_guard recording(capture->Lock);
      capture->Recording = false;
      capture->Started = false;
    }
    PanelState* panel = client.Panel.load();
    if (panel == nullptr || !panel->PreviewRequested.load()) client.DisconnectLocked();
    if (capture != nullptr) {
      std::lock_guard recording(capture->Lock);
      takeAndKeepCaptureFileLocked(*capture);
    }
    if (panel != nullptr) {
      platform::postMessage(panel->Owner.load(), kPanelRecordMarkHiddenMessage, slot, 0);
    }
  }
  LogSlotEvent(kEventRecordingStopped, slot);
}

void TNetClient::PlaySound(int slot) {
  if (!validSlot(slot)) return;
  DataClient(slot).SoundWanted = true;
  T15_PlaySound(slot);
}

void TNetClient::CloseSound(int slot) {
  if (!validSlot(slot)) return;
  DataClient(slot).SoundWanted = false;
  T15_CloseSound(slot);
}

bool TNetClient::RequestKeyFrame(int slot) {
  if (!validSlot(slot)) return false;
  const settings::TChannelRecord channel = Slot(slot);
  const SlotServer server = ServerOfSlot(slot);
  std::string localIp;
  {
    std::lock_guard lock(slotsLock_);
    localIp = localIp_;
  }
  return DataClient(slot).SendRequest(
      TStreamRequest::KeyFrame(server.Address, localIp, channel.channelNo()));
}

void TNetClient::StopReceiver(int slot) {
  if (validSlot(slot)) DataClient(slot).StopReceiver();
}

bool TNetClient::RequestClientCheck(int slot, char action, int recordKind,
                                    std::function<void(int slot, int recordKind)> onGranted) {
  if (!validSlot(slot)) return false;
  const settings::TChannelRecord channel = Slot(slot);
  const SlotServer server = ServerOfSlot(slot);
  if (!server.Valid) return false;
  return TThreadClientCheck::Start(
      buildClientCheckLine(action, server.UserName, server.Password, channel.channelNo()),
      recordKind, slot, server.Address,
      server.Ports.port(settings::TPortSet::TCPClientPowerCheckPort), std::move(onGranted));
}

void TNetClient::LogSlotEvent(int event, int slot) const {
  const settings::TChannelRecord channel = Slot(slot);
  appendStreamWorkLog(event, slot, channel.channelNo(), ServerOfSlot(slot).Address);
}

bool TNetClient::event(QEvent* e) {
  if (e->type() == platform::WindowMessage::eventType()) {
    const auto* m = static_cast<const platform::WindowMessage*>(e);
    if (m->message() == TTCPDataClient::kConnectionEndedMessage) {
      const int slot = static_cast<int>(m->wParam());
      if (validSlot(slot)) DataClient(slot).Reap(static_cast<std::uint64_t>(m->lParam()));
      return true;
    }
  }
  return QObject::event(e);
}
