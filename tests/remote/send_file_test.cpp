// The file transfer window over loopback against the simulator's file peer and small scripted
// peers: offers out and in, refusals, a 10 MB file, interrupts on either side, a peer sending
// more than it offered, and every descriptor given back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "platform/gbk.h"
#include "remote/send_and_receive_file_form.h"
#include "sim/file_peer.h"
#include "tests/remote/peer_fixture.h"
#include "tests/support/refusing_port.h"

namespace {

using peertest::openDescriptors;
using peertest::PeerSettings;

// The same button starts a send and accepts an offer, so its caption is how the tests tell which
// role it has: this one when idle, the other while an offer waits.
const QString kSendCaption = QStringLiteral("发送");
const QString kReceiveCaption = QStringLiteral("接收");

// Seeded with a constant, so equal sizes give equal bytes on every run and a failure can be
// repeated. It fills whole groups of four and leaves a remainder zero: for n = 10, bytes 0 to 7
// are random and 8 and 9 stay '\0'. The sizes used below are all multiples of four.
QByteArray randomBytes(qsizetype n) {
  QByteArray bytes(n, '\0');
  QRandomGenerator gen(42);
  for (qsizetype i = 0; i + 4 <= n; i += 4) {
    const quint32 v = gen.generate();
    std::memcpy(bytes.data() + i, &v, 4);
  }
  return bytes;
}

// Member order matters, as members are destroyed in reverse: the simulator goes first, then the
// window, and only after them the temporary folder and the settings whose arithmetic and servers
// the window was built with.
struct FileRig {
  PeerSettings settings;
  QTemporaryDir dir;
  std::unique_ptr<TSendAndReceiveFileForm> form;
  std::unique_ptr<sim::DvrSim> dvr;
  // The answer is what the simulator replies to an offer from the window. The checks are EXPECT
  // and not ASSERT because a fatal assertion returns from its function, which a constructor does
  // not allow.
  explicit FileRig(QByteArray answer = QByteArrayLiteral("OK")) {
    form = std::make_unique<TSendAndReceiveFileForm>(settings.arithmetic, settings.servers);
    sim::SimConfig config;
    config.fileAnswer = answer;
    dvr = std::make_unique<sim::DvrSim>(config);
    EXPECT_TRUE(form->listening());
    EXPECT_TRUE(dvr->start()) << dvr->error().toStdString();
  }
  // The title label carries every message of the window, so the tests wait on this text to follow
  // a transfer from step to step.
  QString status() const { return form->lb_ProgressTitle->text(); }
  QString path(const QString& name) const { return dir.filePath(name); }
  // Returns the full path so the result can go straight into the file field. The QFile closes as
  // the function ends, so the bytes are on disk before the caller can start a send.
  QString writeFile(const QString& name, const QByteArray& bytes) const {
    QFile f(path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path(name);
  }
  // Fills in the destination but connects nothing; a test still has to call bt_SendClick
  // afterwards.
  void aim(quint16 port) {
    form->cb_Addr->setEditText(QStringLiteral("127.0.0.1"));
    form->se_TCPSendFilePort->setValue(port);
  }
  void aimAtSim() {
    aim(static_cast<quint16>(sim::portOf(dvr->ports(), sim::Port::TCPSendFilePort)));
  }
  // The simulator offers a file to the window.
  void offer(const sim::FilePeer::Offer& o) {
    // The file peer is used on the simulator's own thread, since Qt sockets must be driven from
    // the thread they live in. The lambda holds the offer by reference and callers pass
    // temporaries, so this relies on the call being over when it returns.
    dvr->runOnSimThread(
        [&] { dvr->filePeer()->offer(QHostAddress::LocalHost, form->listenPort(), o); });
  }
  // Each part rules out a different busy state: the whole form is disabled while connecting, the
  // exit button is disabled during a transfer or a waiting offer, and the caption differs while an
  // offer waits. A test that checked one of them alone could take a busy window for an idle one.
  bool idle() const {
    return form->isEnabled() && form->bt_Send->isEnabled() && form->bt_Exit->isEnabled() &&
           form->bt_Send->text() == kSendCaption;
  }
};

// A peer that takes the offer and then does what the test says.
class ScriptedPeer : public QObject {
 public:
  // Hold reads the offer and stays silent, which keeps the window waiting for as long as the peer
  // lives. The other mode accepts at once and then cuts the connection after a set number of
  // bytes.
  enum class Then { Hold, AnswerOkThenCloseAfter };
  // closeAfter counts file bytes and has no effect under Hold. Listening on port 0 lets the system
  // pick a free port, which port() then reports, so tests do not collide.
  ScriptedPeer(Then then, qint64 closeAfter = 0) : then_(then), closeAfter_(closeAfter) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // The server stays the owner of the accepted socket, so the plain pointer needs no delete
      // and the socket goes away with server_.
      socket_ = server_.nextPendingConnection();
      connect(socket_, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = socket_->readAll();
        if (!answered_) {
          // Under Hold answered_ stays false, so everything that arrives is gathered here and a
          // test can wait until the offer text is complete.
          offer_ += bytes;
          if (then_ == Then::AnswerOkThenCloseAfter) {
            socket_->write("OK");
            // From here on incoming bytes count as file contents and no longer as the offer. The
            // first read is taken as the whole offer, which holds because the sender waits for the
            // answer before it sends the file.
            answered_ = true;
          }
          return;
        }
        received_ += bytes.size();
        // The comparison is >= because a read can carry the count past the limit without hitting
        // it exactly. abort() drops the connection at once and does not wait for pending data, so
        // the sender sees a peer that vanishes mid-file.
        if (received_ >= closeAfter_) socket_->abort();
      });
    });
  }
  quint16 port() const { return server_.serverPort(); }
  QByteArray offer() const { return offer_; }

 private:
  Then then_;
  qint64 closeAfter_;
  QTcpServer server_;
  QTcpSocket* socket_ = nullptr;
  QByteArray offer_;
  bool answered_ = false;
  qint64 received_ = 0;
};

