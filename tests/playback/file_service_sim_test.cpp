/*
 * Runs the client's search and download threads against a simulated recorder over loopback TCP. A
 * test starts the simulator, fills in a TClientCommThread and starts it, then waits for the
 * messages the thread sends to a MessageSink. Results are compared with the simulator's own
 * recordings, and for the search also with the bytes its log received. The simulator has to be
 * started first, because the threads ask it for its port. Each sink has to outlive the thread that
 * reports to it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <set>

#include "platform/player/play_sdk.h"
#include "platform/tcpcomm/tcpcomm.h"
#include "playback/client_comm_thread.h"
#include "sim/dvr_sim.h"
#include "tests/playback/playback_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace playbacktest;
using playback::TClientCommThread;

// The search test expects 16 in its first message, the same number as the channel names set here.
sim::SimConfig configWithAccount() {
  sim::SimConfig c;
  c.channelNames = sim::SimConfig::defaultChannelNames(16);
  c.accounts.push_back({QStringLiteral("admin"), QStringLiteral("admin")});
  return c;
}

// Takes the port from the simulator's own table, so call it once the simulator has started.
int filesPort(const sim::DvrSim& dvr) {
  return sim::portOf(dvr.ports(), sim::Port::TCPRemotePlayServerPortBase);
}

// Starts a search of the current day on construction. The sink is declared before the thread, so
// it is destroyed after it and the thread's window stays valid to the end.
struct Search {
  MessageSink sink;
  TClientCommThread thread;
  Search(const sim::DvrSim& dvr, const QString& user, const QString& password) {
    thread.operation = TClientCommThread::SearchFiles;
    thread.info.address = QStringLiteral("127.0.0.1");
    thread.info.port = filesPort(dvr);
    thread.info.userName = user;
    thread.info.password = password;
    thread.info.startTime = QDateTime(QDate::currentDate(), QTime(0, 0, 0));
    thread.info.endTime = QDateTime(QDate::currentDate(), QTime(23, 59, 59));
    thread.window = &sink;
    // The list has to be in place before start(), since the running thread fills it.
    thread.list = std::make_shared<playback::TRemoteFileList>();
    thread.start();
  }
};

// Starts a download and hands the running thread to the caller, whose sink must live longer than
// the returned pointer. The target is created or emptied before the thread starts, so no bytes of
// an earlier file can remain.
std::unique_ptr<TClientCommThread> fetchInto(const sim::DvrSim& dvr, const std::string& name,
                                             const QString& file, MessageSink& sink,
                                             std::int64_t expected) {
  auto t = std::make_unique<TClientCommThread>();
  t->operation = TClientCommThread::FetchFile;
  t->info.address = QStringLiteral("127.0.0.1");
  t->info.port = filesPort(dvr);
  t->stream.remoteName = name;
  t->window = &sink;
  t->message = msg::kDownloadEvent;
  t->expectedBytes = expected;
  t->targetFile =
      platform::LogFile::open(file.toStdString(), platform::LogFile::Mode::kCreateTruncate);
  t->start();
  return t;
}

// A file that cannot be opened reads as empty, so a missing download fails the comparison with the
// expected bytes.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(FileServiceSim, SearchListsTheDayThroughContinuations) {
  sim::DvrSim dvr(configWithAccount());
  ASSERT_TRUE(dvr.start()) << dvr.error().toStdString();
  Search s(dvr, QStringLiteral("admin"), QStringLiteral("admin"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.thread.finished(); }, 30s));
  // The condition is never true, so this always spends the full 50 ms, leaving messages sent at
  // the thread's end time to reach the sink. The result is ignored for that reason.
  testsupport::waitUntil([] { return false; }, 50ms);
  ASSERT_FALSE(s.sink.messages.empty());
  EXPECT_EQ(s.sink.messages.front(), (MessageSink::Message{1054, 16, 0}));
  const auto list = s.thread.list->snapshot();
  ASSERT_EQ(list.size(), dvr.recordings().size());
  // The log check below expects a continuation request, which a short list would not bring about.
  EXPECT_GT(list.size(), 51u);
  std::set<QString> types;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& want = dvr.recordings()[i];
    EXPECT_EQ(list[i].remoteName(), want.name);
    EXPECT_EQ(list[i].channel(), want.channel);
    EXPECT_EQ(list[i].durationSeconds(), want.durationSeconds);
    // Sizes are listed in KB rounded up: 1024 bytes give 1, 1025 give 2.
    EXPECT_EQ(static_cast<std::uint64_t>(list[i].sizeKb()), (want.sizeBytes() + 1023) / 1024);
    types.insert(list[i].fileType());
  }
  EXPECT_EQ(types, (std::set<QString>{"Manual", "Alarm", "Schedule", "Motion", "Preview Image"}));
  // The search and one continuation, each one message of the transport.
  const QByteArray received = dvr.log().joined(QStringLiteral("files"));
  // Each message is a 4 byte length that does not count itself, then its body. The second one
  // therefore starts at 4 + 60 = 64, and its body is a 4 byte code and the 16 byte time range, 20
  // in all.
  ASSERT_EQ(received.size(), 4 + 60 + 4 + 20);
  EXPECT_EQ(received.left(8), u32(60) + u32(0x00810001));
  // The user name fills a fixed field of 20 bytes: 5 letters and 15 zeros.
  EXPECT_EQ(received.mid(8, 20), QByteArray("admin") + QByteArray(15, '\0'));
  EXPECT_EQ(received.mid(64, 8), u32(20) + u32(0x00810005));
  EXPECT_EQ(received.mid(72, 16), received.mid(48, 16));  // the same time range
}

TEST(FileServiceSim, WrongAccountIsAFailedSearch) {
  sim::DvrSim dvr(configWithAccount());
  ASSERT_TRUE(dvr.start());
  Search s(dvr, QStringLiteral("admin"), QStringLiteral("wrong"));
  ASSERT_TRUE(s.sink.waitFor(1054));
  // A failed login arrives as the same message as a successful search, told apart by the -1.
  EXPECT_EQ(s.sink.messages.front(), (MessageSink::Message{1054, -1, 0}));
  EXPECT_EQ(s.thread.list->size(), 0u);
}

TEST(FileServiceSim, DownloadIsByteIdenticalAndAnUnknownNameIsRefused) {
  sim::DvrSim dvr(configWithAccount());
  ASSERT_TRUE(dvr.start());
  const sim::SimRecording& rec = dvr.recordings()[1];  // channel 1's alarm file
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("backup.mpg"));
  MessageSink sink;
  // The expected size is rounded down to whole KB, so 2500 bytes would be announced as 2048. The
  // comparison below uses the full recording, so bytes past the expected size must still be
  // written.
  auto t = fetchInto(dvr, rec.name, file, sink,
                     static_cast<std::int64_t>(rec.sizeBytes()) / 1024 * 1024);
  ASSERT_TRUE(sink.waitFor(msg::kDownloadEvent, 30s, 0));
  t->stop();
  EXPECT_EQ(sink.last(msg::kDownloadEvent)->lParam, playback::kFetchEnded);
  const auto want = sim::RecordingReader::readAll(rec);
  EXPECT_EQ(fileBytes(file), QByteArray(reinterpret_cast<const char*>(want.data()),
                                        static_cast<qsizetype>(want.size())));
  EXPECT_EQ(sink.last(msg::kDownloadEvent)->wParam, static_cast<qintptr>(want.size()));

  // A second sink keeps last() from finding the finished download's event.
  MessageSink refused;
  auto u = fetchInto(dvr, "D:\\no\\such.MPG", dir.filePath(QStringLiteral("none.mpg")), refused, 0);
  ASSERT_TRUE(refused.waitFor(msg::kDownloadEvent, 10s, 0));
  // The server's refusal of an unknown name is reported with this code too.
  EXPECT_EQ(refused.last(msg::kDownloadEvent)->lParam, playback::kFetchWriteFailed);
}

// The server's close is the end of the file, also short of the listed size: what came is kept
// and the download has ended, naming the bytes it holds.
TEST(FileServiceSim, DownloadDroppedMidwayKeepsThePartialFileAsEnded) {
  auto config = configWithAccount();
  // Each of the ten replies brings 8187 bytes of the file, so 81870 bytes arrive before the
  // connection closes.
  config.files.closeAfterReplies = 10;
  sim::DvrSim dvr(config);
  ASSERT_TRUE(dvr.start());
  const sim::SimRecording& rec = dvr.recordings()[0];
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("cut.mpg"));
  MessageSink sink;
  auto t = fetchInto(dvr, rec.name, file, sink,
                     static_cast<std::int64_t>(rec.sizeBytes()) / 1024 * 1024);
  ASSERT_TRUE(sink.waitFor(msg::kDownloadEvent, 30s, 0));
  t->stop();
  EXPECT_EQ(sink.last(msg::kDownloadEvent)->lParam, playback::kFetchEnded);
  EXPECT_EQ(sink.last(msg::kDownloadEvent)->wParam, 10 * 8187);
  const auto want = sim::RecordingReader::readAll(rec);
  const QByteArray got = fileBytes(file);
  EXPECT_EQ(got.size(), 10 * 8187);
  // Only the received length is compared, so the recording itself has to be longer than 81870
  // bytes.
  EXPECT_EQ(got, QByteArray(reinterpret_cast<const char*>(want.data()), got.size()));
}

}  // namespace
