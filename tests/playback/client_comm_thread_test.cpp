#include "playback/client_comm_thread.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "platform/player/play_sdk.h"
#include "platform/tcpcomm/tcpcomm.h"
#include "sim/recording_library.h"
#include "tests/playback/playback_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace playbacktest;
using playback::TClientCommThread;
using Peer = ScriptedFilePeer;

const QDateTime kStart(QDate(2026, 12, 24), QTime(0, 0, 0));
const QDateTime kEnd(QDate(2026, 12, 24), QTime(23, 59, 59));

// A fixed-width text field: "admin" in 20 bytes is five letters and fifteen zeros. Text longer
// than `size` comes back uncut.
QByteArray padded(const QByteArray& text, int size) {
  return text + QByteArray(size - text.size(), '\0');
}

// Neighbouring entries differ in channel, time, size and name, so a mix-up would show. Entry 5 is
// on channel 1 + 5 % 4 = 2, starts at 00:50:00, lasts 60 s and has 105 KB.
QByteArray someEntry(int i) {
  return entry(1, 1 + i % 4, kStart.addSecs(600 * i), kStart.addSecs(600 * i + 60),
               QStringLiteral("Manual"), 100 + i, 60, "D:\\rec\\" + QByteArray::number(i) + ".MPG");
}

std::vector<QByteArray> entries(int n) {
  std::vector<QByteArray> out;
  for (int i = 0; i < n; ++i) out.push_back(someEntry(i));
  return out;
}

void fillSearch(TClientCommThread& t, int port, MessageSink& sink) {
  t.operation = TClientCommThread::SearchFiles;
  t.info.address = QStringLiteral("127.0.0.1");
  t.info.port = port;
  t.info.userName = QStringLiteral("admin");
  t.info.password = QStringLiteral("secret");
  t.info.startTime = kStart;
  t.info.endTime = kEnd;
  t.window = &sink;
  t.message = msg::kSearchResult;
  t.list = std::make_shared<playback::TRemoteFileList>();
}

// A fetch of `name` from the scripted peer, its results posted to `sink` as `message`.
void fillFetch(TClientCommThread& t, TClientCommThread::Operation operation, int port,
               const std::string& name, MessageSink& sink, int message) {
  t.operation = operation;
  t.info.address = QStringLiteral("127.0.0.1");
  t.info.port = port;
  t.stream.remoteName = name;
  t.window = &sink;
  t.message = message;
}

// A download of "a.MPG" from the scripted peer, listed at `listedBytes`.
void fillDownload(TClientCommThread& t, int port, MessageSink& sink, std::int64_t listedBytes) {
  fillFetch(t, TClientCommThread::FetchFileToo, port, "a.MPG", sink, msg::kDownloadEvent);
  t.expectedBytes = listedBytes;
}

TEST(ClientCommThread, SearchSpeaksTheWireProtocolByteForByte) {
  const QByteArray request = u32(0x00810001) + padded("admin", 20) + padded("secret", 20) +
                             f64(oleDays(kStart)) + f64(oleDays(kEnd));
  ASSERT_EQ(request.size(), 60);
  const QByteArray more = u32(0x00810005) + f64(oleDays(kStart)) + f64(oleDays(kEnd));
  using M = MessageSink::Message;
  struct Case {
    const char* what;
    std::vector<Peer::Step> script;
    std::vector<QByteArray> requests;
    std::vector<M> messages;
    std::size_t listed;
  } cases[] = {
      {"8 bytes: no files",
       {Peer::reply(searchReply(0x00810002, 16, {}))},
       {request},
       {{1054, 0, 1}},
       0},
      {"three entries",
       {Peer::reply(searchReply(0x00810002, 16, entries(3)))},
       {request},
       {{1054, 16, 0}},
       3},
      {"a torn entry is dropped",
       {Peer::reply(searchReply(0x00810002, 9, entries(2)) + someEntry(7).left(100))},
       {request},
       {{1054, 9, 0}},
       2},
      {"a full reply asks for more",
       {Peer::reply(searchReply(0x00810002, 16, entries(51))),
        Peer::reply(searchReply(0x00810006, 16, entries(2)))},
       {request, more},
       {{1054, 16, 0}, {6024, 0, playback::kMoreEntries}},
       53},
      {"continuation with the first reply's code",
       {Peer::reply(searchReply(0x00810002, 16, entries(51))),
        Peer::reply(searchReply(0x00810002, 16, entries(2)))},
       {request, more},
       {{1054, 16, 0}, {1054, playback::kSearchBrokeMidway, 0}},
       51},
      {"fewer than 8 bytes", {Peer::reply(u32(0x00810002))}, {request}, {{1054, -1, 0}}, 0},
      {"wrong reply code",
       {Peer::reply(searchReply(0x00810003, 16, entries(1)))},
       {request},
       {{1054, -1, 0}},
       0},
      {"more channels than 64",
       {Peer::reply(searchReply(
           0x00810002, 100,
           {entry(1, 100, kStart, kStart.addSecs(60), QStringLiteral("Manual"), 1, 60, "c100")}))},
       {request},
       {{1054, 100, 0}},
       1},
      {"impossible channel count",
       {Peer::reply(searchReply(0x00810002, 100000, entries(1)))},
       {request},
       {{1054, -1, 0}},
       0},
      {"closed without a word", {Peer::close()}, {request}, {{1054, 0, 0}}, 0},
  };
  for (auto& c : cases) {
    Peer peer(c.script);
    MessageSink sink;
    TClientCommThread t;
    fillSearch(t, peer.port(), sink);
    t.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return t.finished(); }, 10s)) << c.what;
    t.stop();
    testsupport::waitUntil([] { return false; }, 50ms);  // deliver what was posted
    EXPECT_EQ(peer.received(), c.requests) << c.what;
    EXPECT_EQ(sink.messages, c.messages) << c.what;
    EXPECT_EQ(t.list->size(), c.listed) << c.what;
  }
  EXPECT_EQ(platform::tcpcomm::openConnections(), 0);
}