// The messages are checked right after the click with no waiting, so the window has to validate
// its inputs synchronously. The first case fills in a path and still expects the address message.
// An inactive ConnectTimer shows that no connection attempt was begun.
TEST(SendFile, MissingInputsAreSaidAndNothingConnects) {
  FileRig rig;
  struct Case {
    QString address;
    QString path;
    QString status;
  };
  const QString missing = rig.path(QStringLiteral("nope.bin"));
  for (const Case& c : {Case{QString(), QStringLiteral("/x"), QStringLiteral("请输入目的地址。")},
                        Case{QStringLiteral("127.0.0.1"), QString(),
                             QStringLiteral("请输入将要发送的文件的有效全名。")},
                        Case{QStringLiteral("127.0.0.1"), missing,
                             QStringLiteral("文件 <") + missing + QStringLiteral("> 不存在。")}}) {
    rig.form->cb_Addr->setEditText(c.address);
    rig.form->ed_FileName->setText(c.path);
    rig.form->bt_SendClick();
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_TRUE(rig.idle());
    EXPECT_FALSE(rig.form->ConnectTimer->isActive());
  }
}

TEST(SendFile, ATenMegabyteFileArrivesByteIdentical) {
  FileRig rig;
  const QByteArray contents = randomBytes(10 * 1024 * 1024);
  rig.form->ed_FileName->setText(rig.writeFile(QStringLiteral("big.bin"), contents));
  rig.aimAtSim();
  // Counted after the file is written and the simulator is listening, but before the click, so the
  // difference later is just what the send itself opened.
  const int descriptors = openDescriptors();
  rig.form->bt_SendClick();
  // Checked before any event is processed: the click itself must block a second send, not some
  // later signal.
  EXPECT_FALSE(rig.form->bt_Send->isEnabled());
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rig.status().startsWith(QStringLiteral("开始发送文件：")); }));
  EXPECT_EQ(rig.status(),
            QStringLiteral("开始发送文件：") + rig.path("big.bin") + QStringLiteral("，请稍候..."));
  EXPECT_FALSE(rig.form->bt_Exit->isEnabled());
  // The default wait may be too short for 10 MB on a slow machine, so this one gets a minute.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rig.status() == QStringLiteral("发送文件结束。"); }, std::chrono::seconds(60)));
  EXPECT_TRUE(rig.idle());
  // The progress bar is expected back at zero after a completed send, not left at its maximum.
  EXPECT_EQ(rig.form->pb_Progress->value(), 0);
  // The offer is the size in bytes, a semicolon and the bare file name without its folder: 10 *
  // 1024 * 1024 = 10485760.
  EXPECT_EQ(rig.dvr->log().joined(QStringLiteral("file-offer")), QByteArray("10485760;big.bin"));
  // The sender can report the end while the last bytes are still on their way, so the peer's side
  // is waited for separately before comparing.
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->filePeer()->receivedWhole(); }));
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 10 MB arrays.
  EXPECT_TRUE(rig.dvr->filePeer()->receivedFile() == contents);
  // Sockets finish closing through the event loop, so the count is polled until it is back at the
  // baseline.
  EXPECT_TRUE(testsupport::waitUntil([&] { return openDescriptors() == descriptors; }));
}

