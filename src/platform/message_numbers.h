#pragma once

#include <array>
#include <cstddef>

// Every message number the program posts, to a window (platform::postMessage) or to a worker's
// own queue, named once. The first group are the numbers the control has always used; the rest
// are this program's own, from 0x460 on. No two may be equal: a window that takes two kinds of
// message on one number would mistake one for the other.
namespace msg {

// wParam 1: to the electronic map; wParam 0: to the remote alarm list.
inline constexpr int kAlarmQueued = 0x408;
// To the speed-dome window: the cruise of channel wParam calls its entry lParam.
inline constexpr int kCruiseStep = 0x409;
// To the form: panel wParam was selected.
inline constexpr int kPanelSelected = 0x40C;
// To the form: a batch close has finished (wParam 0 reload all; 1 with lParam g + 1: server g).
inline constexpr int kDirectoryChanged = 0x40D;
// To the package thread: cut the recordings into new files.
inline constexpr int kPackageTick = 1041;
// To the disk message window: lines were added (wParam -1, lParam the drive letter).
inline constexpr int kNewDiskMessages = 1046;
// Inside the recording player: a search's result, a list rebuild, stream and download events.
inline constexpr int kSearchResult = 1054;
inline constexpr int kRebuildFileList = 6024;
inline constexpr int kRemoteStreamEvent = 6054;
inline constexpr int kDownloadEvent = 6064;
// To a worker's own queue: end the thread.
inline constexpr int kQuit = 3024;
// To the electronic map, from its beacons and its alarm display: show a map; wParam > 0 may
// pop the window up.
inline constexpr int kShowMap = 0x4F0;

// To the wave-out thread's queue: a block was played (wParam the block).
inline constexpr int kWaveBlockPlayed = 1;

// From the stream layer to PanelState::Owner (wParam the panel, lParam 0). Playing: hide the
// backdrop, show the work picture on the indicator. Idle: closed by ClosePreviewStream, show
// the idle picture. StreamEnded: the connection ended without a close from this side (refused,
// decoder failure, socket error, server close, connect or login failed): idle again, may be
// opened anew. RecordMarkShown / Hidden: recording started / stopped ("录"). Link: the panel's
// state line changed (and, reconnecting, its darkened last picture).
inline constexpr int kPanelPlaying = 0x460;
inline constexpr int kPanelIdle = 0x461;
inline constexpr int kPanelStreamEnded = 0x462;
inline constexpr int kPanelRecordMarkShown = 0x463;
inline constexpr int kPanelRecordMarkHidden = 0x464;
inline constexpr int kPanelLink = 0x465;
// To a connection's owner: its workers ended it (wParam the slot, lParam its generation).
inline constexpr int kConnectionEnded = 0x468;
// To the slots' owner: a reconnect attempt's client check failed.
inline constexpr int kReconnectAttemptFailed = 0x469;
// Address refresh: a round is due; name-server replies arrived.
inline constexpr int kAddressRound = 0x46A;
inline constexpr int kAddressReplies = 0x46B;
// From the batch opener and closer to the form: wParam 1 when a batch starts (stop taking
// input), 0 when it has ended (take input again).
inline constexpr int kBatchRunning = 0x470;
// To the grid: a panel closed on another thread; its idle look is put back.
inline constexpr int kPanelClosed = 0x472;
// From the file sender to its window: a block went out (wParam its length, lParam the
// transfer's serial); the send ended (wParam 1 when every offered byte went, lParam the serial).
inline constexpr int kFileBlockSent = 0x474;
inline constexpr int kFileSendEnded = 0x475;
// From the clip export's worker to its window: progress (wParam per mille); the end.
inline constexpr int kClipExportProgress = 0x480;
inline constexpr int kClipExportEnded = 0x481;
// From a local file's feed to the local player: the stream opened (wParam the window, lParam
// the port) or the file could not be played (lParam -1).
inline constexpr int kLocalFeedEvent = 0x490;

inline constexpr std::array kAll{
    kAlarmQueued,
    kCruiseStep,
    kPanelSelected,
    kDirectoryChanged,
    kPackageTick,
    kNewDiskMessages,
    kSearchResult,
    kRebuildFileList,
    kRemoteStreamEvent,
    kDownloadEvent,
    kQuit,
    kShowMap,
    kWaveBlockPlayed,
    kPanelPlaying,
    kPanelIdle,
    kPanelStreamEnded,
    kPanelRecordMarkShown,
    kPanelRecordMarkHidden,
    kPanelLink,
    kConnectionEnded,
    kReconnectAttemptFailed,
    kAddressRound,
    kAddressReplies,
    kBatchRunning,
    kPanelClosed,
    kFileBlockSent,
    kFileSendEnded,
    kClipExportProgress,
    kClipExportEnded,
    kLocalFeedEvent,
};

consteval bool allDistinct() {
  for (std::size_t i = 0; i < kAll.size(); ++i) {
    for (std::size_t j = i + 1; j < kAll.size(); ++j) {
      if (kAll[i] == kAll[j]) return false;
    }
  }
  return true;
}
static_assert(allDistinct(), "two posted messages share a number");

}  // namespace msg