TEST(ClientCommThread, SearchReportsAServerThatCannotBeReached) {
  int port = 0;
  {
    // The peer is destroyed as soon as its port number is known, so nothing listens there when the
    // client connects.
    Peer gone({});
    port = gone.port();
  }
  MessageSink sink;
  TClientCommThread t;
  fillSearch(t, port, sink);
  t.start();
  ASSERT_TRUE(sink.waitFor(1054));
  // The same message as for an unusable reply: the window cannot tell the two apart.
  EXPECT_EQ(sink.messages.front(), (MessageSink::Message{1054, -1, 0}));
}

TEST(ClientCommThread, SearchKeepsTheEntriesAsReceived) {
  const QByteArray e =
      entry(1, 7, kStart.addSecs(3600), kStart.addSecs(3661), QStringLiteral("Alarm"), 2048, 61,
            "D:\\DVRDat\\x\\6-1-20261224010000.MPG");
  Peer peer({Peer::reply(searchReply(0x00810002, 16, {e}))});
  MessageSink sink;
  TClientCommThread t;
  fillSearch(t, peer.port(), sink);
  t.start();
  ASSERT_TRUE(sink.waitFor(1054));
  t.stop();
  const auto list = t.list->snapshot();
  ASSERT_EQ(list.size(), 1u);
  const auto& r = list[0];
  EXPECT_EQ(r.kind(), 1);
  EXPECT_EQ(r.channel(), 7);
  EXPECT_DOUBLE_EQ(r.startTime(), oleDays(kStart.addSecs(3600)));
  EXPECT_DOUBLE_EQ(r.endTime(), oleDays(kStart.addSecs(3661)));
  EXPECT_EQ(r.fileType(), QStringLiteral("Alarm"));
  EXPECT_EQ(r.sizeKb(), 2048);
  EXPECT_EQ(r.durationSeconds(), 61);
  EXPECT_EQ(r.remoteName(), "D:\\DVRDat\\x\\6-1-20261224010000.MPG");
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.bytes().data()), 160), e);
}

// A stream's first data: the recording's two headers and the start of its transport stream.
QByteArray streamStart() {
  sim::SimRecording r;
  r.durationSeconds = 1;
  const auto all = sim::RecordingReader::readAll(r);
  // 4000 bytes are 128 of headers and 3872 of transport stream, enough for the player to open on
  // the first reply.
  return QByteArray(reinterpret_cast<const char*>(all.data()), 4000);
}

struct FetchCase {
  const char* what;
  std::vector<Peer::Step> script;
  int requests;  // fetch requests the client sends before the result
  // Two results, because a stream and a download can report the same script differently: a
  // refusing status is kFetchRefused for a stream but kFetchWriteFailed for a download.
  int streamResult;
  int downloadResult;
};