TEST(SendFile, RefusedOfferSaysSoAndReleasesEverything) {
  // "NO" is an answer other than "OK"; an empty answer means the peer just closes.
  for (const QByteArray& answer : {QByteArrayLiteral("NO"), QByteArray()}) {
    SCOPED_TRACE(answer.toStdString());
    // A new rig for each answer, since the simulator takes its answer from the configuration it is
    // built with.
    FileRig rig(answer);
    rig.form->ed_FileName->setText(rig.writeFile(QStringLiteral("a.txt"), "hello"));
    rig.aimAtSim();
    const int descriptors = openDescriptors();
    rig.form->bt_SendClick();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return rig.status() == QStringLiteral("对方拒绝接收文件。"); }));
    EXPECT_TRUE(rig.idle());
    EXPECT_EQ(rig.dvr->log().joined(QStringLiteral("file-offer")), QByteArray("5;a.txt"));
    // A refusal has to close both the socket and the file that was to be sent, or the count stays
    // above the baseline.
    EXPECT_TRUE(testsupport::waitUntil([&] { return openDescriptors() == descriptors; }));
  }
}

TEST(SendFile, ConnectTimeoutSaysSoAfterFiveSeconds) {
  FileRig rig;
  rig.form->ed_FileName->setText(rig.writeFile(QStringLiteral("a.txt"), "hello"));
  // Nothing accepts on this port, so the attempt cannot succeed and must end in the timeout
  // message.
  const testsupport::RefusingPort nobody;
  rig.aim(nobody.port());
  const int descriptors = openDescriptors();
  rig.form->bt_SendClick();
  // Unlike the later phases, connecting disables the whole form, so there is nothing to press
  // until the attempt ends.
  EXPECT_FALSE(rig.form->isEnabled());
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.status() == QStringLiteral("连接超时！"); },
                                     std::chrono::seconds(8)));
  EXPECT_TRUE(rig.idle());
  EXPECT_TRUE(testsupport::waitUntil([&] { return openDescriptors() == descriptors; }));
}

TEST(SendFile, AnOfferArrivingWhileThisWindowSendsIsRefused) {
  FileRig rig;
  // A silent peer freezes the window between offering and sending, which is the state in which the
  // incoming offer has to be turned away.
  ScriptedPeer holder(ScriptedPeer::Then::Hold);
  rig.form->ed_FileName->setText(rig.writeFile(QStringLiteral("a.txt"), "hello"));
  rig.aim(holder.port());
  rig.form->bt_SendClick();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rig.status() == QStringLiteral("正在等待对方接收文件。"); }));
  // The status alone shows that the window thinks it has offered; this makes sure the text has
  // reached the other side.
  ASSERT_TRUE(testsupport::waitUntil([&] { return holder.offer() == "5;a.txt"; }));
  rig.offer({QByteArrayLiteral("3;b.txt"), QByteArrayLiteral("abc"), {}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->filePeer()->offerEnded(); }));
  // Meaningful only after offerEnded(): before that, an empty answer could just mean that none has
  // come yet. The connection ended without an "OK", which is how a refusal looks to the offering
  // side.
  EXPECT_TRUE(rig.dvr->filePeer()->offerAnswer().isEmpty());
  // The refused offer must leave the running send untouched, both its message and the hidden
  // window.
  EXPECT_EQ(rig.status(), QStringLiteral("正在等待对方接收文件。"));
  EXPECT_TRUE(rig.form->isHidden());
  // Interrupting while only offered closes the connection and returns to idle.
  const int descriptors = openDescriptors();
  rig.form->bt_CutClick();
  EXPECT_TRUE(rig.idle());
  EXPECT_TRUE(rig.status().isEmpty());
  EXPECT_TRUE(testsupport::waitUntil([&] { return openDescriptors() < descriptors; }));
}

