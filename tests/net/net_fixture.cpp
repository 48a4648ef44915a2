/*
 * Builds the surroundings of the network tests and looks at what the client leaves behind. Server
 * specs become directory records, and StreamRig builds a net client on them with a panel and a
 * capture channel bound to each slot; load has to run before a slot is used. What the client does
 * is then read back from the work log, the messages posted to the panel owner, the recorded files
 * and the process's threads and descriptors. ScriptedPeer is a plain TCP server that a test drives
 * step by step where the simulator behaves too well. Waits are bounded by deadlines, so a failure
 * shows as a false or short result.
 */
#include "tests/net/net_fixture.h"

#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/decoder/t15dec.h"
#include "platform/drives.h"
#include "platform/socket/posix_socket.h"
#include "settings/arithmetic.h"

namespace nettest {

// Walks the whole D: drive in no particular order, so callers find a new file by comparing two
// lists. The extension must be upper case. An unmapped drive gives an empty list, and an error
// ends the walk with what was found so far.
std::vector<std::filesystem::path> recordings() {
  namespace fs = std::filesystem;
  std::vector<fs::path> found;
  const auto d = platform::mapDosPath("D:\\");
  if (!d) return found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(*d, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".MPG") found.push_back(it->path());
  }
  return found;
}
namespace {

// Gives 0 when the directory cannot be opened, since the error code keeps the iterator from
// throwing.
int entriesIn(const char* dir) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

}  // namespace

// Linux lists one entry per thread here, the calling thread included.
int threadCount() {
  return entriesIn("/proc/self/task");
}

// The listing includes the descriptor that reading the directory itself opens. It is there on each
// call, so compare two counts and do not rely on a single one.
int descriptorCount() {
  return entriesIn("/proc/self/fd");
}

int openDecoderPorts() {
  int n = 0;
  for (int p = 0; p < T15_PORT_COUNT; ++p) n += platform::decoderPortStats(p).open ? 1 : 0;
  return n;
}

settings::TPortSet portsOf(const sim::DvrSim& dvr) {
  return sim::toPortSet(dvr.ports());
}

sim::SimConfig patternSimConfig(int channels, int bytesPerSecond) {
  sim::SimConfig c;
  c.channelNames = sim::SimConfig::defaultChannelNames(channels);
  c.video.source = sim::VideoBehaviour::Source::Pattern;
  c.video.patternBytesPerSecond = bytesPerSecond;
  return c;
}

// A missing file gives an empty string. A file still being written gives what it holds at that
// moment, which lets tests poll for its size.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

::testing::AssertionResult storedHeaderThenWholePackets(const std::string& bytes,
                                                        const TCaptureChannel& channel) {
  const std::string header(reinterpret_cast<const char*>(channel.Header.data()), 64);
  if (bytes.size() < 128) return ::testing::AssertionFailure() << "only " << bytes.size();
  if (bytes.substr(0, 64) != header) return ::testing::AssertionFailure() << "no stored header";
  if (bytes.substr(64, 64) != header) {
    return ::testing::AssertionFailure() << "the stream does not start with its header";
  }
  // A header further in would mean that the stream began anew inside the same file.
  if (const auto at = bytes.find(header, 128); at != std::string::npos) {
    return ::testing::AssertionFailure() << "a header in mid-file at " << at;
  }
  // A file of 742 bytes has 614 after the two headers, which is three packets and 50 bytes over;
  // the 50 goes into the message.
  if ((bytes.size() - 128) % 188 != 0) {
    return ::testing::AssertionFailure() << (bytes.size() - 128) % 188 << " bytes of a packet";
  }
  for (std::size_t at = 128; at < bytes.size(); at += 188) {
    if (static_cast<unsigned char>(bytes[at]) != 0x47) {
      return ::testing::AssertionFailure() << "no packet at " << at;
    }
  }
  return ::testing::AssertionSuccess();
}

