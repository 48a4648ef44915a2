#pragma once

// What the preview grid and the batch threads need of the recorder (TCapture): whether a slot
// records, and starting and stopping its recording. The recorder implements it and is handed
// to the grid and the batch threads; without one, recording requests are taken and dropped.
// Every call may come from the UI thread or a batch thread.
class TRecorderLink {
 public:
  // Every caller passes this reason.
  static constexpr int kReason = 43;
  static constexpr int kCommonRecording = 0;

  virtual ~TRecorderLink() = default;
  // A recording file is open or being opened for the slot, or its connection is held for one.
  virtual bool IsRecording(int slot) const = 0;
  // Asks the server for permission and records the slot when it is given.
  virtual void RequestRecord(int slot, int reason, int kind) = 0;
  virtual void StopRecord(int slot, int reason) = 0;
};
