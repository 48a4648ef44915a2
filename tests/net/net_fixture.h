#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QObject>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/capture_channel.h"
#include "net/net_client.h"
#include "net/panel_state.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "sim/dvr_sim.h"
#include "tests/support/test_support.h"
#include "worklog/thread_write_log_record.h"
#include "worklog/work_log.h"

namespace nettest {

// Every recording file (".MPG") below the data root's drive D.
std::vector<std::filesystem::path> recordings();

using namespace std::chrono_literals;

// Threads and descriptors of this process, and open decoder ports: what a leak leaves behind.
int threadCount();
int descriptorCount();
int openDecoderPorts();

// The simulator's port set as the directory stores it.
settings::TPortSet portsOf(const sim::DvrSim& dvr);

// A simulator with `channels` channels streaming the pattern (no pictures) at bytesPerSecond.
sim::SimConfig patternSimConfig(int channels, int bytesPerSecond = 200'000);

// The whole content of a file (empty when it cannot be read).
std::string readWholeFile(const std::string& path);
// A recording's bytes as a recording-only start leaves them: the stored header, the stream
// with the server's header, then only whole transport-stream packets (no header in mid-file).
::testing::AssertionResult storedHeaderThenWholePackets(const std::string& bytes,
                                                        const TCaptureChannel& channel);

// One server at 127.0.0.1 with `channels` enabled channels 0..n-1.
struct ServerSpec {
  std::string name = "模拟DVR";
  std::string address = "127.0.0.1";
  std::string userName;
  std::string password;
  settings::TPortSet ports;
  int channels = 1;
};
void fillDirectory(settings::TNetClientSet& directory, const std::vector<ServerSpec>& servers);
// The simulator as one server with its first `channels` channels.
ServerSpec simServer(const sim::DvrSim& dvr, int channels);

// The real work log, written by the real writer thread, read back for the event codes.
class WorkLogProbe {
 public:
  WorkLogProbe();
  ~WorkLogProbe();
  // (event code, client channel) of every record so far.
  std::vector<std::pair<int, int>> events();
  bool waitForEvent(int code, std::chrono::milliseconds deadline = 10s);
  bool has(int code) { return waitForEvent(code, 0ms); }

 private:
  std::unique_ptr<TWorkLog> log_;
  std::unique_ptr<TThreadWriteLogRecord> writer_;
};

// Receives the panel messages the connections post, on the test's thread.
class PanelOwner : public QObject {
 public:
  bool event(QEvent* e) override;
  // (message, panel) in arrival order.
  std::vector<std::pair<int, int>> messages();
  int count(int message, int panel);

 private:
  std::mutex lock_;
  std::vector<std::pair<int, int>> messages_;
};

// A directory, the runtime facts, the 49 panels and capture channels, and the slots bound to
// them: what the preview grid and the recorder provide around TNetClient.
class StreamRig {
 public:
  StreamRig();
  ~StreamRig();
  void load(const std::vector<ServerSpec>& servers);

  TNetClient& net() { return *net_; }
  // What the grid does for an open: the view check (none for a camera), then the stream.
  bool openChecked(int slot) {
    return net_->RequestClientCheck(slot, '3', 0,
                                    [this](int s, int) { net_->OpenPreviewStream(s); });
  }
  PanelState& panel(int i) { return panels_[static_cast<std::size_t>(i)]; }
  TCaptureChannel& capture(int i) { return captures_[static_cast<std::size_t>(i)]; }
  settings::TNetClientSet& directory() { return *directory_; }
  WorkLogProbe& log() { return *log_; }
  PanelOwner& owner() { return owner_; }
  // The slot has no connection and no worker, and nothing asks for one.
  bool idle(int slot);

 private:
  testsupport::ScopedDataRoot root_;
  std::unique_ptr<WorkLogProbe> log_;
  std::unique_ptr<settings::TNetClientSet> directory_;
  std::unique_ptr<settings::TSystemInfo> info_;
  PanelOwner owner_;
  std::array<PanelState, TNetClient::kSlotCount> panels_;
  std::array<TCaptureChannel, TNetClient::kSlotCount> captures_;
  std::unique_ptr<TNetClient> net_;
};

// A TCP listener on 127.0.0.1 that the test drives by hand, byte for byte.
class ScriptedPeer {
 public:
  ScriptedPeer();
  ~ScriptedPeer();
  int port() const { return port_; }
  // Accepts one connection; false when none came within the deadline.
  bool accept(std::chrono::milliseconds deadline = 5s);
  // Reads exactly n bytes (or what came before the deadline or a close).
  QByteArray read(int n, std::chrono::milliseconds deadline = 5s);
  bool write(const QByteArray& bytes);
  // The client closed its side (a read returns end of stream) within the deadline.
  bool clientClosed(std::chrono::milliseconds deadline = 5s);
  void closeConnection();
  // Closes with a reset instead of an orderly close.
  void resetConnection();

 private:
  int listen_ = -1;
  int conn_ = -1;
  int port_ = 0;
};

}  // namespace nettest