// Group ids start at 1 in the order of the list, and channel numbers start at 0 again for each
// server. Servers with two and one channels give the records (group 1, channel 0), (group 1,
// channel 1) and (group 2, channel 0).
void fillDirectory(settings::TNetClientSet& directory, const std::vector<ServerSpec>& servers) {
  std::vector<settings::TGroupRecord> groups;
  std::vector<settings::TChannelRecord> channels;
  int id = 1;
  for (const ServerSpec& s : servers) {
    settings::TGroupRecord g;
    g.setName(s.name);
    g.setAddress(s.address);
    g.setUserName(s.userName);
    g.setPassword(s.password);
    g.setPorts(s.ports);
    g.setId(id);
    groups.push_back(g);
    for (int j = 0; j < s.channels; ++j) {
      settings::TChannelRecord c;
      c.setEnabled(true);
      c.setName("ch" + std::to_string(j + 1));
      c.setChannelNo(j);
      c.setGroupId(id);
      channels.push_back(c);
    }
    ++id;
  }
  // The records go in as packed bytes through AssignRecords, and the channels are counted only
  // after that, when the directory holds them.
  const auto channelBytes = settings::packChannels(channels);
  const auto groupBytes = settings::packGroups(groups);
  directory.AssignRecords(channelBytes, groupBytes);
  directory.CountChannels();
}

ServerSpec simServer(const sim::DvrSim& dvr, int channels) {
  ServerSpec s;
  s.ports = portsOf(dvr);
  s.channels = channels;
  return s;
}

// The drives are set up before the log is created. The writer gets a plain pointer to the log, so
// the log has to exist first and stay until the writer has stopped.
WorkLogProbe::WorkLogProbe() {
  platform::ensureDefaultDrives();
  log_ = std::make_unique<TWorkLog>();
  writer_ = std::make_unique<TThreadWriteLogRecord>(log_.get(), 0ms);
  writer_->Start();
}

// Stops the writer while the log it points to is still alive; the members are destroyed only after
// this body.
WorkLogProbe::~WorkLogProbe() {
  writer_->Stop();
}

std::vector<std::pair<int, int>> WorkLogProbe::events() {
  const int n = log_->RecordCount();
  // A negative count is raised to 0, because as an unsigned size it would ask for an enormous
  // vector.
  std::vector<TWorkLogRecord> records(static_cast<std::size_t>(std::max(n, 0)));
  const int got = log_->ReadRecords(0, n, records);
  std::vector<std::pair<int, int>> out;
  // Only the records actually read are returned; the rest of the vector holds empty ones if fewer
  // came back than were counted.
  for (int i = 0; i < got; ++i) {
    out.emplace_back(records[static_cast<std::size_t>(i)].eventCode(),
                     records[static_cast<std::size_t>(i)].clientChannel());
  }
  return out;
}

// Reads the whole log again on each poll, so an event written before the call also counts and ends
// the wait at once.
bool WorkLogProbe::waitForEvent(int code, std::chrono::milliseconds deadline) {
  return testsupport::waitUntil(
      [&] {
        for (const auto& e : events()) {
          if (e.first == code) return true;
        }
        return false;
      },
      deadline);
}

// The type is compared first, which is what makes the cast below valid. Window messages are
// recorded and reported as handled; other events take the usual Qt path.
bool PanelOwner::event(QEvent* e) {
  if (e->type() != platform::WindowMessage::eventType()) return QObject::event(e);
  const auto* m = static_cast<const platform::WindowMessage*>(e);
  std::lock_guard lock(lock_);
  messages_.emplace_back(m->message(), static_cast<int>(m->wParam()));
  return true;
}

// Returns a copy made under the lock, so the caller can go through it while more messages arrive.
std::vector<std::pair<int, int>> PanelOwner::messages() {
  std::lock_guard lock(lock_);
  return messages_;
}

int PanelOwner::count(int message, int panel) {
  std::lock_guard lock(lock_);
  int n = 0;
  for (const auto& m : messages_) n += m == std::make_pair(message, panel) ? 1 : 0;
  return n;
}

StreamRig::StreamRig()
    : log_(std::make_unique<WorkLogProbe>()),
      directory_(std::make_unique<settings::TNetClientSet>()) {
  // Panels get their number and owner here, before load hands them to a net client, so a message
  // from a panel can be matched to its slot.
  for (int i = 0; i < TNetClient::kSlotCount; ++i) {
    panels_[static_cast<std::size_t>(i)].Index = i;
    panels_[static_cast<std::size_t>(i)].Owner = &owner_;
  }
}

