/*
 * Gives each slot a channel record and a copy of its server's login data, and opens, closes and
 * reconnects the slot's stream from those copies. The load methods fill slots_ and servers_ under
 * slotsLock_; PlanLogin copies one slot out and turns it into what the slot's TTCPDataClient needs
 * to open. After a loss, the connection's end message reaches event(), and the retry runs through
 * ScheduleRetry, the timer's RetryTick and StartAttempt; a failed attempt posts a message that
 * leads back to ScheduleRetry. Callbacks on a check's thread post such messages instead of
 * touching the retry times themselves.
 */
#include "net/net_client.h"
#include "platform/message_numbers.h"

#include <algorithm>
#include <chrono>

#include "net/capture_channel.h"
#include "net/client_check_line.h"
#include "net/panel_state.h"
#include "net/stream_work_log.h"
#include "net/thread_client_check.h"
#include "platform/decoder/t15dec.h"
#include "platform/messages.h"
#include "settings/system_info.h"

TNetClient* gNetClient = nullptr;

// Link between the client and callbacks on check threads. Callbacks hold it weakly; a successful
// weak.lock() keeps only this struct alive, so they must also take the lock and test net. While
// they hold the lock, the destructor cannot get past clearing net.
struct TNetClient::Lifeline {
  std::mutex lock;
  TNetClient* net = nullptr;  // guarded by lock
};

namespace {

// Posted to the client by a reconnect attempt whose check did not grant: wParam the slot.
constexpr int kRetryTickMs = 100;

// Steady clock, so that setting the system time neither delays a retry nor sets it off early.
std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TNetClient::TNetClient(const settings::TNetClientSet& directory,
                       const settings::TSystemInfo& systemInfo, QObject* parent)
    : QObject(parent),
      directory_(directory),
      systemInfo_(systemInfo),
      lifeline_(std::make_shared<Lifeline>()) {
  lifeline_->net = this;
  retryTimer_.setInterval(kRetryTickMs);
  connect(&retryTimer_, &QTimer::timeout, this, [this] { RetryTick(); });
  for (int i = 0; i < kSlotCount; ++i) {
    clients_[static_cast<std::size_t>(i)] =
        std::make_unique<TTCPDataClient>(i, channelCount_, this);
  }
  // Comes last because StopReconnecting, which it calls first, goes through the clients made
  // above.
  LoadAllSlots();
}

TNetClient::~TNetClient() {
  {
    // Must come before DisconnectAll: a check callback already running finishes first, and a later
    // one finds null, so none reopens a stream during the teardown.
    std::lock_guard lock(lifeline_->lock);
    lifeline_->net = nullptr;
  }
  DisconnectAll();
}

void TNetClient::DisconnectAll() {
  for (auto& c : clients_) {
    c->Disconnect();
    c->Panel = nullptr;
    c->Capture = nullptr;
  }
}

// Packs the enabled channels into the lowest slots in directory order: with channels 0, 2 and 5
// enabled, they land in slots 0, 1 and 2. Enabled channels beyond the last slot are left out.
void TNetClient::LoadAllSlots() {
  // Runs before slotsLock_ is taken, because it can reach SetPanelLink, which takes that lock
  // itself through Slot and ServerOfSlot. The other callers keep the same order.
  StopReconnecting(0, kSlotCount);
  std::lock_guard lock(slotsLock_);
  std::size_t n = 0;
  for (const auto& channel : directory_.Channels) {
    if (n == slots_.size()) break;
    if (channel.enabled()) slots_[n++] = channel;
  }
  // Server index -1 makes LoadServerOf leave the slot's server not Valid, and PlanLogin then
  // refuses to open it.
  for (; n < slots_.size(); ++n) {
    settings::TChannelRecord empty;
    empty.setServerIndex(-1);
    slots_[n] = empty;
  }
  for (int i = 0; i < kSlotCount; ++i) LoadServerOf(i);
  localIp_ = systemInfo_.LocalIP;
  channelCount_ = std::clamp<int>(directory_.ChannelCount, 0, kSlotCount);
}

// Shows one server's channels from slot 0 on, whether enabled or not. With a ChannelCount of 4,
// slots 0 to 3 are replaced and slot 4 and up keep what they had. An index outside the directory
// changes nothing.
void TNetClient::LoadServerSlots(int serverIndex) {
  if (serverIndex < 0 || static_cast<std::size_t>(serverIndex) >= directory_.Servers.size()) {
    return;
  }
  const settings::TServerEntry& entry = directory_.Servers[static_cast<std::size_t>(serverIndex)];
  const int n = std::clamp(entry.ChannelCount, 0, kSlotCount);
  StopReconnecting(0, n);
  std::lock_guard lock(slotsLock_);
  for (int j = 0; j < n; ++j) {
    slots_[static_cast<std::size_t>(j)] = entry.Channels[static_cast<std::size_t>(j)];
    LoadServerOf(j);
  }
  localIp_ = systemInfo_.LocalIP;
  channelCount_ = std::clamp<int>(directory_.ChannelCount, 0, kSlotCount);
}

void TNetClient::AssignSlot(int slot, const settings::TChannelRecord& record,
                            const std::string& address) {
  if (!validSlot(slot)) return;
  StopReconnecting(slot, slot + 1);
  std::lock_guard lock(slotsLock_);
  slots_[static_cast<std::size_t>(slot)] = record;
  LoadServerOf(slot);
  // Has to follow LoadServerOf, which resets the whole entry. The override lasts until the slot's
  // server data is next loaded, for example by RefreshSlotServers, which puts the directory's
  // address back.
  if (!address.empty()) servers_[static_cast<std::size_t>(slot)].Address = address;
}

// Copies the directory's server data again without stopping streams or reconnects. Open
// connections are not touched; a waiting retry picks up the new data because StartAttempt and
// PlanLogin read the slot afresh.
void TNetClient::RefreshSlotServers() {
  std::lock_guard lock(slotsLock_);
  for (int i = 0; i < kSlotCount; ++i) LoadServerOf(i);
}

// Caller holds slotsLock_. The entry is cleared first, so a slot whose server index is out of
// range keeps nothing of its former server and stays not Valid.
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
  // Groups are matched to Servers by index. A server without a group is still Valid; it just
  // cannot have a camera record and is reached by the server login.
  if (static_cast<std::size_t>(k) >= directory_.Groups.size()) return;
  const settings::TCameraRecord* camera =
      directory_.Cameras.Find(directory_.Groups[static_cast<std::size_t>(k)].id(),
                              slots_[static_cast<std::size_t>(slot)].channelNo());
  if (camera != nullptr) {
    platform::RtspOptions o;
    o.url = camera->address();
    o.user = camera->userName();
    o.password = camera->password();
    o.udp = camera->udp();
    s.Camera = std::move(o);
  }
}