// Both endings must look the same from outside: idle, an empty status, and nothing left open. The
// 4 MB file is far larger than the 200 KB limit, so the closing peer cuts in mid-transfer. For the
// interrupted case the limit is 1 << 40 bytes, about a million megabytes, which the file cannot
// reach.
TEST(SendFile, SendingEndsCleanlyWhenInterruptedOrWhenThePeerCloses) {
  struct Case {
    const char* name;
    bool interrupt;  // otherwise the peer closes after 200 KB
  };
  for (const Case& c : {Case{"interrupted here", true}, Case{"peer closes", false}}) {
    SCOPED_TRACE(c.name);
    FileRig rig;
    ScriptedPeer peer(ScriptedPeer::Then::AnswerOkThenCloseAfter,
                      c.interrupt ? (qint64{1} << 40) : 200 * 1024);
    rig.form->ed_FileName->setText(
        rig.writeFile(QStringLiteral("big.bin"), randomBytes(4 * 1024 * 1024)));
    rig.aim(peer.port());
    // Taken once the peer is listening, so its server socket is in the baseline and only
    // descriptors of the transfer can raise the count.
    const int descriptors = openDescriptors();
    rig.form->bt_SendClick();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return rig.status().startsWith(QStringLiteral("开始发送文件：")); }));
    if (c.interrupt) rig.form->bt_CutClick();
    // Needed for the closing peer in particular, whose disconnect reaches the window through the
    // event loop.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.idle(); }));
    EXPECT_TRUE(rig.status().isEmpty()) << rig.status().toStdString();
    // The sender's file and its socket descriptor are given back either way.
    EXPECT_TRUE(testsupport::waitUntil([&] { return openDescriptors() <= descriptors; }));
  }
}

TEST(ReceiveFile, AnOfferShowsTheWindowAndIsTakenIntoTheOperatorsPath) {
  // The window starts hidden and the offer alone brings it up. One offer then survives three
  // unusable destinations and is accepted on the fourth click, so the checks in between also prove
  // that a failed attempt does not use it up.
  FileRig rig;
  const QByteArray contents = randomBytes(100 * 1024);
  ASSERT_TRUE(rig.form->isHidden());
  // The offered name would climb out of any folder; it is only ever shown.
  rig.offer({QByteArrayLiteral("102400;../../etc/evil"), contents, {}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.form->isVisible(); }));
  EXPECT_EQ(rig.status(), QStringLiteral("请接收文件：../../etc/evil来自：127.0.0.1"));
  EXPECT_EQ(rig.form->bt_Send->text(), kReceiveCaption);
  EXPECT_TRUE(rig.form->bt_Send->isEnabled());
  EXPECT_FALSE(rig.form->bt_Exit->isEnabled());

  // Unusable destinations are said, and nothing reaches the peer.
  const QString noFolder = rig.path(QStringLiteral("no/such/folder/x.bin"));
  struct Case {
    QString path;
    QString status;
  };
  // A path ending in a slash names a folder and no file, so it gets the same message as an empty
  // field. The receive caption after each try shows that the offer still waits.
  for (const Case& c :
       {Case{noFolder, QStringLiteral("路径 <") + noFolder + QStringLiteral("> 不存在。")},
        Case{QString(), QStringLiteral("请输入存放文件的有效全名。")},
        Case{rig.dir.path() + QStringLiteral("/"), QStringLiteral("请输入存放文件的有效全名。")}}) {
    rig.form->ed_FileName->setText(c.path);
    rig.form->bt_SendClick();
    EXPECT_EQ(rig.status(), c.status);
    EXPECT_EQ(rig.form->bt_Send->text(), kReceiveCaption);
  }
  // A wait that is expected to fail: it gives a wrongly sent answer 200 ms to arrive instead of
  // looking once, too early.
  EXPECT_FALSE(testsupport::waitUntil([&] { return !rig.dvr->filePeer()->offerAnswer().isEmpty(); },
                                      std::chrono::milliseconds(200)));

  const QString target = rig.path(QStringLiteral("taken.bin"));
  rig.form->ed_FileName->setText(target);
  rig.form->bt_SendClick();
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return rig.status() == QStringLiteral("接收文件结束。"); }));
  EXPECT_EQ(rig.dvr->filePeer()->offerAnswer(), QByteArray("OK"));
  EXPECT_TRUE(rig.idle());
  QFile got(target);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_TRUE(got.readAll() == contents);
  // The name part of the offer must not turn up beside the chosen target either; only the
  // operator's path decides where the bytes go.
  EXPECT_FALSE(QFile::exists(rig.path(QStringLiteral("evil"))));
}

