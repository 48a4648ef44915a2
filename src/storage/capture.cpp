#include "storage/capture.h"

#include <algorithm>

#include "net/net_client.h"
#include "net/panel_state.h"
#include "platform/messages.h"
#include "storage/capture_set.h"
#include "storage/disk_manager.h"
#include "storage/thread_capture_package.h"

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
    c.Sink = this;
  }
  if (tickMs > 0) {
    timer_.setInterval(tickMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (TThreadCapturePackage* p = package_.load()) p->Post(msg::kPackageTick);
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

bool TCapture::RoomOn(char drive) {
  if (disk_.HasRoom(std::string(1, drive)) ||
      (settings_.DeleteOldestWhenFull() && disk_.MakeRoom(drive))) {
    disk_.NoteRoom(drive);
    return true;
  }
  disk_.ReportDriveFull(drive);
  return false;
}

void TCapture::StartRecord(int slot, int kind) {
  if (!validSlot(slot)) return;
  TCaptureChannel& c = Channel(slot);
  const std::string drive = disk_.ChooseDrive(slot);
  const bool room = !drive.empty() && RoomOn(drive[0]);
  std::string name;
  bool failed = false;
  bool wasRecording = false;
  bool openStream = false;
  bool keyFrame = false;
  bool hideMark = false;
  {
    std::lock_guard lock(c.Lock);
    c.Kind = kind;
    c.ElapsedMinutes = 0;
    name = disk_.MakeFileName(slot, kind);
    // A second start within the same second would replace the file just begun, and what it
    // holds would be lost: the recording goes on in it instead.
    if (c.FileHandle >= 0 && name == c.FileName) return;
    if (c.NextFileHandle >= 0 && name == c.NextFileName) return;
    dropNextCaptureFileLocked(c);
    // The stream is being written: the old file takes it up to the next key frame.
    const bool flowing = c.Started.load() && c.FileHandle >= 0 && c.StreamBytes > 0;
    if (name.empty()) {
      takeAndKeepCaptureFileLocked(c);
      c.Started = false;
      return;
    }
    if (!room) {
      // No file on a drive without room: the recording waits for it (the package pass).
      hideMark = c.Started.load();
      takeAndKeepCaptureFileLocked(c);
      c.WaitingForRoom = true;
      c.Started = false;
      c.Recording = true;
    } else if (const int fd = TDiskManager::CreateRecordFile(name, TDiskManager::kCreateAlways);
               fd < 0) {
      failed = true;
      wasRecording = c.Recording.load();
      takeAndKeepCaptureFileLocked(c);
      // Cleared here, under the lock, so the stream cannot start a file that was never made.
      c.Recording = false;
      c.Started = false;
    } else if (flowing) {
      c.NextFileName = name;
      c.NextFileHandle = fd;
      // A live panel's file holds the stored header twice; the connection writes the second.
      if (LiveVideo(slot)) appendToCaptureFile(fd, c.Header.data(), storedHeaderLength(c));
      c.Cutter.Await(TStreamCutter::Mode::AwaitCut);
      keyFrame = true;
    } else {
      takeAndKeepCaptureFileLocked(c);
      c.FileName = name;
      c.FileHandle = fd;
      c.Started = false;
      c.WriteFailureReported = false;
      if (LiveVideo(slot)) {
        // The stream is flowing: the file starts with the stored header, and the connection
        // writes it once more before the first key frame.
        appendToCaptureFileLocked(c, c.Header.data(), storedHeaderLength(c));
        keyFrame = true;
      } else {
        // A recording-only connection is opened below, outside the slot lock (opening takes the
        // connection's lock, which is always taken before this one).
        openStream = true;
      }
      // A stream the slot did not record a moment ago went by uncounted.
      if (!c.Recording.load()) c.Cutter.Forget();
      c.Cutter.Await(TStreamCutter::Mode::AwaitStart);
      c.Recording = true;
    }
  }
  if (hideMark) PostRecordMarkHidden(slot);
  if (!room) return;
  if (failed) {
    if (auto* hook = AfterFailedCreationForTests.load()) hook(slot);
    disk_.ReportFileFailure(TDiskManager::kCreateFailedText, name);
    if (wasRecording) net_.CloseRecordStream(slot);
    PostRecordMarkHidden(slot);
    return;
  }
  // The file begins at a key frame: the running stream is asked for one now.
  if (keyFrame) net_.RequestKeyFrame(slot);
  // A connection that is open, or being opened, for the slot carries on into the new file.
  const TTCPDataClient& client = net_.DataClient(slot);
  if (openStream && (client.Connected.load() || client.Connecting.load())) {
    net_.RequestKeyFrame(slot);
    return;
  }
  if (openStream && !net_.OpenRecordStream(slot)) {
    // No server for the slot (or nothing bound): nothing will ever fill the file.
    std::lock_guard lock(c.Lock);
    c.Recording = false;
    c.Started = false;
    takeAndKeepCaptureFileLocked(c);
  }
}

void TCapture::WaitForRoom(int slot) {
  TCaptureChannel& c = Channel(slot);
  bool hadFile = false;
  {
    std::lock_guard lock(c.Lock);
    if (!c.Recording.load()) return;
    hadFile = c.Started.load();
    takeAndKeepCaptureFileLocked(c);
    c.WaitingForRoom = true;
    c.Started = false;
  }
  if (hadFile) PostRecordMarkHidden(slot);
}

void TCapture::OpenFileForNewStream(TCaptureChannel& c) {
  const std::string name = disk_.MakeFileName(c.Slot, c.Kind);
  // Within the second the file began: it goes on (a new name cannot be had).
  if (name.empty() || name == c.FileName) return;
  const char drive = name[0];
  int fd = -1;
  // Only the room itself is looked at here, on the receive thread; making room is the
  // package pass's.
  if (disk_.HasRoom(std::string(1, drive))) {
    disk_.NoteRoom(drive);
    fd = TDiskManager::CreateRecordFile(name, TDiskManager::kCreateAlways);
    if (fd < 0) disk_.ReportFileFailure(TDiskManager::kCreateFailedText, name);
  } else {
    disk_.ReportDriveFull(drive);
  }
  if (fd >= 0) {
    c.NextFileName = name;
    c.NextFileHandle = fd;
    return;
  }
  // No file: the recording waits, and the package pass tries again (a creation that fails
  // then stops it).
  takeAndKeepCaptureFileLocked(c);
  c.WaitingForRoom = true;
  c.Started = false;
  PostRecordMarkHidden(c.Slot);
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
    if (!c.Recording.load()) continue;
    std::string drive;
    int kind = 0;
    bool waiting = false;
    {
      std::lock_guard lock(c.Lock);
      waiting = c.WaitingForRoom;
      if (!waiting && (!c.Started.load() || c.FileName.empty())) continue;
      drive = waiting ? std::string() : c.FileName.substr(0, 1);
      kind = c.Kind;
    }
    if (waiting) {
      // Room came back: a new file, from the next key frame on.
      const std::string next = disk_.ChooseDrive(i);
      if (!next.empty() && RoomOn(next[0])) StartRecord(i, kind);
      continue;
    }
    if (!RoomOn(drive[0])) {
      WaitForRoom(i);
      continue;
    }
    const bool due = c.ElapsedMinutes.load() < 0 ||
                     c.ElapsedMinutes.fetch_add(1) + 1 >= settings_.PackageLength(i);
    if (due) StartRecord(i, kind);
  }
}

void TCapture::CaptureWriteFailed(const TCaptureChannel& channel) {
  disk_.ReportFileFailure(TDiskManager::kWriteFailedText, channel.FileName);
}

void TCapture::PostRecordMarkHidden(int slot) const {
  if (const PanelState* p = net_.DataClient(slot).Panel.load()) {
    platform::postMessage(p->Owner.load(), msg::kPanelRecordMarkHidden, slot, 0);
  }
}
