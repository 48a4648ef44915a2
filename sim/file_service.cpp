#include "sim/file_service.h"

#include <pthread.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/gbk.h"
#include "platform/oledate.h"

namespace sim {
namespace {

namespace sock = platform::sock;

constexpr std::uint32_t kSearch = 0x00810001;
constexpr std::uint32_t kSearchMore = 0x00810005;
constexpr std::uint32_t kFetchFirst = 0x00820001;
constexpr std::uint32_t kFetchNext = 0x00820002;
// 4 bytes of command, 20 of user name, 20 of password and two 8-byte times: 4 + 20 + 20 + 8 + 8 =
// 60.
constexpr std::size_t kSearchSize = 60;
constexpr std::size_t kSearchMoreSize = 20;
constexpr std::size_t kEntrySize = 160;
// The 4-byte code and the status byte.
constexpr std::size_t kFetchHead = 5;
constexpr std::size_t kFrameHead = 4;
// Requests are small; anything beyond this is not a client of this service.
constexpr std::uint32_t kMaxRequest = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;
// A client that takes nothing for this long is given up.
constexpr int kSendTimeoutMs = 10'000;

// A zero-padded GBK text field of the request.
QString fieldText(platform::ConstBytes message, std::size_t offset, std::size_t size) {
  const auto field = message.subspan(offset, size);
  // A field filled to its last byte has no zero; find() then returns the end and the whole field
  // counts. The caller must have checked the message size before, since subspan() needs the range
  // to exist.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return QString::fromStdString(platform::gbkToUtf8(std::string(field.begin(), end)));
}

// Adds one zeroed entry at the end of out and fills it in place, so short texts come out
// zero-padded. The view is taken after the resize because growing the vector may move its bytes.
void appendEntry(std::vector<std::uint8_t>& out, const SimRecording& r, std::int32_t sizeKb) {
  const std::size_t at = out.size();
  out.resize(at + kEntrySize, 0);
  const platform::Bytes b = platform::Bytes(out).subspan(at, kEntrySize);
  platform::writeI32(b, 0, r.kind);
  platform::writeI32(b, 4, r.channel);
  platform::writeF64(b, 8, platform::toOleDate(r.start));
  platform::writeF64(b, 16, platform::toOleDate(r.end()));
  // At most 23 characters, since the text starts at 25 and the size field follows at 48.
  const QByteArray type = r.type.toLatin1().left(23);
  platform::writeU8(b, 24, static_cast<std::uint8_t>(type.size()));
  platform::writeBytes(b, 25,
                       platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(type.data()),
                                            static_cast<std::size_t>(type.size())));
  platform::writeI32(b, 48, sizeKb);
  platform::writeI32(b, 52, r.durationSeconds);
  // At most 100 bytes, offsets 56 to 155, which leaves at least four zero bytes behind the name in
  // the 160-byte entry.
  platform::writeBytes(b, 56,
                       platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(r.name.data()),
                                            std::min<std::size_t>(r.name.size(), 100)));
}

QString peerOf(int fd) {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  if (!sock::peerIpv4(fd, address, port)) return QStringLiteral("?");
  return QString::fromStdString(sock::formatIpv4(address)) + ':' + QString::number(port);
}

}  // namespace

// One client connection: the entries a continuation still owes, the file being fetched, and
// the reply buffer, reused for every reply.
struct FileService::Session {
  std::vector<std::size_t> owed;  // indices into recordings_
  // Position in owed of the next entry to send; what lies before it has been put into a reply.
  std::size_t owedAt = 0;
  std::unique_ptr<RecordingReader> reader;
  // The name reader was opened for; a continuing fetch must repeat it.
  std::string fetching;
  // Counts over the whole connection and is not reset by a new fetch; the stall and close settings
  // are measured against it.
  int dataReplies = 0;
  std::vector<std::uint8_t> reply;
};

FileService::FileService(const SimConfig& config, ReceivedLog& log, SimCounters& counters)
    : config_(config),
      log_(log),
      counters_(counters),
      recordings_(config.files.recordings.value_or(makeDayOfRecordings(
          static_cast<int>(config.channelNames.size()), QDate::currentDate(),
          [&config](int channel) { return config.videoOf(channel - 1).format; }))),
      sizes_(recordings_.size(), -1) {}

FileService::~FileService() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  stop_.signal();
  wake_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  // No thread is started any more: the acceptor, the only one that starts them, has ended.
  for (std::thread& t : workers_) t.join();
}

bool FileService::listen(const QString& address, int port) {
  if (listenFd_ || port < 0 || port > 65535 || !stop_.valid()) return false;
  const std::string text = address.toStdString();
  const std::uint32_t ip = sock::parseIpv4(text);
  if (ip == 0 && text != "0.0.0.0") return false;
  listenFd_.reset(sock::listenTcp(ip, static_cast<std::uint16_t>(port), 64));
  if (!listenFd_) return false;
  acceptor_ = std::thread([this] { acceptConnections(); });
  return true;
}