// After a send the file field holds the operator's own file; an offer of the same name must
// never land on it, whatever the operator presses.
TEST(ReceiveFile, AnOfferGoesToAFreeNameInTheDownloadsFolderAndNeverReplacesAFileUnasked) {
  FileRig rig;
  // The same name as the later offers and different contents, so an overwrite would show in the
  // bytes.
  const QString mine = rig.writeFile(QStringLiteral("report.txt"), "mine!");
  rig.form->ed_FileName->setText(mine);
  rig.aimAtSim();
  rig.form->bt_SendClick();
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return rig.status() == QStringLiteral("发送文件结束。"); }));
  // A precondition for the rest: the danger tested here exists just because the field still holds
  // this path after the send.
  ASSERT_EQ(rig.form->ed_FileName->text(), mine);
  QStringList asked;
  bool replace = false;
  // Stands in for the question to the operator and records each path asked about. Both variables
  // are captured by reference, so setting replace later changes the next answer.
  rig.form->confirmReplace = [&](const QString& path) {
    asked << path;
    return replace;
  };
  const QString downloads = TSendAndReceiveFileForm::downloadsFolder();
  // Stops the test before anything is received if the downloads folder lies outside the test's own
  // root, so real files of the user are not touched.
  ASSERT_TRUE(downloads.startsWith(QString::fromStdString(rig.settings.root.path().string())));
  // An unreadable file gives a marker and not an empty array, so a missing file cannot pass for an
  // empty one.
  const auto contentsOf = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  };
  // The caption is checked besides visibility because the window may still be open from the
  // previous offer. It returns the result so that the caller can ASSERT on it; an ASSERT in here
  // would leave just the lambda.
  const auto offerAndWait = [&](const QByteArray& text, const QByteArray& contents) {
    rig.offer({text, contents, {}});
    return testsupport::waitUntil(
        [&] { return rig.form->bt_Send->text() == kReceiveCaption && rig.form->isVisible(); });
  };

  // Return where the focus is, as the operator would press it: the first offer takes the
  // offered name, the second the next free one.
  struct Case {
    QByteArray offer;
    QString name;
  };
  // The second offer carries a Windows-style folder part. Once that is dropped, "report.txt" is
  // left, which the first round has already created, so the next free name is "report (2).txt".
  for (const Case& c : {Case{"5;report.txt", QStringLiteral("report.txt")},
                        Case{"5;..\\report.txt", QStringLiteral("report (2).txt")}}) {
    SCOPED_TRACE(c.name.toStdString());
    ASSERT_TRUE(offerAndWait(c.offer, "peer!"));
    EXPECT_EQ(rig.form->ed_FileName->text(), QDir(downloads).filePath(c.name));
    // Qt reports no focus widget until one of the application's windows is active, so activation
    // is waited for before looking at the focus.
    QApplication::setActiveWindow(rig.form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.form.get()));
    ASSERT_EQ(QApplication::focusWidget(), rig.form->ed_FileName);
    // The key goes to whatever has the focus, so this exercises the path behind a plain Return and
    // not the click handler directly.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return rig.status() == QStringLiteral("接收文件结束。"); }));
    EXPECT_EQ(contentsOf(QDir(downloads).filePath(c.name)), QByteArray("peer!"));
  }
  EXPECT_EQ(contentsOf(mine), QByteArray("mine!"));
  // Free names were proposed both times, so no confirmation was needed.
  EXPECT_TRUE(asked.isEmpty());

  // The operator's own existing path is replaced only once a confirmation naming it says so.
  ASSERT_TRUE(offerAndWait("5;report.txt", "peer!"));
  rig.form->ed_FileName->setText(mine);
  rig.form->bt_SendClick();
  EXPECT_EQ(asked, QStringList{mine});
  EXPECT_EQ(rig.status(), QStringLiteral("文件 <") + mine + QStringLiteral("> 已存在，未接收。"));
  EXPECT_EQ(rig.form->bt_Send->text(), kReceiveCaption);  // the offer still waits
  // Declining the replacement sends nothing, so the peer keeps waiting and the next click can
  // still accept the same offer.
  EXPECT_TRUE(rig.dvr->filePeer()->offerAnswer().isEmpty());
  EXPECT_EQ(contentsOf(mine), QByteArray("mine!"));
  replace = true;
  rig.form->bt_SendClick();
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return rig.status() == QStringLiteral("接收文件结束。"); }));
  EXPECT_EQ(contentsOf(mine), QByteArray("peer!"));
}

