#include "storage/capture.h"

#include <algorithm>

#include "net/net_client.h"
#include "platform/messages.h"
#include "storage/capture_set.h"
#include "storage/disk_manager.h"
#include "storage/thread_capture_package.h"
#include "view/panel_state.h"

TCapture* gCapture = nullptr;

TCapture::TCapture(TNetClient& net, TDiskManager& disk, TCaptureSet& settings, QObject* parent,
                   int tickMs)
    : QObject(parent),
      net_(net),
      disk_(disk),
      settings_(settings),
      lifeline_(std::make_shared<Lifeline>()) {
  lifeline_->capture = this;
  for (int i = 0; i < kChannelCount; ++i) {
    TCaptureChannel& c = Channel(i);
    c.Slot = i;
    c.FailureSink = this;
  }
  if (tickMs > 0) {
    timer_.setInterval(tickMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (TThreadCapturePackage* p = package_.load()) p->Post(kPackageTickMessage);
    });
    timer_.start();
  }
  AttachChannels();
}

TCapture::~TCapture() {
  timer_.stop();
  {
    std::lock_guard lock(lifeline_->lock);
    lifeline_->capture = nullptr;
  }
  for (int i = 0; i < kChannelCount; ++i) {
    if (net_.DataClient(i).Capture.load() != &Channel(i)) continue;
    if (Channel(i).Recording.load() || Channel(i).Started.load()) net_.CloseRecordStream(i);
    net_.BindCapture(i, nullptr);
  }
  for (TCaptureChannel& c : channels_) {
    std::lock_guard lock(c.Lock);
    takeAndKeepCaptureFileLocked(c);
  }
}

void TCapture::AttachChannels() {
  const int c = std::clamp(net_.ChannelCount(), 0, kChannelCount);
  for (int i = 0; i < c; ++i) net_.BindCapture(i, &Channel(i));
}

void TCapture::RequestRecord(int slot, int reason, int kind) {
  if (reason != kReason || !validSlot(slot)) return;
  std::weak_ptr<Lifeline> weak = lifeline_;
  net_.RequestClientCheck(slot, kRecordAction, kind, [weak](int s, int k) {
    const std::shared_ptr<Lifeline> line = weak.lock();
    if (!line) return;
    std::lock_guard lock(line->lock);
    if (line->capture != nullptr) line->capture->StartRecord(s, k);
  });
}

bool TCapture::LiveVideo(int slot) const {
  const PanelState* panel = net_.DataClient(slot).Panel.load();
  return panel != nullptr && panel->Playing.load();
}

void TCapture::StartRecord(int slot, int kind) {
  if (!validSlot(slot)) return;
  TCaptureChannel& c = Channel(slot);
  std::string name;
  bool failed = false;
  bool wasRecording = false;
  bool openStream = false;
  bool cut = false;
  {
    std::lock_guard lock(c.Lock);
    c.Kind = kind;
    c.ElapsedMinutes = 0;
    name = disk_.MakeFileName(slot, kind);
    // A second start within the same second would replace the file just begun, and what it
    // holds would be lost: the recording goes on in it instead.
    if (c.FileHandle >= 0 && name == c.FileName) return;
    const int oldHandle = std::exchange(c.FileHandle, -1);
    cut = oldHandle >= 0;
    std::string oldName = std::exchange(c.FileName, std::string());
    c.Started = false;
    c.WriteFailureReported = false;
    if (oldHandle >= 0) TDiskManager::CloseRecordFile(oldName, oldHandle);
    if (name.empty()) return;
    c.FileName = name;
    const int fd = TDiskManager::CreateRecordFile(name, TDiskManager::kCreateAlways);
    if (fd < 0) {
      failed = true;
      c.FileName.clear();
      wasRecording = c.Recording.load();
    } else {
      c.FileHandle = fd;
      if (LiveVideo(slot)) {
        // The stream is flowing: the file starts with the stored header, and the connection
        // writes it once more before the next block.
        if (c.HeaderValid.load(std::memory_order_acquire)) {
          const int n = std::clamp<int>(c.HeaderLength, 0, TCaptureChannel::kHeaderCapacity);
          appendToCaptureFileLocked(c, c.Header.data(), static_cast<std::size_t>(n));
        }
      } else {
        // A recording-only connection is opened below, outside the slot lock (opening takes the
        // connection's lock, which is always taken before this one).
        openStream = true;
      }
      c.Recording = true;
    }
  }
  if (failed) {
    disk_.ReportFileFailure(TDiskManager::kCreateFailedText, name);
    if (wasRecording) StopRecord(slot, kReason);
    c.Recording = false;
    c.Started = false;
    PostRecordMarkHidden(slot);
    return;
  }
  // A new package that starts with a key frame plays from its start: the running stream is
  // asked for one, as the grid does when a preview joins a recording.
  if (cut) net_.RequestKeyFrame(slot);
  // A connection that is open, or being opened, for the slot carries on into the new file.
  const TTCPDataClient& client = net_.DataClient(slot);
  if (openStream && (client.Connected.load() || client.Connecting.load())) return;
  if (openStream && !net_.OpenRecordStream(slot)) {
    // No server for the slot (or nothing bound): nothing will ever fill the file.
    std::lock_guard lock(c.Lock);
    c.Recording = false;
    c.Started = false;
    takeAndKeepCaptureFileLocked(c);
  }
}

void TCapture::StopRecord(int slot, int) {
  if (!validSlot(slot)) return;
  if (Channel(slot).Recording.load()) net_.CloseRecordStream(slot);
}

bool TCapture::IsRecording(int slot) const {
  if (!validSlot(slot)) return false;
  const TCaptureChannel& c = Channel(slot);
  return c.Recording.load() || c.Started.load();
}

void TCapture::PackagePass() {
  const int count = std::clamp(net_.ChannelCount(), 0, kChannelCount);
  for (int i = 0; i < count; ++i) {
    TCaptureChannel& c = Channel(i);
    if (!c.Started.load()) continue;
    std::string drive;
    int kind = 0;
    {
      std::lock_guard lock(c.Lock);
      if (c.FileName.empty()) continue;
      drive = c.FileName.substr(0, 1);
      kind = c.Kind;
    }
    // In this order: a drive without room cuts at every tick.
    const bool due = !disk_.HasRoom(drive) || c.ElapsedMinutes.load() < 0 ||
                     c.ElapsedMinutes.fetch_add(1) + 1 >= settings_.PackageLength(i);
    if (due) StartRecord(i, kind);
  }
}

void TCapture::CaptureWriteFailed(const TCaptureChannel& channel) {
  disk_.ReportFileFailure(TDiskManager::kWriteFailedText, channel.FileName);
}

void TCapture::PostRecordMarkHidden(int slot) const {
  if (const PanelState* p = net_.DataClient(slot).Panel.load()) {
    platform::postMessage(p->Owner.load(), kPanelRecordMarkHiddenMessage, slot, 0);
  }
}