// The net client refers to the system info and the directory, so it is taken down first.
StreamRig::~StreamRig() {
  net_.reset();
  info_.reset();
}

void StreamRig::load(const std::vector<ServerSpec>& servers) {
  fillDirectory(*directory_, servers);
  info_ = std::make_unique<settings::TSystemInfo>(*directory_);
  net_ = std::make_unique<TNetClient>(*directory_, *info_);
  // Binds all slots, including those beyond the servers' channels, so a test may look at the panel
  // or capture of any slot.
  for (int i = 0; i < TNetClient::kSlotCount; ++i) {
    net_->BindPanel(i, &panel(i));
    net_->BindCapture(i, &capture(i));
  }
}

// True only when connection, receiver, panel, recording and decoder port have all come to rest.
// These may end at different moments, so tests poll this and do not ask once. The link state is
// left out: a slot can be idle and still show why it failed.
bool StreamRig::idle(int slot) {
  TTCPDataClient& c = net_->DataClient(slot);
  return !c.Connected && !c.Connecting && c.ReceiverIdle && c.Handle() < 0 &&
         !panel(slot).PreviewRequested && !panel(slot).Playing && !capture(slot).Recording &&
         !platform::decoderPortStats(slot).open;
}

ScriptedPeer::ScriptedPeer() {
  // Port 0 lets the system choose a free port, which is then read back. Listening starts here, so
  // a client can connect before the test calls accept.
  listen_ = platform::sock::listenTcp(platform::sock::parseIpv4("127.0.0.1"), 0, 4);
  port_ = platform::sock::localPort(listen_);
}

ScriptedPeer::~ScriptedPeer() {
  closeConnection();
  platform::sock::closeFd(listen_);
}

// Holds one connection at a time. Close the earlier one before accepting another, because its
// descriptor is overwritten here.
bool ScriptedPeer::accept(std::chrono::milliseconds deadline) {
  conn_ = platform::sock::acceptOne(listen_, static_cast<int>(deadline.count()), -1);
  return conn_ >= 0;
}

// Returns fewer than n bytes when the deadline passes, the client closes or an error occurs, so
// callers compare the size or the content. The deadline covers the whole read and not each piece.
QByteArray ScriptedPeer::read(int n, std::chrono::milliseconds deadline) {
  QByteArray got;
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buf[4096];
  while (got.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (platform::sock::waitReadable(conn_, -1, static_cast<int>(left.count())) !=
        platform::sock::Wait::Ready) {
      break;
    }
    // Never takes more than is still wanted, so the bytes after n stay for the next read. With n =
    // 5000 the first call asks for 4096 and, if they all come, the next for 904.
    const long r = platform::sock::recvSome(
        conn_, buf, std::min<std::size_t>(sizeof buf, static_cast<std::size_t>(n - got.size())));
    if (r <= 0 && r != platform::sock::kWouldBlock) break;
    if (r > 0) got.append(buf, static_cast<qsizetype>(r));
  }
  return got;
}

bool ScriptedPeer::write(const QByteArray& bytes) {
  return platform::sock::sendAll(conn_, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                 5000, -1);
}

// Reads and throws away whatever the client still sends, because a close only shows once the data
// before it has been taken.
bool ScriptedPeer::clientClosed(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (platform::sock::waitReadable(conn_, -1, static_cast<int>(left.count())) !=
        platform::sock::Wait::Ready) {
      return false;
    }
    const long r = platform::sock::recvSome(conn_, buf, sizeof buf);
    // An orderly close gives 0, and -1 counts as closed too. Data or a would-block result goes
    // round again with the time that is left.
    if (r == 0 || r == -1) return true;
  }
}

void ScriptedPeer::resetConnection() {
  // Lingering switched on with a time of zero makes the close send a reset instead of the normal
  // end of stream. It has to be set before the socket is closed.
  const linger hard{1, 0};
  ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  closeConnection();
}

void ScriptedPeer::closeConnection() {
  platform::sock::closeFd(conn_);
  // Marks the peer as having no connection, so the destructor does not close a descriptor number
  // that may since belong to something else.
  conn_ = -1;
}

}  // namespace nettest
