#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/tcp_data_client.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"

namespace settings {
class TSystemInfo;
}
struct PanelState;
struct TCaptureChannel;

// TNetClient: the 49 slots of the preview grid and their live stream connections. Slot i is
// panel i, decoder port i and recorder channel i.
//
// Threads. LoadAllSlots, LoadServerSlots, the Bind calls and the destructor run on the UI thread
// (the object lives there and receives the data clients' posted messages). The open, close and
// sound operations may be called from any thread (the grid, the batch threads, the client-check
// threads, the recorder); each works under the slot's lifecycle lock and never waits for the
// network: connecting and the login happen on the slot's open thread.
class TNetClient : public QObject {
 public:
  static constexpr int kSlotCount = settings::kMaxChannels;

  // What the slot needs of its server, copied from the directory when the slots are loaded, so
  // that worker threads never read the directory while the UI thread changes it.
  struct SlotServer {
    bool Valid = false;
    std::string Address;
    std::string UserName;
    std::string Password;
    settings::TPortSet Ports;
    // The slot's channel is a camera: its stream comes from this address, with no client check.
    std::optional<platform::RtspOptions> Camera;
  };

  // Creates the 49 data clients and loads the slots (LoadAllSlots). The directory and the
  // runtime facts must outlive this object.
  TNetClient(const settings::TNetClientSet& directory, const settings::TSystemInfo& systemInfo,
             QObject* parent = nullptr);
  // DisconnectAll.
  ~TNetClient() override;

  // The first 49 enabled channel records in stored order into slots 0 up; the rest empty.
  void LoadAllSlots();
  // The channels of server entry k into slots 0..n-1; slots n and above stay as they are. An
  // index outside the server table changes nothing.
  void LoadServerSlots(int serverIndex);
  // Copies one channel record into a slot (a channel picked from the panel menu), with its
  // server's data. Only while the slot is closed; a slot outside 0..48 is ignored.
  // With a non-empty address, the slot connects to that address instead of its server's (the
  // alarm list switches a panel to the server that reported, which the directory may not hold).
  void AssignSlot(int slot, const settings::TChannelRecord& record,
                  const std::string& address = {});
  // Re-reads the server data of every slot from the directory (after an address refresh).
  void RefreshSlotServers();

  // Binding of the grid's panels and the recorder's channels to the slots (null unbinds). Only
  // while the slot is closed.
  void BindPanel(int slot, PanelState* panel);
  void BindCapture(int slot, TCaptureChannel* capture);

  // Opens the slot's connection for live view (sets the panel's preview request) or for
  // recording (sets Recording of its capture channel). False for a slot outside 0..48, one
  // without a server, or one whose state is not bound.
  bool OpenPreviewStream(int slot);
  bool OpenRecordStream(int slot);
  void ClosePreviewStream(int slot);
  void CloseRecordStream(int slot);
  void PlaySound(int slot);
  void CloseSound(int slot);
  // Asks the open connection of the slot for a key frame (the "IFrame" request); false when
  // the slot has no open connection.
  bool RequestKeyFrame(int slot);
  // Ends the connection of every slot (all 49, whatever the channel count) and unbinds the
  // panels and capture channels: no open or receive thread is left, and nothing of the grid's
  // or the recorder's is referenced any more. Shut-down calls it before freeing those.
  void DisconnectAll();
  // Stops the slot's receive thread, leaving the connection for a close (the connection
  // settings dialog does this before its batch close).
  void StopReceiver(int slot);

  // The client check for the slot: builds the request line for action '3'
  // (live view) or '4' (recording) from the slot's server and channel, and starts the check
  // against the server's address and check port. onGranted(slot, recordKind) runs on the
  // check's thread when the server allows it. False when the slot has no server.
  // A view check shows on the slot's panel: connecting while it runs, and "无权访问" or "无应答"
  // when it ends without a grant.
  bool RequestClientCheck(int slot, char action, int recordKind,
                          std::function<void(int slot, int recordKind)> onGranted);
  // The link state of the slot's panel, for opens that end before reaching the stream layer.
  void SetPanelLink(int slot, TLinkState state);

  // Reconnecting: a lost stream is opened again (client check, connect, login) this long after
  // the loss, and then every kRetryPauseMs, until it plays, is closed from this side or the
  // directory changes.
  static constexpr int kFirstRetryMs = 1000;
  static constexpr int kRetryPauseMs = 2000;
  // Attempts started for reconnecting slots since creation.
  std::uint64_t ReconnectAttempts() const { return reconnectAttempts_.load(); }

  // Copies, safe from any thread.
  settings::TChannelRecord Slot(int slot) const;
  SlotServer ServerOfSlot(int slot) const;
  // The slot's channel is a camera: the DVR's pan/tilt, colour, alarm and check do not apply.
  bool IsCamera(int slot) const { return ServerOfSlot(slot).Camera.has_value(); }
  int ChannelCount() const { return channelCount_.load(); }
  TTCPDataClient& DataClient(int slot) { return *clients_[static_cast<std::size_t>(slot)]; }

 protected:
  bool event(QEvent* e) override;

 private:
  static bool validSlot(int slot) { return slot >= 0 && slot < kSlotCount; }
  bool OpenStream(int slot, bool forRecording);
  // The login of the slot and where to send it.
  struct LoginPlan {
    TStreamRequest Login;
    std::string HostName;
    std::string IPAddress;
    int Port = 0;
    TStreamInfo Info;
  };
  std::optional<LoginPlan> PlanLogin(int slot);
  // UI thread: the reconnect rounds.
  void ScheduleRetry(int slot, int delayMs);
  void RetryTick();
  void StartAttempt(int slot);
  // Ends waiting to reconnect for slots whose channel changes.
  void StopReconnecting(int from, int to);
  struct Lifeline;
  void LoadServerOf(int slot);
  void LogSlotEvent(int event, int slot) const;
  // The address a slot's panel and work-log lines name.
  static std::string Where(const SlotServer& server, int channelNo);

  const settings::TNetClientSet& directory_;
  const settings::TSystemInfo& systemInfo_;
  // Slots in use: TSystemInfo.ChannelCount as the slots were last loaded (the directory's count,
  // which Recalculate copies). Read by the receive threads.
  std::atomic<int> channelCount_{0};
  mutable std::mutex slotsLock_;
  // guarded by slotsLock_
  std::array<settings::TChannelRecord, kSlotCount> slots_{};
  std::array<SlotServer, kSlotCount> servers_{};
  std::string localIp_;
  // fixed after construction
  std::array<std::unique_ptr<TTCPDataClient>, kSlotCount> clients_;
  // UI thread only: when each reconnecting slot tries next (steady ms, 0 none) and whether an
  // attempt is under way.
  std::array<std::int64_t, kSlotCount> retryAtMs_{};
  std::array<bool, kSlotCount> attemptRunning_{};
  QTimer retryTimer_;
  std::atomic<std::uint64_t> reconnectAttempts_{0};
  // Lets a check thread reach this object only while it exists.
  std::shared_ptr<Lifeline> lifeline_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TNetClient* gNetClient;
