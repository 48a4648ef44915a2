#include "sim/file_service.h"

#include <QHostAddress>
#include <algorithm>
#include <cstring>

#include "platform/gbk.h"
#include "platform/oledate.h"
#include "platform/records.h"

namespace sim {
namespace {

constexpr std::uint32_t kSearch = 0x00810001;
constexpr std::uint32_t kSearchMore = 0x00810005;
constexpr std::uint32_t kFetchFirst = 0x00820001;
constexpr std::uint32_t kFetchNext = 0x00820002;
constexpr int kSearchSize = 60;
constexpr int kSearchMoreSize = 20;
constexpr int kEntrySize = 160;
constexpr int kFetchHead = 5;
// Requests are small; anything beyond this is not a client of this service.
constexpr std::uint32_t kMaxRequest = 64 * 1024;

QByteArray frame(const QByteArray& message) {
  QByteArray out(4, '\0');
  platform::writeU32(platform::Bytes(reinterpret_cast<std::uint8_t*>(out.data()), 4), 0,
                     static_cast<std::uint32_t>(message.size()));
  return out + message;
}

platform::ConstBytes bytesOf(const QByteArray& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

// A zero-padded GBK text field of the request.
QString fieldText(const QByteArray& message, int offset, int size) {
  QByteArray field = message.mid(offset, size);
  const qsizetype zero = field.indexOf('\0');
  if (zero >= 0) field.truncate(zero);
  return QString::fromStdString(platform::gbkToUtf8(field.toStdString()));
}

QByteArray entryBytes(const SimRecording& r, std::int32_t sizeKb) {
  QByteArray e(kEntrySize, '\0');
  const platform::Bytes b(reinterpret_cast<std::uint8_t*>(e.data()), kEntrySize);
  platform::writeI32(b, 0, r.kind);
  platform::writeI32(b, 4, r.channel);
  platform::writeF64(b, 8, platform::toOleDate(r.start));
  platform::writeF64(b, 16, platform::toOleDate(r.end()));
  const QByteArray type = r.type.toLatin1().left(23);
  platform::writeU8(b, 24, static_cast<std::uint8_t>(type.size()));
  platform::writeBytes(b, 25, bytesOf(type));
  platform::writeI32(b, 48, sizeKb);
  platform::writeI32(b, 52, r.durationSeconds);
  platform::writeBytes(b, 56,
                       platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(r.name.data()),
                                            std::min<std::size_t>(r.name.size(), 100)));
  return e;
}

}  // namespace

// One client connection: the framing buffer, the entries a continuation still owes, the file
// being fetched. A child of its socket, so it goes when the connection does.
struct FileService::Session : public QObject {
  QByteArray received;
  std::vector<std::size_t> owed;  // indices into recordings_
  std::size_t owedAt = 0;
  std::unique_ptr<RecordingReader> reader;
  std::string fetching;
  int dataReplies = 0;
};

FileService::FileService(const SimConfig& config, ReceivedLog& log, SimCounters& counters)
    : config_(config),
      log_(log),
      counters_(counters),
      recordings_(config.files.recordings.value_or(
          makeDayOfRecordings(static_cast<int>(config.channelNames.size()), QDate::currentDate(),
                              config.video.format))),
      sizes_(recordings_.size(), -1) {
  connect(&server_, &QTcpServer::newConnection, this, &FileService::onConnection);
}

FileService::~FileService() = default;

bool FileService::listen(const QString& address, int port) {
  return server_.listen(QHostAddress(address), static_cast<quint16>(port));
}

void FileService::onConnection() {
  serveConnections(server_, this, log_, QStringLiteral("files"),
                   [this](const QPointer<QTcpSocket>& sock, QByteArray& received) {
                     sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                     Session* session = nullptr;
                     for (QObject* child : sock->children()) {
                       if ((session = dynamic_cast<Session*>(child)) != nullptr) break;
                     }
                     if (session == nullptr) {
                       session = new Session;
                       session->setParent(sock.data());
                     }
                     session->received += received;
                     received.clear();
                     while (sock && session->received.size() >= 4) {
                       const std::uint32_t length =
                           platform::readU32(bytesOf(session->received), 0);
                       if (length > kMaxRequest) {
                         sock->abort();
                         return;
                       }
                       if (session->received.size() < 4 + static_cast<qsizetype>(length)) return;
                       const QByteArray message = session->received.mid(4, length);
                       session->received.remove(0, 4 + length);
                       onMessage(sock, *session, message);
                     }
                   });
}

void FileService::onMessage(const QPointer<QTcpSocket>& socket, Session& session,
                            const QByteArray& message) {
  const std::uint32_t command = platform::readU32(bytesOf(message), 0);
  if (command == kSearch || command == kSearchMore) {
    search(*socket, session, message);
  } else if (command == kFetchFirst || command == kFetchNext) {
    fetch(*socket, session, message);
  } else {
    socket->abort();
  }
}

std::int32_t FileService::sizeKbOf(std::size_t index) {
  if (sizes_[index] < 0) sizes_[index] = static_cast<std::int64_t>(recordings_[index].sizeBytes());
  return static_cast<std::int32_t>((sizes_[index] + 1023) / 1024);
}

void FileService::search(QTcpSocket& socket, Session& session, const QByteArray& message) {
  const std::uint32_t command = platform::readU32(bytesOf(message), 0);
  if (command == kSearchMore) {
    if (message.size() != kSearchMoreSize) return socket.abort();
    sendEntries(socket, session, kSearchMore + 1);
    return;
  }
  ++counters_.fileSearches;
  if (message.size() != kSearchSize) return socket.abort();
  const QString user = fieldText(message, 4, 20);
  const QString password = fieldText(message, 24, 20);
  if (findAccount(config_.accounts, user, password) == nullptr) {
    // Too short to be a reply: the client reports the failure.
    QByteArray refusal(4, '\0');
    platform::writeU32(platform::Bytes(reinterpret_cast<std::uint8_t*>(refusal.data()), 4), 0,
                       kSearch + 1);
    socket.write(frame(refusal));
    socket.disconnectFromHost();
    return;
  }
  const QDateTime from = platform::fromOleDate(platform::readF64(bytesOf(message), 44));
  const QDateTime to = platform::fromOleDate(platform::readF64(bytesOf(message), 52));
  session.owed.clear();
  session.owedAt = 0;
  for (std::size_t i = 0; i < recordings_.size(); ++i) {
    const SimRecording& r = recordings_[i];
    if (r.start <= to && r.end() >= from) session.owed.push_back(i);
  }
  sendEntries(socket, session, kSearch + 1);
}

void FileService::sendEntries(QTcpSocket& socket, Session& session, std::uint32_t code) {
  QByteArray reply(8, '\0');
  const platform::Bytes head(reinterpret_cast<std::uint8_t*>(reply.data()), 8);
  platform::writeU32(head, 0, code);
  platform::writeI32(head, 4, static_cast<std::int32_t>(config_.channelNames.size()));
  for (int n = 0; n < kEntriesPerReply && session.owedAt < session.owed.size(); ++n) {
    const std::size_t i = session.owed[session.owedAt++];
    reply += entryBytes(recordings_[i], sizeKbOf(i));
  }
  socket.write(frame(reply));
  // A reply with room left ends the search; a full one waits for the continuation.
  if (kReplyBytes - reply.size() >= kEntrySize) socket.disconnectFromHost();
}

void FileService::fetch(QTcpSocket& socket, Session& session, const QByteArray& message) {
  const std::uint32_t command = platform::readU32(bytesOf(message), 0);
  const std::string name = message.mid(4).toStdString();
  const auto behaviour = config_.files;
  if (behaviour.stallAfterReplies >= 0 && session.dataReplies >= behaviour.stallAfterReplies) {
    return;  // says nothing more and keeps the connection open
  }
  if (behaviour.closeAfterReplies >= 0 && session.dataReplies >= behaviour.closeAfterReplies) {
    socket.abort();
    return;
  }
  if (command == kFetchFirst) {
    ++counters_.fileFetches;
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
  QByteArray reply(kFetchHead, '\0');
  platform::writeU32(platform::Bytes(reinterpret_cast<std::uint8_t*>(reply.data()), 4), 0,
                     command + 1);
  if (!session.reader || !session.reader->valid() || session.fetching != name) {
    reply[4] = 1;
    socket.write(frame(reply));
    socket.disconnectFromHost();
    return;
  }
  const auto data = session.reader->read(kReplyBytes - kFetchHead);
  if (data.empty()) {
    socket.disconnectFromHost();  // the whole file has gone out
    return;
  }
  reply.append(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
  ++session.dataReplies;
  counters_.fileBytesSent += static_cast<long long>(data.size());
  socket.write(frame(reply));
  // Out now rather than on the next turn of the event loop: the client waits for it.
  socket.flush();
}

}  // namespace sim