// Display text for a slot's source. For a server it shows the channel's own port: base port 5000
// and channel 3 give ":5003" after the address.
std::string TNetClient::Where(const SlotServer& server, int channelNo) {
  if (server.Camera) return platform::rtspAddressForDisplay(server.Camera->url);
  const int port = server.Ports.port(settings::TPortSet::TCPVideoServerPortBase) + channelNo;
  return server.Address + ":" + std::to_string(port);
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

// Also runs on a check's thread, from StartAttempt's granted callback, so it copies what it needs
// under slotsLock_ and works on the copies. Returns nullopt for a slot out of range or without a
// valid server.
std::optional<TNetClient::LoginPlan> TNetClient::PlanLogin(int slot) {
  if (!validSlot(slot)) return std::nullopt;
  settings::TChannelRecord channel;
  SlotServer server;
  std::string localIp;
  {
    std::lock_guard lock(slotsLock_);
    channel = slots_[static_cast<std::size_t>(slot)];
    server = servers_[static_cast<std::size_t>(slot)];
    localIp = localIp_;
  }
  if (!server.Valid) return std::nullopt;
  const int basePort = server.Ports.port(settings::TPortSet::TCPVideoServerPortBase);
  const int channelNo = channel.channelNo();
  const bool dotted = settings::TArithmetic::IsIPAddress(server.Address);
  // Channel n of a server is served on its video base port + n.
  const int port = basePort + channelNo;
  // A camera is opened from the options in Info alone, so the login, both address strings and the
  // port stay empty or 0.
  if (server.Camera) {
    TStreamInfo info{Where(server, channelNo), channelNo, 0, server.Camera};
    return LoginPlan{TStreamRequest{}, {}, {}, 0, std::move(info)};
  }
  // Exactly one of HostName and IPAddress is filled, depending on dotted. The login carries the
  // base port, while the connection gets the channel's own port.
  return LoginPlan{TStreamRequest::Login(server.Address, basePort, localIp, channelNo,
                                         server.UserName, server.Password),
                   dotted ? std::string() : server.Address, dotted ? server.Address : std::string(),
                   port, TStreamInfo{server.Address, channelNo, port}};
}

bool TNetClient::OpenStream(int slot, bool forRecording) {
  std::optional<LoginPlan> plan = PlanLogin(slot);
  if (!plan) return false;
  return DataClient(slot).Open(forRecording, plan->Login, plan->HostName, plan->IPAddress,
                               plan->Port, std::move(plan->Info));
}

// Ends the preview but keeps the connection when a recording still uses it. The whole change is
// made under the slot's lifecycle lock; the log entry is written after its release.
void TNetClient::ClosePreviewStream(int slot) {
  if (!validSlot(slot)) return;
  TTCPDataClient& client = DataClient(slot);
  {
    std::lock_guard lock(client.LifecycleLock());
    PanelState* panel = client.Panel.load();
    client.ClearPreview();
    T15_ResetSourceBuffer(slot);
    if (panel != nullptr) {
      platform::postMessage(panel->Owner.load(), msg::kPanelIdle, slot, 0);
    }
    TCaptureChannel* capture = client.Capture.load();
    if (capture == nullptr || !capture->Recording.load()) client.DisconnectLocked();
    client.SetLink(TLinkState::Idle);
  }
  LogSlotEvent(kEventLiveViewStopped, slot);
}

// Mirror of ClosePreviewStream: the connection stays when the panel still asks for a preview. The
// lifecycle lock is taken before the capture lock.
void TNetClient::CloseRecordStream(int slot) {
  if (!validSlot(slot)) return;
  TTCPDataClient& client = DataClient(slot);
  {
    std::lock_guard lock(client.LifecycleLock());
    TCaptureChannel* capture = client.Capture.load();
    if (capture != nullptr) {
      std::lock_guard recording(capture->Lock);
      // Cleared under the capture lock, so a block being written is finished first. The lock is
      // then released before disconnecting, since the receive thread takes it for its blocks, and
      // taken again to close the file.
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
      platform::postMessage(panel->Owner.load(), msg::kPanelRecordMarkHidden, slot, 0);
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

// True means the check or the camera's open is under way, not that it was granted. Only a view
// check reports a failure on the panel; a record check that is not granted passes without a
// callback here.
bool TNetClient::RequestClientCheck(int slot, char action, int recordKind,
                                    std::function<void(int slot, int recordKind)> onGranted) {
  if (!validSlot(slot)) return false;
  const settings::TChannelRecord channel = Slot(slot);
  const SlotServer server = ServerOfSlot(slot);
  if (!server.Valid) return false;
  if (server.Camera) {
    // A camera has no client check: the open goes on at once, from the event loop as a granted
    // check's would, so the caller's locks are never held around it.
    if (action == kClientCheckActionView) SetPanelLink(slot, TLinkState::Connecting);
    // Queued with this object as context, so the call is dropped if the client is destroyed before
    // the event loop gets to it.
    QMetaObject::invokeMethod(
        this, [slot, recordKind, onGranted = std::move(onGranted)] { onGranted(slot, recordKind); },
        Qt::QueuedConnection);
    return true;
  }
  TThreadClientCheck::NotGranted onNotGranted;
  if (action == kClientCheckActionView) {
    // Set before the check starts, because the callback below acts only on a panel that is
    // Connecting; an answer could otherwise come too early and be ignored.
    SetPanelLink(slot, TLinkState::Connecting);
    std::weak_ptr<Lifeline> weak = lifeline_;
    onNotGranted = [weak](int s, ClientCheckVerdict verdict) {
      const std::shared_ptr<Lifeline> line = weak.lock();
      if (!line) return;
      std::lock_guard lock(line->lock);
      TNetClient* net = line->net;
      if (net == nullptr) return;
      // Only the open this check belongs to: a close or a newer state since stays.
      PanelState* panel = net->DataClient(s).Panel.load();
      if (panel == nullptr || panel->link() != TLinkState::Connecting) return;
      net->SetPanelLink(
          s, verdict == ClientCheckVerdict::Refused ? TLinkState::Denied : TLinkState::NoAnswer);
    };
  }
  const bool started = TThreadClientCheck::Start(
      buildClientCheckLine(action, server.UserName, server.Password, channel.channelNo()),
      recordKind, slot, server.Address,
      server.Ports.port(settings::TPortSet::TCPClientPowerCheckPort), std::move(onGranted),
      std::move(onNotGranted));
  if (!started && action == kClientCheckActionView) SetPanelLink(slot, TLinkState::Idle);
  return started;
}

// Takes slotsLock_ through ServerOfSlot and Slot, so it must not be called with that lock held.
// Does nothing for a slot without a panel.
void TNetClient::SetPanelLink(int slot, TLinkState state) {
  if (!validSlot(slot)) return;
  PanelState* panel = DataClient(slot).Panel.load();
  if (panel == nullptr) return;
  setPanelLink(*panel, slot, state, Where(ServerOfSlot(slot), Slot(slot).channelNo()));
}

// Covers slots from up to but not including to, cut to the valid range. Only slots that are
// reconnecting are disconnected; a stream that is running goes on.
void TNetClient::StopReconnecting(int from, int to) {
  for (int i = std::max(from, 0); i < std::min(to, kSlotCount); ++i) {
    TTCPDataClient& c = DataClient(i);
    if (c.Reconnecting.load()) c.Disconnect();
    retryAtMs_[static_cast<std::size_t>(i)] = 0;
    // The line of an open that failed belongs to the channel that is leaving.
    PanelState* panel = c.Panel.load();
    if (panel != nullptr && panel->link() != TLinkState::Playing &&
        panel->link() != TLinkState::Connecting) {
      SetPanelLink(i, TLinkState::Idle);
    }
  }
}

// Sets the slot's next attempt, or nothing while one is running or when the slot is no longer
// reconnecting. In retryAtMs_, 0 means that no retry is waiting.
void TNetClient::ScheduleRetry(int slot, int delayMs) {
  const auto i = static_cast<std::size_t>(slot);
  if (attemptRunning_[i] || !DataClient(slot).Reconnecting.load()) return;
  retryAtMs_[i] = steadyMs() + delayMs;
  if (!retryTimer_.isActive()) retryTimer_.start();
}

// Starts what is due and drops retries of slots that stopped reconnecting. With the 100 ms tick, a
// retry set at 1000 with a delay of 250 is due at 1250 and starts on the first tick from then on.
// The timer stops once nothing waits; ScheduleRetry starts it again.
void TNetClient::RetryTick() {
  const std::int64_t now = steadyMs();
  bool waiting = false;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot);
    if (retryAtMs_[i] == 0) continue;
    if (!DataClient(slot).Reconnecting.load()) {
      retryAtMs_[i] = 0;
      continue;
    }
    if (retryAtMs_[i] > now) {
      waiting = true;
      continue;
    }
    retryAtMs_[i] = 0;
    StartAttempt(slot);
  }
  if (!waiting) retryTimer_.stop();
}

void TNetClient::StartAttempt(int slot) {
  TTCPDataClient& client = DataClient(slot);
  // Read when the attempt begins and handed to Reopen later, so the open is tied to the reconnect
  // that asked for it and not to whichever is current when the check answers.
  const std::uint64_t serial = client.ReconnectSerial();
  PanelState* panel = client.Panel.load();
  const char action = panel != nullptr && panel->PreviewRequested.load() ? kClientCheckActionView
                                                                         : kClientCheckActionRecord;
  const settings::TChannelRecord channel = Slot(slot);
  const SlotServer server = ServerOfSlot(slot);
  // Posted rather than handled at once, so every failure takes the same way through event() and is
  // followed by the retry pause. A slot without a valid server is therefore tried again for as
  // long as it is reconnecting.
  const auto failed = [this, slot] {
    platform::postMessage(this, msg::kReconnectAttemptFailed, slot, 0);
  };
  if (!server.Valid) {
    failed();
    return;
  }
  // Keeps ScheduleRetry from setting a second attempt beside this one. event() clears it when the
  // attempt fails or its connection ends.
  attemptRunning_[static_cast<std::size_t>(slot)] = true;
  reconnectAttempts_.fetch_add(1);
  if (server.Camera) {
    // No client check to pass first; opening a camera's source never waits on the network.
    std::optional<LoginPlan> plan = PlanLogin(slot);
    const bool started =
        plan.has_value() && client.Reopen(serial, plan->Login, plan->HostName, plan->IPAddress,
                                          plan->Port, std::move(plan->Info));
    if (!started) failed();
    return;
  }
  std::weak_ptr<Lifeline> weak = lifeline_;
  // Both run on the check's thread; the lifeline keeps them off a client that is gone.
  auto granted = [weak, serial](int s, int) {
    const std::shared_ptr<Lifeline> line = weak.lock();
    if (!line) return;
    std::lock_guard lock(line->lock);
    TNetClient* net = line->net;
    if (net == nullptr) return;
    // Planned only now, so an address refreshed while the check was running is the one used.
    std::optional<LoginPlan> plan = net->PlanLogin(s);
    const bool started =
        plan.has_value() &&
        net->DataClient(s).Reopen(serial, plan->Login, plan->HostName, plan->IPAddress, plan->Port,
                                  std::move(plan->Info));
    // A started open reports its end through the connection's own message.
    if (!started) platform::postMessage(net, msg::kReconnectAttemptFailed, s, 0);
  };
  // The verdict is not looked at: a refusal is retried after the same pause as no answer.
  auto notGranted = [weak](int s, ClientCheckVerdict) {
    const std::shared_ptr<Lifeline> line = weak.lock();
    if (!line) return;
    std::lock_guard lock(line->lock);
    if (line->net != nullptr) platform::postMessage(line->net, msg::kReconnectAttemptFailed, s, 0);
  };
  const bool started = TThreadClientCheck::Start(
      buildClientCheckLine(action, server.UserName, server.Password, channel.channelNo()), 0, slot,
      server.Address, server.Ports.port(settings::TPortSet::TCPClientPowerCheckPort),
      std::move(granted), std::move(notGranted));
  if (!started) failed();
}

void TNetClient::LogSlotEvent(int event, int slot) const {
  const settings::TChannelRecord channel = Slot(slot);
  const SlotServer server = ServerOfSlot(slot);
  appendStreamWorkLog(event, slot, channel.channelNo(),
                      server.Camera ? Where(server, channel.channelNo()) : server.Address);
}

// Handles the two posted messages that drive reconnecting. A message with a slot out of range is
// consumed without effect.
bool TNetClient::event(QEvent* e) {
  if (e->type() == platform::WindowMessage::eventType()) {
    const auto* m = static_cast<const platform::WindowMessage*>(e);
    const int slot = static_cast<int>(m->wParam());
    if (m->message() == msg::kConnectionEnded) {
      if (!validSlot(slot)) return true;
      TTCPDataClient& client = DataClient(slot);
      client.Reap(static_cast<std::uint64_t>(m->lParam()));
      if (client.Reconnecting.load()) {
        // The loss itself, or an attempt whose connection failed.
        attemptRunning_[static_cast<std::size_t>(slot)] = false;
        // The exchange uses up the mark of a fresh loss: the first retry comes after
        // kFirstRetryMs, and each later one after kRetryPauseMs until a new loss sets the mark
        // again.
        ScheduleRetry(slot, client.FreshLoss.exchange(false) ? kFirstRetryMs : kRetryPauseMs);
      } else {
        attemptRunning_[static_cast<std::size_t>(slot)] = false;
      }
      return true;
    }
    if (m->message() == msg::kReconnectAttemptFailed) {
      if (!validSlot(slot)) return true;
      attemptRunning_[static_cast<std::size_t>(slot)] = false;
      ScheduleRetry(slot, kRetryPauseMs);
      return true;
    }
  }
  return QObject::event(e);
}