TEST(ReceiveFile, APeerSendingMoreThanItOfferedGetsNoMoreWritten) {
  FileRig rig;
  // The peer offers 1000 bytes but sends 1500, the last 500 being 'X'. The file must end at the
  // offered size and the transfer must still count as finished.
  const QByteArray contents = randomBytes(1000);
  rig.offer({QByteArray("1000;") + QByteArray::fromStdString(platform::utf8ToGbk("录像.bin")),
             contents, QByteArray(500, 'X')});
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.form->isVisible(); }));
  EXPECT_EQ(rig.status(), QStringLiteral("请接收文件：录像.bin来自：127.0.0.1"));
  const QString target = rig.path(QStringLiteral("a.bin"));
  rig.form->ed_FileName->setText(target);
  rig.form->bt_SendClick();
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return rig.status() == QStringLiteral("接收文件结束。"); }));
  QFile got(target);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_TRUE(got.readAll() == contents);
}

TEST(ReceiveFile, BadOffersAreRefusedByClosing) {
  FileRig rig;
  // In order: no number, two signs, a fraction, a leading space, an empty name, an empty size, no
  // semicolon, and a number of twenty digits that does not fit in 64 bits. The size must therefore
  // be plain digits that fit, and both parts must be there.
  for (const char* text :
       {"abc;x", "-5;x", "+5;x", "1.5;x", " 5;x", "5;", ";x", "5 x", "99999999999999999999;x"}) {
    SCOPED_TRACE(text);
    rig.offer({QByteArray(text), {}, {}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->filePeer()->offerEnded(); }));
    EXPECT_TRUE(rig.dvr->filePeer()->offerAnswer().isEmpty());
    EXPECT_TRUE(rig.form->isHidden());
    EXPECT_TRUE(rig.idle());
  }
  // The window takes the next good offer as usual.
  rig.offer({QByteArrayLiteral("0;empty.txt"), {}, {}});
  // A size of zero is valid, so an empty file is offered to the operator like any other.
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.form->isVisible(); }));
}