TEST(ClientCommThread, FetchResultsForStreamAndDownload) {
  const QByteArray data = streamStart();
  const FetchCase cases[] = {
      {"two replies, then the server closes",
       {Peer::reply(fetchReply(0x00820002, 0, data)), Peer::reply(fetchReply(0x00820003, 0, data)),
        Peer::close()},
       3,
       playback::kFetchEnded,
       playback::kFetchEnded},
      {"a reply of 1 to 4 bytes",
       {Peer::reply(fetchReply(0x00820002, 0, data)), Peer::reply(u32(0x00820003).left(3))},
       2,
       playback::kFetchFailed,
       playback::kFetchFailed},
      {"a wrong reply code",
       {Peer::reply(fetchReply(0x00820002, 0, data)), Peer::reply(fetchReply(0x00820002, 0, data))},
       2,
       playback::kFetchFailed,
       playback::kFetchFailed},
      {"a refusing status",
       {Peer::reply(fetchReply(0x00820002, 1, {}))},
       1,
       playback::kFetchRefused,
       playback::kFetchWriteFailed},
      {"no answer within the reply timeout",
       {Peer::silence()},
       1,
       playback::kFetchFailed,
       playback::kFetchFailed},
  };
  const QByteArray name = "D:\\DVRDat\\20261224\\1\\CC\\0-0-20261224080000.MPG";
  for (const bool download : {false, true}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + (download ? " (download)" : " (stream)");
      QTemporaryDir dir;
      Peer peer(c.script);
      MessageSink sink;
      auto target = platform::VideoTarget::create();
      TClientCommThread t;
      fillFetch(t, TClientCommThread::FetchFile, peer.port(), name.toStdString(), sink,
                download ? msg::kDownloadEvent : msg::kRemoteStreamEvent);
      t.replyTimeoutMs = 500;
      t.stream.windowIndex = 3;
      t.stream.window = target.get();
      const QString file = dir.filePath(QStringLiteral("x.mpg"));
      if (download) {
        t.targetFile =
            platform::LogFile::open(file.toStdString(), platform::LogFile::Mode::kCreateTruncate);
      }
      t.start();
      ASSERT_TRUE(testsupport::waitUntil([&] { return t.finished(); }, 10s)) << what;
      t.stop();
      testsupport::waitUntil([] { return false; }, 30ms);
      const auto got = peer.received();
      ASSERT_EQ(static_cast<int>(got.size()), c.requests) << what;
      for (int i = 0; i < c.requests; ++i) {
        EXPECT_EQ(got[static_cast<std::size_t>(i)], u32(i == 0 ? 0x00820001 : 0x00820002) + name)
            << what << " request " << i;
      }
      const int expected = download ? c.downloadResult : c.streamResult;
      EXPECT_EQ(t.timedOut(), c.script.front().kind == Peer::Step::Silence) << what;
      ASSERT_FALSE(sink.messages.empty()) << what;
      const auto& end = sink.messages.back();
      EXPECT_EQ(end.lParam, expected) << what;
      if (!download) {
        EXPECT_EQ(end.wParam, 3) << what;
        int port = t.streamPort();
        if (port >= 0) {
          // The stream opened on the first reply and was reported with its port.
          EXPECT_EQ(sink.messages.front(), (MessageSink::Message{6054, 3, port})) << what;
          CloseStream(&port);
        }
      } else {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << what;
        EXPECT_EQ(
            f.readAll(),
            got.size() > 1 || expected == playback::kFetchEnded
                ? data.repeated(std::min<int>(c.requests - 1, 2)).left(static_cast<int>(end.wParam))
                : QByteArray())
            << what;
      }
    }
  }
  EXPECT_EQ(platform::tcpcomm::openConnections(), 0);
  EXPECT_EQ(platform::playerOpenPorts(), 0);
}