void FileService::acceptConnections() {
  pthread_setname_np(pthread_self(), "dvr-files");
  while (!stop_.signalled()) {
    platform::UniqueFd fd(sock::acceptOne(listenFd_.get(), -1, stop_.fd()));
    if (!fd) {
      // Out of descriptors, or a connection gone before it was taken: try again shortly.
      if (!stop_.signalled()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    {
      std::lock_guard lock(lock_);
      accepted_.push_back(std::move(fd));
      if (static_cast<std::size_t>(idle_) < accepted_.size()) {
        workers_.emplace_back([this] { serveConnections(); });
      }
    }
    wake_.notify_one();
  }
}

void FileService::serveConnections() {
  pthread_setname_np(pthread_self(), "dvr-files");
  for (;;) {
    platform::UniqueFd fd;
    {
      std::unique_lock lock(lock_);
      ++idle_;
      wake_.wait(lock, [&] { return stopping_ || !accepted_.empty(); });
      --idle_;
      if (stopping_) return;
      fd = std::move(accepted_.front());
      accepted_.pop_front();
    }
    serve(fd.get());
  }
}

void FileService::serve(int fd) {
  sock::setNoDelay(fd);
  const QString peer = peerOf(fd);
  Session session;
  std::vector<std::uint8_t> received;
  std::vector<std::uint8_t> chunk(kReadChunk);
  for (;;) {
    // The next request is never in yet when the last reply has just gone: wait, then read.
    if (sock::waitReadable(fd, stop_.fd(), -1) != sock::Wait::Ready) return;
    const long n = sock::recvSome(fd, chunk.data(), chunk.size());
    if (n == sock::kWouldBlock) continue;
    if (n <= 0) return;
    log_.add(QStringLiteral("files"), peer,
             QByteArray(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(n)));
    // One read may bring part of a message or several at once, so bytes collect here until a
    // message is complete.
    received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    std::size_t at = 0;
    while (received.size() - at >= kFrameHead) {
      const std::uint32_t length = platform::readU32(received, at);
      // Tested before the body is waited for, so a huge length cannot make the buffer grow to
      // match it.
      if (length > kMaxRequest) return;
      if (received.size() - at - kFrameHead < length) break;
      // A view into received, which must not change until the handler returns; the erase therefore
      // waits until after the loop.
      const auto message = platform::ConstBytes(received).subspan(at + kFrameHead, length);
      if (onMessage(fd, session, message) == After::Close) return;
      at += kFrameHead + length;
    }
    // Keeps the unfinished rest. With 70 bytes in, a framed search takes 4 + 60, and the 6 bytes
    // that begin the next message stay for the next read.
    received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

bool FileService::send(int fd, std::vector<std::uint8_t>& framed) {
  // The length leaves out its own 4 bytes, so framed must come with that room reserved in front.
  platform::writeU32(framed, 0, static_cast<std::uint32_t>(framed.size() - kFrameHead));
  return sock::sendAll(fd, framed.data(), framed.size(), kSendTimeoutMs, stop_.fd());
}

FileService::After FileService::onMessage(int fd, Session& session, platform::ConstBytes message) {
  // The handlers read the command, and fetch() takes the name from offset 4, without testing the
  // size again.
  if (message.size() < 4) return After::Close;
  const std::uint32_t command = platform::readU32(message, 0);
  if (command == kSearch || command == kSearchMore) return search(fd, session, message);
  if (command == kFetchFirst || command == kFetchNext) return fetch(fd, session, message);
  return After::Close;
}

std::int32_t FileService::sizeKbOf(std::size_t index) {
  // Held while counting too, so that two connections asking for the same recording do not both do
  // the work.
  std::lock_guard lock(sizesLock_);
  if (sizes_[index] < 0) sizes_[index] = static_cast<std::int64_t>(recordings_[index].sizeBytes());
  // Rounds up: 1 byte and 1024 bytes give 1, 1025 bytes give 2.
  return static_cast<std::int32_t>((sizes_[index] + 1023) / 1024);
}

FileService::After FileService::search(int fd, Session& session, platform::ConstBytes message) {
  const std::uint32_t command = platform::readU32(message, 0);
  if (command == kSearchMore) {
    if (message.size() != kSearchMoreSize) return After::Close;
    // Goes on from owedAt of the search made on this same connection. Without one, owed is empty,
    // and the reply is a bare head followed by a close.
    return sendEntries(fd, session, kSearchMore + 1);
  }
  ++counters_.fileSearches;
  if (message.size() != kSearchSize) return After::Close;
  const QString user = fieldText(message, 4, 20);
  const QString password = fieldText(message, 24, 20);
  if (findAccount(config_.accounts, user, password) == nullptr) {
    // Too short to be a reply: the client reports the failure.
    std::vector<std::uint8_t>& refusal = session.reply;
    refusal.assign(kFrameHead + 4, 0);
    platform::writeU32(refusal, kFrameHead, kSearch + 1);
    send(fd, refusal);
    return After::Close;
  }
  const QDateTime from = platform::fromOleDate(platform::readF64(message, 44));
  const QDateTime to = platform::fromOleDate(platform::readF64(message, 52));
  session.owed.clear();
  session.owedAt = 0;
  for (std::size_t i = 0; i < recordings_.size(); ++i) {
    const SimRecording& r = recordings_[i];
    // Takes every recording that overlaps the range, both ends included: one that runs from 10:00
    // to 10:30 matches a range starting at 10:30.
    if (r.start <= to && r.end() >= from) session.owed.push_back(i);
  }
  return sendEntries(fd, session, kSearch + 1);
}

FileService::After FileService::sendEntries(int fd, Session& session, std::uint32_t code) {
  // Room for the transport's length in front, filled in by send().
  std::vector<std::uint8_t>& reply = session.reply;
  reply.assign(kFrameHead + 8, 0);
  platform::writeU32(reply, kFrameHead, code);
  platform::writeI32(reply, kFrameHead + 4, static_cast<std::int32_t>(config_.channelNames.size()));
  for (int n = 0; n < kEntriesPerReply && session.owedAt < session.owed.size(); ++n) {
    const std::size_t i = session.owed[session.owedAt++];
    appendEntry(reply, recordings_[i], sizeKbOf(i));
  }
  // A full reply is 8 + 51 * 160 = 8168 bytes and leaves 24, too few for an entry, so the
  // connection stays. With 50 entries 184 are left and it closes. If exactly 51 were owed, the
  // continuation gets a reply without entries, and that one closes.
  const std::size_t size = reply.size() - kFrameHead;
  if (!send(fd, reply)) return After::Close;
  // A reply with room left ends the search; a full one waits for the continuation.
  return kReplyBytes - size >= kEntrySize ? After::Close : After::Continue;
}

FileService::After FileService::fetch(int fd, Session& session, platform::ConstBytes message) {
  const std::uint32_t command = platform::readU32(message, 0);
  const std::string name(message.begin() + 4, message.end());
  const FileServiceConfig& behaviour = config_.files;
  // A negative setting turns the behaviour off, and 0 applies it to the first fetch. Stalling is
  // tested first, so it wins when both limits are reached.
  if (behaviour.stallAfterReplies >= 0 && session.dataReplies >= behaviour.stallAfterReplies) {
    return After::Continue;  // says nothing more and keeps the connection open
  }
  if (behaviour.closeAfterReplies >= 0 && session.dataReplies >= behaviour.closeAfterReplies) {
    return After::Close;
  }
  if (command == kFetchFirst) {
    ++counters_.fileFetches;
    // Dropped before the lookup, so that an unknown name cannot go on with the previous file.
    session.reader.reset();
    session.fetching.clear();
    const auto it =
        std::find_if(recordings_.begin(), recordings_.end(),
                     [&](const SimRecording& r) { return r.name == name && r.kind == 1; });
    if (it != recordings_.end()) {
      session.reader = std::make_unique<RecordingReader>(*it);
      session.fetching = name;
    }
  }
  std::vector<std::uint8_t>& reply = session.reply;
  // Opened to full size for the reader to write into directly and trimmed afterwards to what was
  // read; stale bytes of an earlier reply are overwritten or cut off.
  reply.resize(kFrameHead + kReplyBytes);
  platform::writeU32(reply, kFrameHead, command + 1);
  // Also refuses a continuation that has no fetch before it or that names another file.
  if (!session.reader || !session.reader->valid() || session.fetching != name) {
    reply.resize(kFrameHead + kFetchHead);
    reply[kFrameHead + 4] = 1;
    send(fd, reply);
    return After::Close;
  }
  reply[kFrameHead + 4] = 0;
  // Up to 8192 - 5 = 8187 bytes a reply. When the reader fills the buffer, a 10,000-byte file goes
  // out as 8187 and 1813, and the third request finds nothing left.
  const std::size_t n =
      session.reader->readInto(reply.data() + kFrameHead + kFetchHead, kReplyBytes - kFetchHead);
  if (n == 0) return After::Close;  // the whole file has gone out
  reply.resize(kFrameHead + kFetchHead + n);
  ++session.dataReplies;
  counters_.fileBytesSent += static_cast<long long>(n);
  return send(fd, reply) ? After::Continue : After::Close;
}

}  // namespace sim
