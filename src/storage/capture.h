#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "net/capture_channel.h"
#include "platform/message_numbers.h"
#include "view/recorder_link.h"

class TNetClient;
class TDiskManager;
class TCaptureSet;
class TThreadCapturePackage;

// U_Capture: the recorder. It owns the recording state of the 49 slots (TCaptureChannel, each
// with its slot lock) and decides when a slot's file is opened, under which name, when it is cut
// into a new package and how a failure is reported; the slot's live stream connection appends
// the stream to the open file.
//
// Threads. StartRecord runs on the client-check threads (permission granted) and the package
// thread, StopRecord and RequestRecord on the UI thread and the batch threads; each holds the
// slot's lock while it changes the file. The object lives on the UI thread (its timer).
class TCapture : public QObject, public TRecorderLink, public TCaptureFileSink {
 public:
  static constexpr int kChannelCount = 49;
  // How often the package tick (msg::kPackageTick) goes to the package thread.
  static constexpr int kTickMs = 60'000;
  static constexpr char kRecordAction = '4';

  // Makes the 49 channels, starts the tick timer when tickMs > 0 (tests drive the tick by hand)
  // and attaches the channels. The net client, the disk manager and the capture settings must
  // outlive this object.
  TCapture(TNetClient& net, TDiskManager& disk, TCaptureSet& settings, QObject* parent = nullptr,
           int tickMs = kTickMs);
  // Stops every recording of a slot still bound and unbinds the channels.
  ~TCapture() override;

  // Tests only: runs when a file creation has failed and the slot lock is released again,
  // before the recording's connection is stopped.
  static inline std::atomic<void (*)(int slot)> AfterFailedCreationForTests{nullptr};

  // Receives the package ticks; null drops them.
  void SetPackageThread(TThreadCapturePackage* thread) { package_.store(thread); }

  // Hands every slot below the channel count its channel. Only while those slots are closed.
  void AttachChannels();
  // Asks the slot's server for permission to record (client check action "4"); when it is
  // given, StartRecord(slot, kind) runs on the check's thread. Only reason 43 acts.
  void RequestRecord(int slot, int reason, int kind) override;
  // Opens a new file for the slot, closing (and keeping) the one it had: the start of a
  // recording, and the cut of a running one into a new package.
  void StartRecord(int slot, int kind);
  // Stops the slot's recording when it records; the reason is not looked at.
  void StopRecord(int slot, int reason) override;
  bool IsRecording(int slot) const override;

  // The package pass of one tick: cuts every started file that is due, stops writing on a drive
  // without room and starts again where room came back. Package thread.
  void PackagePass();

  TCaptureChannel& Channel(int slot) { return channels_[static_cast<std::size_t>(slot)]; }
  const TCaptureChannel& Channel(int slot) const {
    return channels_[static_cast<std::size_t>(slot)];
  }

  // Receive thread, with the channel's lock held.
  void CaptureWriteFailed(const TCaptureChannel& channel) override;
  void OpenFileForNewStream(TCaptureChannel& channel) override;

 private:
  static bool validSlot(int slot) { return slot >= 0 && slot < kChannelCount; }
  bool LiveVideo(int slot) const;
  // Whether the drive has room, after deleting its oldest days when the settings ask for it;
  // a drive without it is reported once per episode. Not under a slot lock (it may delete).
  bool RoomOn(char drive);
  // The slot's file is closed and kept; it records into none until its drive has room.
  void WaitForRoom(int slot);
  void PostRecordMarkHidden(int slot) const;

  // Lets a permission that arrives after this object is gone do nothing.
  struct Lifeline {
    std::mutex lock;
    TCapture* capture = nullptr;
  };

  TNetClient& net_;
  TDiskManager& disk_;
  TCaptureSet& settings_;
  std::array<TCaptureChannel, kChannelCount> channels_;
  std::shared_ptr<Lifeline> lifeline_;
  std::atomic<TThreadCapturePackage*> package_{nullptr};
  QTimer timer_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TCapture* gCapture;