// A download keeps requests on the wire ahead of the replies while the listed size says more
// are due, and asks one at a time near its end, so a server that closes after its last reply
// has read every request; one that closes well short finds requests it never answered (its
// close resets the connection), and that is still the end of the file: everything it sent is
// kept.
TEST(ClientCommThread, DownloadAsksAheadYetEndsInStepWithTheServer) {
  const QByteArray data = streamStart();
  constexpr int kReplies = 30;
  struct Case {
    const char* what;
    std::int64_t listedBytes;  // whole kilobytes, as the list gives them
    int result;
    bool unreadAtClose;
  };
  const Case cases[] = {
      {"listed at its size", kReplies * 4000 / 1024 * 1024, playback::kFetchEnded, false},
      {"listed at four times its size", 4 * kReplies * 4000 / 1024 * 1024, playback::kFetchEnded,
       true},
  };
  for (const auto& c : cases) {
    std::vector<Peer::Step> script;
    for (int i = 0; i < kReplies; ++i) {
      script.push_back(Peer::reply(fetchReply(i == 0 ? 0x00820002 : 0x00820003, 0, data)));
    }
    script.push_back(Peer::close());
    Peer peer(script);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("all.mpg")).toStdString();
    MessageSink sink;
    TClientCommThread t;
    fillDownload(t, peer.port(), sink, c.listedBytes);
    t.targetFile = platform::LogFile::open(path, platform::LogFile::Mode::kCreateTruncate);
    t.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return t.finished(); }, 10s)) << c.what;
    t.stop();
    testsupport::waitUntil([] { return false; }, 30ms);  // the result's message comes in
    ASSERT_FALSE(sink.messages.empty()) << c.what;
    EXPECT_EQ(sink.messages.back().lParam, c.result) << c.what;
    const auto got = peer.received();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kReplies + 1)) << c.what;
    EXPECT_EQ(got.front(), u32(0x00820001) + "a.MPG") << c.what;
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], u32(0x00820002) + "a.MPG");
    EXPECT_EQ(peer.unreadAtClose() > 0, c.unreadAtClose) << c.what << ": " << peer.unreadAtClose();
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data.repeated(kReplies)) << c.what;
  }
}

TEST(ClientCommThread, StreamRefusedWhenTheFirstDataIsNoStream) {
  Peer peer({Peer::reply(fetchReply(0x00820002, 0, QByteArray(500, 'x')))});
  MessageSink sink;
  auto target = platform::VideoTarget::create();
  TClientCommThread t;
  fillFetch(t, TClientCommThread::FetchFile, peer.port(), "a.MPG", sink, msg::kRemoteStreamEvent);
  t.stream.window = target.get();
  t.start();
  ASSERT_TRUE(sink.waitFor(6054));
  EXPECT_EQ(sink.messages.back().lParam, playback::kFetchRefused);
  EXPECT_EQ(t.streamPort(), -1);
}

// The server's close ends a download as delivered whenever data came, short of the listed size
// or not; it fails on a write error and on a close before any data.
TEST(ClientCommThread, DownloadEndsAtTheServersCloseAndFailsOnErrorsOrNoData) {
  const QByteArray data = streamStart();
  const std::vector<Peer::Step> twoReplies = {Peer::reply(fetchReply(0x00820002, 0, data)),
                                              Peer::reply(fetchReply(0x00820003, 0, data)),
                                              Peer::close()};
  struct Case {
    const char* what;
    const char* file;  // empty: a fresh file in a temporary folder
    std::int64_t expectedBytes;
    std::vector<Peer::Step> script;
    int result;
    QByteArray kept;
  } cases[] = {
      {"disk full", "/dev/full", 0, twoReplies, playback::kFetchWriteFailed, {}},
      {"server closed short of the listed size", "", 64 * 1024, twoReplies, playback::kFetchEnded,
       data + data},
      {"server closed at the listed size", "", 2 * 4000, twoReplies, playback::kFetchEnded,
       data + data},
      {"server closed before any data",
       "",
       64 * 1024,
       {Peer::close()},
       playback::kFetchFailed,
       QByteArray()},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const std::string path =
        *c.file ? c.file : dir.filePath(QStringLiteral("part.mpg")).toStdString();
    Peer peer(c.script);
    MessageSink sink;
    TClientCommThread t;
    fillDownload(t, peer.port(), sink, c.expectedBytes);
    t.targetFile =
        platform::LogFile::open(path, *c.file ? platform::LogFile::Mode::kReadWrite
                                              : platform::LogFile::Mode::kCreateTruncate);
    ASSERT_TRUE(t.targetFile.isOpen()) << c.what;
    t.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return t.finished(); }, 10s)) << c.what;
    t.stop();
    testsupport::waitUntil([] { return false; }, 30ms);
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_EQ(sink.messages.back().lParam, c.result) << c.what;
    if (!*c.file) {
      // What came is kept under the chosen name, and the last message names its size.
      EXPECT_EQ(sink.messages.back().wParam, c.kept.size()) << c.what;
      QFile f(QString::fromStdString(path));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), c.kept) << c.what;
    }
  }
}