TEST(ReceiveFile, InterruptedOrCutShortTheWindowReturnsToIdleAndKeepsThePartialFile) {
  struct Case {
    const char* name;
    bool interruptHere;  // otherwise the sender closes mid-transfer
  };
  for (const Case& c : {Case{"interrupted here", true}, Case{"sender closes", false}}) {
    SCOPED_TRACE(c.name);
    FileRig rig;
    sim::FilePeer::Offer o{QByteArrayLiteral("1048576;part.bin"), randomBytes(1024 * 1024), {}};
    // The sender stops at 307200 of the 1048576 bytes it offered, so the transfer cannot complete
    // by itself in either case.
    o.stopAfter = 300 * 1024;
    // Holding keeps the connection open after the stop, so that the interrupt is what ends it;
    // otherwise the sender closes there.
    o.holdAtStop = c.interruptHere;
    rig.offer(o);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.form->isVisible(); }));
    const QString target = rig.path(QStringLiteral("part.bin"));
    rig.form->ed_FileName->setText(target);
    rig.form->bt_SendClick();
    if (c.interruptHere) {
      // A new QFileInfo on each poll avoids a cached size. Waiting for the full 300 KB before
      // interrupting makes the size check at the end exact.
      ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(target).size() == 300 * 1024; }));
      EXPECT_EQ(rig.status(), QStringLiteral("正在接收文件，请稍候..."));
      rig.form->bt_CutClick();
      ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->filePeer()->offerEnded(); }));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.idle(); }));
    EXPECT_TRUE(rig.status().isEmpty());
    EXPECT_EQ(QFileInfo(target).size(), 300 * 1024);
  }
}

// The window takes one offer at a time, so a peer dribbling its offer must not hold it.
TEST(ReceiveFile, AnOfferDribbledByteByByteLosesTheConnectionAtTheDeadline) {
  FileRig rig;
  QTcpSocket dribbler;
  QByteArray answer;
  QObject::connect(&dribbler, &QTcpSocket::readyRead, [&] { answer += dribbler.readAll(); });
  dribbler.connectToHost(QHostAddress::LocalHost, rig.form->listenPort());
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return dribbler.state() == QTcpSocket::ConnectedState; }));
  const auto started = std::chrono::steady_clock::now();
  QTimer drip;
  // The text never gets a semicolon, so the offer stays incomplete however many bytes arrive.
  QObject::connect(&drip, &QTimer::timeout, [&] { dribbler.write("1"); });
  drip.start(50);  // well inside the quiet time, so only the deadline ends it
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return dribbler.state() == QTcpSocket::UnconnectedState; }, std::chrono::seconds(8)));
  // The clock starts when this side notices the connection, which may be slightly after the window
  // did, so the lower bound stays a little under five seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4800));
  EXPECT_TRUE(answer.isEmpty());
  EXPECT_TRUE(rig.form->isHidden());
  // A normal offer afterwards shows that the dropped connection no longer occupies the window's
  // single place.
  rig.offer({QByteArrayLiteral("3;a.txt"), QByteArrayLiteral("abc"), {}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.form->isVisible(); }));
}

TEST(ReceiveFile, InterruptingAnOfferRefusesIt) {
  FileRig rig;
  rig.offer({QByteArrayLiteral("3;a.txt"), QByteArrayLiteral("abc"), {}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.form->isVisible(); }));
  // Refusing means closing without a word: the window is idle at once, while the peer learns of it
  // by its connection ending with no answer.
  rig.form->bt_CutClick();
  EXPECT_TRUE(rig.idle());
  EXPECT_TRUE(rig.status().isEmpty());
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.dvr->filePeer()->offerEnded(); }));
  EXPECT_TRUE(rig.dvr->filePeer()->offerAnswer().isEmpty());
}

}  // namespace

namespace {

// A picture of the window with an offer waiting, for the docs.
TEST(ReceiveFile, Screenshot) {
  // The variable is both the switch and the output path, so ordinary runs skip this test and write
  // no picture.
  const char* target = std::getenv("KESTROVA_PEERS_SCREENSHOT");
  if (target == nullptr) GTEST_SKIP() << "set KESTROVA_PEERS_SCREENSHOT=/tmp/file.png";
  FileRig rig;
  const std::string name = platform::utf8ToGbk("现场录像.mpg");  // peers speak GBK
  rig.offer(
      {QByteArray("1048576;") + QByteArray::fromStdString(name), randomBytes(1024 * 1024), {}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return rig.form->isVisible(); }));
  // Fills the field for the picture only; no button is pressed, so nothing is written there.
  rig.form->ed_FileName->setText(QStringLiteral("/home/operator/现场录像.mpg"));
  // grab() renders the widget itself, and save() picks the image format from the file extension
  // and returns false if it cannot write.
  ASSERT_TRUE(rig.form->grab().save(QString::fromLocal8Bit(target)));
}

}  // namespace