// A DVR searching a large disk answers late: a reply after 4 s is taken, silence is given up
// after the reply timeout (and said to be that), and stop() ends the wait at once.
TEST(ClientCommThread, SearchWaitsForASlowDiskUntilTheReplyTimeoutOrAStop) {
  {
    Peer slow({Peer::replyAfter(4000, searchReply(0x00810002, 16, entries(3)))});
    MessageSink sink;
    TClientCommThread t;
    fillSearch(t, slow.port(), sink);
    t.start();
    ASSERT_TRUE(sink.waitFor(1054, 20s));
    EXPECT_EQ(sink.messages.front(), (MessageSink::Message{1054, 16, 0}));
    EXPECT_EQ(t.list->size(), 3u);
    EXPECT_FALSE(t.timedOut());
  }
  {
    Peer silent({Peer::silence()});
    MessageSink sink;
    TClientCommThread t;
    fillSearch(t, silent.port(), sink);
    t.replyTimeoutMs = 300;
    t.start();
    ASSERT_TRUE(sink.waitFor(1054));
    EXPECT_EQ(sink.messages.front(), (MessageSink::Message{1054, -1, 0}));
    EXPECT_TRUE(t.timedOut());
  }
  {
    Peer silent({Peer::silence()});
    MessageSink sink;
    TClientCommThread t;
    fillSearch(t, silent.port(), sink);
    t.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return silent.received().size() == 1; }, 10s));
    const auto t0 = std::chrono::steady_clock::now();
    t.stop();
    // Not a speed figure: a stop that waited for the reply would take its whole 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_FALSE(t.timedOut());
    testsupport::waitUntil([] { return false; }, 30ms);
    EXPECT_TRUE(sink.messages.empty());  // a stopped search tells nothing
  }
  EXPECT_EQ(platform::tcpcomm::openConnections(), 0);
}

// A server that answers every continuation with a full reply: the search ends by itself at the
// list's limit and says the list was cut.
TEST(ClientCommThread, ASearchThatNeverEndsStaysBounded) {
  Peer endless({Peer::reply(searchReply(0x00810002, 16, entries(51))),
                Peer::always(searchReply(0x00810006, 16, entries(51)))});
  MessageSink sink;
  TClientCommThread t;
  fillSearch(t, endless.port(), sink);
  t.start();
  ASSERT_TRUE(testsupport::waitUntil([&] { return t.finished(); }, 60s));
  testsupport::waitUntil([] { return false; }, 50ms);
  EXPECT_EQ(t.list->size(), 100'000u);
  EXPECT_TRUE(t.list->cut());
  // 100,000 entries come in 1961 replies; not one request more is sent.
  EXPECT_EQ(endless.received().size(), 1961u);
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages.front(), (MessageSink::Message{1054, 16, 0}));
  EXPECT_EQ(sink.messages.back(), (MessageSink::Message{6024, 0, playback::kMoreEntries}));
}

TEST(ClientCommThread, StopReturnsAtOnceWhileAReceiveBlocks) {
  const QByteArray data = streamStart();
  Peer peer({Peer::reply(fetchReply(0x00820002, 0, data)), Peer::silence()});
  MessageSink sink;
  auto target = platform::VideoTarget::create();
  auto t = std::make_unique<TClientCommThread>();
  t->operation = TClientCommThread::FetchFile;
  t->info.address = QStringLiteral("127.0.0.1");
  t->info.port = peer.port();
  t->stream.remoteName = "a.MPG";
  t->stream.window = target.get();
  t->window = &sink;
  t->message = msg::kRemoteStreamEvent;
  t->start();
  ASSERT_TRUE(sink.waitFor(6054));
  // The second request is out, and the thread has come to its receive, which blocks.
  ASSERT_TRUE(testsupport::waitUntil([&] { return peer.received().size() == 2; }));
  ASSERT_TRUE(testsupport::waitUntilOtherThreadsSleep());
  const auto t0 = std::chrono::steady_clock::now();
  t->stop();
  // Not a speed figure: a stop that waited for the receive would take the reply's whole wait.
  EXPECT_LT(std::chrono::steady_clock::now() - t0,
            std::chrono::milliseconds(playback::kDefaultReplyTimeoutMs) / 4);
  int port = t->streamPort();
  EXPECT_EQ(CloseStream(&port), 0);
  t.reset();
  EXPECT_EQ(platform::tcpcomm::openConnections(), 0);
  EXPECT_EQ(platform::playerOpenPorts(), 0);
  EXPECT_TRUE(testsupport::waitUntil([&] { return peer.clientClosed(); }));
}

}  // namespace
