/*
 * Drives the replay window through its real widgets against a DVR simulator or a scripted peer in
 * the same process, from connecting and listing to playing, downloading and taking snapshots. The
 * fixture starts the server, then the form, and catches the form's message boxes in a vector, so a
 * test acts, waits for a state or a box, and compares the texts. Most of the playing tests go
 * through connectAndList(), which leaves a settled file list to tick. After each test the form
 * goes before the server, and no player port or connection may be left open.
 */
#include "playback/replay_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeView>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/drives.h"
#include "platform/player/play_sdk.h"
#include "platform/tcpcomm/tcpcomm.h"
#include "playback/clip_export_form.h"
#include "sim/dvr_sim.h"
#include "storage/disk_manager.h"
#include "tests/playback/playback_fixture.h"
#include "tests/support/test_support.h"
#include "view/video_surface.h"

namespace {

using namespace std::chrono_literals;
using playback::TReplayForm;
using testsupport::waitUntil;

// A stop or a close while a reply is awaited returns well below the reply's wait, which one
// that waited for the reply would take; the margin is a loaded machine's.
constexpr auto kWellBelowTheReplyWait =
    std::chrono::milliseconds(playback::kDefaultReplyTimeoutMs) / 6;

// "name name ..." of this process's threads, for a failure message.
std::string threadNames() {
  // Reads the names from Linux's /proc. A thread that ends between the listing and the open leaves
  // its name empty rather than failing the call.
  std::string out;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string name;
    std::getline(comm, name);
    out += name + " ";
  }
  return out;
}

// One message box the form wanted to show, kept so that no modal dialog blocks the test.
struct Box {
  QString caption;
  QString text;
  bool information;
};

// The one account added here is the one connectAndList() logs in with; tests change the returned
// copy before they hand it to start().
sim::SimConfig simConfig() {
  sim::SimConfig c;
  c.accounts.push_back({QStringLiteral("admin"), QStringLiteral("admin")});
  return c;
}

class ReplayFormTest : public ::testing::Test {
 protected:
  // The server is started first because filesPort() reads its ports, which the tests then type
  // into the form. Setting showMessage before show() means that no box escapes the vector. A test
  // may call this again once it has reset both objects.
  void start(sim::SimConfig config = simConfig(), TDiskManager* disks = nullptr) {
    dvr_ = std::make_unique<sim::DvrSim>(std::move(config));
    ASSERT_TRUE(dvr_->start()) << dvr_->error().toStdString();
    form_ = std::make_unique<TReplayForm>(disks);
    form_->showMessage = [this](const QString& caption, const QString& text, bool info) {
      boxes_.push_back({caption, text, info});
    };
    form_->show();
  }
  // The form is destroyed while its server still runs, so its threads end by the form's own doing
  // and not because the connection broke. The two counts come after that and catch a port or
  // connection that any test left open. Resetting a pointer the test has already cleared does
  // nothing.
  void TearDown() override {
    form_.reset();
    dvr_.reset();
    EXPECT_EQ(platform::playerOpenPorts(), 0);
    EXPECT_EQ(platform::tcpcomm::openConnections(), 0);
  }
  // Finds a widget by its object name, so renaming one in the form breaks the tests here. The
  // check is not a fatal one because GoogleTest allows those only in functions that return void.
  template <typename W>
  W* child(const char* name) {
    W* w = form_->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void fill(const QString& address, int port, const QString& user, const QString& password) {
    child<QComboBox>("ComboBox_Remote_IP")->setEditText(address);
    child<QSpinBox>("SpinEdit_Remote_Port")->setValue(port);
    child<QLineEdit>("Edit_UserName")->setText(user);
    child<QLineEdit>("Edit_Password")->setText(password);
  }
  // Asks the running simulator for its port, so start() must have succeeded before this is called.
  int filesPort() const {
    return sim::portOf(dvr_->ports(), sim::Port::TCPRemotePlayServerPortBase);
  }
  // Connects, ticks every channel and both types, and waits for the file list.
  void connectAndList() {
    fill(QStringLiteral("127.0.0.1"), filesPort(), QStringLiteral("admin"),
         QStringLiteral("admin"));
    child<QPushButton>("Button_Connect")->click();
    auto* channels = child<QListWidget>("CheckListBox_Channel");
    // 16 is the channel count the simulator reports with this configuration; the list of channels
    // is filled only when the reply has arrived.
    ASSERT_TRUE(waitUntil([&] { return channels->count() == 16; }, 30s));
    // The file list shows only ticked channels and types, so both are ticked before rows are
    // awaited.
    child<QPushButton>("Button_SelectAllChannel")->click();
    child<QPushButton>("Button_SelectAllType")->click();
    ASSERT_TRUE(waitUntil([&] { return rows() > 0; }, 10s));
    // The list comes in several replies: done once the search has ended and the list has not
    // grown for 300 ms (its last rebuild comes at most 100 ms after the last reply).
    ASSERT_TRUE(waitUntil([&] { return !form_->searching(); }, 30s));
    // Each change of the row count restarts the 300 ms. If the list grows from 40 to 49 rows at
    // 120 ms and then rests, the wait ends at about 420 ms. After 10 s it gives up without
    // failing, and the test's own row checks decide.
    int count = rows();
    auto stableSince = std::chrono::steady_clock::now();
    waitUntil(
        [&] {
          if (rows() != count) {
            count = rows();
            stableSince = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - stableSince >= 300ms;
        },
        10s);
  }
  QTreeView* files() { return child<QTreeView>("ListView_ReplayFile"); }
  // The list as the view shows it: its rows, a cell's role, a row's tick.
  int rows() { return files()->model()->rowCount(); }
  QVariant cell(int row, int column, int role = Qt::DisplayRole) {
    return files()->model()->index(row, column).data(role);
  }
  QString text(int row, int column) { return cell(row, column).toString(); }
  // The name as the server sent it, kept under the user role of column 6. Tests identify a file by
  // it, since a row number can change with a rebuild.
  QByteArray nameOf(int row) { return cell(row, 6, Qt::UserRole).toByteArray(); }
  bool ticked(int row) { return cell(row, 0, Qt::CheckStateRole).toInt() == Qt::Checked; }
  // Sets the tick through the model, so it works for rows that are scrolled out of view.
  void tick(int row) {
    QAbstractItemModel* m = files()->model();
    ASSERT_TRUE(m->setData(m->index(row, 0), Qt::Checked, Qt::CheckStateRole));
  }
  void tickRows(int n) {
    for (int i = 0; i < n; ++i) tick(i);
  }
  // True only when windows 0 to n - 1 are all in the playing state; a slow or paused window counts
  // as not playing.
  bool allPlaying(int n) {
    for (int w = 0; w < n; ++w) {
      if (form_->channel(w).state != playback::kPlaying) return false;
    }
    return true;
  }

  std::unique_ptr<sim::DvrSim> dvr_;
  std::unique_ptr<TReplayForm> form_;
  // Filled by the showMessage callback. Many waits end when this is no longer empty, so a test
  // with several steps must clear it before each one.
  std::vector<Box> boxes_;
};

TEST_F(ReplayFormTest, OpensWithTheAddressFocusedAndTabFollowsTheFields) {
  start();
  // Keyboard focus exists only in the active window, so the focus checks below have to wait for
  // activation.
  QApplication::setActiveWindow(form_.get());
  ASSERT_TRUE(waitUntil([&] { return form_->isActiveWindow(); }));
  EXPECT_EQ(form_->windowTitle(), QApplication::applicationDisplayName() + "    回放远程录象");
  EXPECT_EQ(child<QSpinBox>("SpinEdit_Remote_Port")->value(), 51000);
  EXPECT_EQ(child<QTimeEdit>("DateTimePicker_StartTime")->time(), QTime(0, 0, 0));
  EXPECT_EQ(child<QTimeEdit>("DateTimePicker_EndTime")->time(), QTime(23, 59, 59));
  EXPECT_FALSE(files()->isEnabled());
  EXPECT_EQ(form_->laidOutWindows(), 4);
  // The focus can sit on an inner part of a combo box or spin box, which has no name or one that
  // Qt gave it with the prefix "qt_". Climbing the parents to the first other name gives the field
  // itself.
  const auto owner = [&] {
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
      if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) return w->objectName();
    }
    return QString();
  };
  const char* order[] = {"ComboBox_Remote_IP", "SpinEdit_Remote_Port", "Edit_UserName",
                         "Edit_Password", "Button_Connect"};
  // The owner is checked before Tab is pressed, so the first pass proves the initial focus and the
  // later ones the tab order.
  for (std::size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(owner(), QString::fromLatin1(order[i])) << i;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  // Return in the password field connects once (here: the warning about the empty address).
  child<QLineEdit>("Edit_Password")->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), child<QLineEdit>("Edit_Password"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_.back().text, QStringLiteral("请检查输入的连接参数！"));
}

// The host fills the server from the directory; a server entry without an account takes the
// default one (the demo's), so 连接 works without typing.
TEST_F(ReplayFormTest, AServerFilledInWithTheDefaultAccountConnectsWithoutTyping) {
  start();
  TReplayForm::setDefaultAccount(QStringLiteral("admin"), QStringLiteral("admin"));
  form_->setServer(QStringLiteral("127.0.0.1"), filesPort(), QString(), QString());
  // The default account is shared by all forms, so it is emptied again at once and cannot leak
  // into later tests. The form has already copied it into its fields, as the next check shows.
  TReplayForm::setDefaultAccount(QString(), QString());
  EXPECT_EQ(child<QLineEdit>("Edit_UserName")->text(), QStringLiteral("admin"));
  child<QPushButton>("Button_Connect")->click();
  auto* channels = child<QListWidget>("CheckListBox_Channel");
  EXPECT_TRUE(waitUntil([&] { return channels->count() == 16; }, 30s));
  EXPECT_TRUE(boxes_.empty());
  // An account the directory names is kept.
  form_->setServer(QStringLiteral("10.0.0.9"), 51001, QStringLiteral("op"), QStringLiteral("pw"));
  EXPECT_EQ(child<QComboBox>("ComboBox_Remote_IP")->currentText(), QStringLiteral("10.0.0.9"));
  EXPECT_EQ(child<QSpinBox>("SpinEdit_Remote_Port")->value(), 51001);
  EXPECT_EQ(child<QLineEdit>("Edit_UserName")->text(), QStringLiteral("op"));
  EXPECT_EQ(child<QLineEdit>("Edit_Password")->text(), QStringLiteral("pw"));
}

TEST_F(ReplayFormTest, ConnectChecksItsParametersAndReportsTheServersAnswer) {
  auto noFiles = simConfig();
  // With no recordings at all, a correct login still gets an answer, the one about missing
  // channels that the last case expects.
  noFiles.files.recordings = std::vector<sim::SimRecording>{};
  start(noFiles);
  struct Case {
    QString address;
    int port;
    QString user;
    QString password;
    QString text;
  } cases[] = {
      {"  ", filesPort(), "admin", "admin", "请检查输入的连接参数！"},
      {"127.0.0.1", 1023, "admin", "admin", "请检查输入的连接参数！"},
      {"127.0.0.1", filesPort(), "", "admin", "请检查输入的连接参数！"},
      {"127.0.0.1", filesPort(), "admin", "wrong", "连接服务器失败！"},
      {"127.0.0.1", filesPort(), "admin", "admin", "服务器没有录象通道！"},
  };
  // The first three cases have a blank address, a port of 1023 and an empty user, and all get the
  // same text about the parameters. The fourth reaches the server with a wrong password, and the
  // fifth logs in but finds no channels.
  for (const auto& c : cases) {
    boxes_.clear();
    fill(c.address, c.port, c.user, c.password);
    form_->Button_ConnectClick();
    // The last two answers come over the network, so the box is waited for instead of being
    // expected straight after the click.
    ASSERT_TRUE(waitUntil([&] { return !boxes_.empty(); }, 10s)) << c.text.toStdString();
    EXPECT_EQ(boxes_.back().caption, QStringLiteral("警告"));
    EXPECT_EQ(boxes_.back().text, c.text);
    // After every failure the button must work again and the waiting panel must be gone, or the
    // operator could not retry.
    EXPECT_TRUE(child<QPushButton>("Button_Connect")->isEnabled());
    EXPECT_FALSE(child<QLabel>("Panel_Info")->isVisible());
  }
}

TEST_F(ReplayFormTest, ListsOnlyPlayableTypesAndLongFilesAsUnknown) {
  start();
  connectAndList();
  // Per channel two manual and one alarm file, and channel 1's long one.
  ASSERT_EQ(rows(), 16 * 3 + 1);
  // Counts the rows whose column 5 reads 未知; only the one long file may do so, which makes 1 among
  // the 49 rows.
  int unknown = 0;
  for (int i = 0; i < rows(); ++i) {
    EXPECT_TRUE(text(i, 3) == "普通录像" || text(i, 3) == "报警录像");
    unknown += text(i, 5) == "未知" ? 1 : 0;
  }
  EXPECT_EQ(unknown, 1);
  // A range that ends where it starts lists nothing.
  child<QTimeEdit>("DateTimePicker_EndTime")->setTime(QTime(0, 0, 0));
  EXPECT_TRUE(waitUntil([&] { return rows() == 0; }, 5s));
}

TEST_F(ReplayFormTest, TwentyTickedFilesPlayTheFirstSixteenAndSlowStopsAtFiveTimes) {
  start();
  connectAndList();
  // Taken before playing starts, so that window w can be compared with row w of the list as it was
  // when ticked.
  std::vector<QByteArray> names;
  for (int i = 0; i < 16; ++i) names.push_back(nameOf(i));
  // Four more than there are windows. The surplus files are not played, yet their ticks are
  // cleared with the rest.
  tickRows(20);
  form_->PlayClick();
  EXPECT_EQ(form_->laidOutWindows(), 16);
  EXPECT_EQ(form_->selectedWindow(), 0);
  for (int w = 0; w < 16; ++w) {
    EXPECT_EQ(QByteArray::fromStdString(form_->channel(w).remoteName),
              names[static_cast<size_t>(w)])
        << w;
  }
  for (int i = 0; i < rows(); ++i) {
    EXPECT_FALSE(ticked(i)) << i;
  }
  ASSERT_TRUE(waitUntil([&] { return allPlaying(16); }, 30s));
  // Playing is a state of the form; a received picture in the last window shows that data really
  // arrives there.
  ASSERT_TRUE(waitUntil([&] { return form_->channel(15).window->picturesReceived() > 0; }, 10s));
  // Called directly so that the status texts are fresh now and the test does not depend on when
  // the timer next fires.
  form_->PlayTimer();
  EXPECT_EQ(form_->statusText(0), QStringLiteral("播放文件"));
  EXPECT_EQ(form_->statusText(2), QStringLiteral("播放时间"));
  EXPECT_EQ(form_->statusText(4), QStringLiteral("播放帧数"));
  EXPECT_EQ(form_->statusText(6), QStringLiteral("常速"));
  EXPECT_TRUE(form_->statusText(1).endsWith(
      QStringLiteral("0-0-") + QDate::currentDate().toString("yyyyMMdd") + "080000.MPG"));
  EXPECT_TRUE(form_->statusText(3).startsWith(QStringLiteral("0:00:0")));

  // Each click lowers the speed by one and the text shows one more than its size: -1 reads 2倍慢速
  // and -4 reads 5倍慢速. The fifth click changes nothing, because -4 is the lowest speed.
  const char* texts[] = {"2倍慢速", "3倍慢速", "4倍慢速", "5倍慢速", "5倍慢速"};
  for (const char* t : texts) {
    form_->SlowClick();
    EXPECT_EQ(form_->statusText(6), QString::fromUtf8(t));
  }
  EXPECT_EQ(form_->channel(0).speed, -4);
  EXPECT_EQ(form_->channel(0).state, playback::kSlow);
  // The player itself must have taken the speed too, not just the form's own record of it.
  EXPECT_EQ(platform::playerPortStats(form_->channel(0).port).speed, -4);
  // One step up from -4 gives -3, shown as 4倍慢速; the button moves along the same scale and does
  // not jump to fast play.
  form_->FastClick();
  EXPECT_EQ(form_->statusText(6), QStringLiteral("4倍慢速"));
  form_->PlayClick();
  EXPECT_EQ(form_->channel(0).state, playback::kPlaying);
  EXPECT_EQ(form_->statusText(6), QStringLiteral("常速"));
  // The speed belongs to a window: window 1 starts at normal speed whatever was done to window 0.
  // Six clicks stop at 4, the upper limit, shown as 5倍快速.
  form_->selectWindow(1);
  for (int i = 0; i < 6; ++i) form_->FastClick();
  EXPECT_EQ(form_->channel(1).speed, 4);
  EXPECT_EQ(form_->statusText(6), QStringLiteral("5倍快速"));
  form_->PauseClick();
  EXPECT_EQ(form_->channel(1).state, playback::kPaused);

  // Sixteen windows are open here, one of them paused. Stopping must not wait out a reply for any
  // of them.
  const auto t0 = std::chrono::steady_clock::now();
  form_->StopAllClick();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, kWellBelowTheReplyWait);
  EXPECT_EQ(form_->laidOutWindows(), 4);
  EXPECT_EQ(platform::playerOpenPorts(), 0);
  EXPECT_EQ(platform::tcpcomm::openConnections(), 0);
}

TEST_F(ReplayFormTest, ClosingWhileFetchesBlockReturnsAtOnceAndLeavesNothing) {
  auto stalling = simConfig();
  // The server falls silent after three replies, so the fetch threads are left waiting for data
  // when the form closes.
  stalling.files.stallAfterReplies = 3;
  start(stalling);
  connectAndList();
  tickRows(4);
  form_->PlayClick();
  ASSERT_TRUE(waitUntil([&] { return allPlaying(4); }, 30s));
  const auto t0 = std::chrono::steady_clock::now();
  // The form object lives on until TearDown, so the checks below prove that closing alone frees
  // the ports, connections and threads, without help from the destructor.
  form_->reject();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, kWellBelowTheReplyWait);
  EXPECT_EQ(platform::playerOpenPorts(), 0);
  EXPECT_EQ(platform::tcpcomm::openConnections(), 0);
  // No play thread and no fetch thread is left (Qt's own pooled threads come and go).
  EXPECT_EQ(threadNames().find("kplay"), std::string::npos) << threadNames();
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReplayFormTest, StoppingOneWindowLeavesTheOthersPlaying) {
  start();
  connectAndList();
  tickRows(2);
  form_->PlayClick();
  ASSERT_TRUE(waitUntil([&] { return allPlaying(2); }, 30s));
  form_->selectWindow(1);
  form_->StopClick();
  EXPECT_EQ(form_->channel(1).state, playback::kIdle);
  // -1 marks a window without a player port; the count of one open port below is window 0's.
  EXPECT_EQ(form_->channel(1).port, -1);
  EXPECT_EQ(form_->channel(0).state, playback::kPlaying);
  EXPECT_EQ(platform::playerOpenPorts(), 1);
  // The status line follows the selected window, which is now idle and so has no speed to show.
  EXPECT_EQ(form_->statusText(6), QString());
}

TEST_F(ReplayFormTest, BackupDownloadsTheFirstTickedFileByteForByte) {
  testsupport::ScopedDataRoot root;
  start();
  connectAndList();
  QTemporaryDir dir;
  const QString chosen = dir.filePath(QStringLiteral("backup"));
  // Stands in for the save dialog. Setting first to true reports that the first file filter was
  // chosen, which makes the form add ".mpg" to a name given without an extension.
  form_->chooseSaveFile = [&](bool& first) {
    first = true;
    return chosen;
  };
  tickRows(2);
  // Row 0 is the first of the two ticked rows, so this is the file that must arrive.
  const QByteArray name = nameOf(0);
  form_->BackupClick();
  EXPECT_EQ(form_->statusText(7), QStringLiteral("正在下载"));
  EXPECT_TRUE(form_->downloading());
  ASSERT_TRUE(waitUntil([&] { return !boxes_.empty(); }, 30s));
  EXPECT_EQ(boxes_.back().caption, QStringLiteral("信息"));
  // The message names the file written.
  EXPECT_EQ(boxes_.back().text, QStringLiteral("下载录象文件完成。\n保存到 ") + chosen + ".mpg");
  EXPECT_FALSE(form_->downloading());
  EXPECT_EQ(form_->statusText(7), QString());
  // The simulator's own entry with the same name supplies the expected bytes, so the comparison
  // does not rely on what the list shows.
  const auto& recs = dvr_->recordings();
  const auto it = std::find_if(recs.begin(), recs.end(), [&](const sim::SimRecording& r) {
    return r.name == name.toStdString();
  });
  ASSERT_NE(it, recs.end());
  const auto want = sim::RecordingReader::readAll(*it);
  QFile f(chosen + ".mpg");  // the first filter adds the extension
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray(reinterpret_cast<const char*>(want.data()),
                                    static_cast<qsizetype>(want.size())));
  // The second file was not downloaded, but its tick goes as well.
  for (int i = 0; i < rows(); ++i) {
    EXPECT_FALSE(ticked(i)) << i;
  }
  // "导出片段" offers the downloaded file.
  form_->findChild<QToolButton*>(QStringLiteral("ToolButton_ExportClip"))->click();
  // The clip window is a child of the replay form, so it can be found by its type alone.
  auto* clip = form_->findChild<TClipExportForm*>();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->findChild<QLineEdit*>(QStringLiteral("ed_Source"))->text(), chosen + ".mpg");
  clip->close();
}

// The server's close is the end of a file: a download it closes early is kept and reported as
// ended with the size it has; one it closes before any data has failed.
TEST_F(ReplayFormTest, ADownloadTheServerClosesEarlyIsKeptAndNamesItsSize) {
  // Five replies of 8187 bytes make 40935 bytes. Divided by 1024 that is 39.98, which the message
  // cuts to 39 KB and does not round up.
  struct Case {
    int closeAfterReplies;
    const char* caption;
    const char* text;  // the box's text starts with it
    qint64 kept;
  } cases[] = {
      {5, "信息",
       "下载录象文件完成。\n服务器在列表所示大小之前结束了文件：已保存39 KB（40935字节）",
       5 * 8187},
      {0, "警告", "下载录象文件失败！", 0},
  };
  for (const auto& c : cases) {
    auto cutting = simConfig();
    cutting.files.closeAfterReplies = c.closeAfterReplies;
    start(cutting);
    boxes_.clear();
    connectAndList();
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("part.mpg"));
    // Here the name already has its extension and the first filter is reported as not chosen, so
    // the file is written under exactly this name.
    form_->chooseSaveFile = [&](bool& first) {
      first = false;
      return chosen;
    };
    tickRows(1);
    form_->BackupClick();
    ASSERT_TRUE(waitUntil([&] { return !boxes_.empty(); }, 30s));
    EXPECT_EQ(boxes_.back().caption, QString::fromUtf8(c.caption));
    EXPECT_TRUE(boxes_.back().text.startsWith(QString::fromUtf8(c.text)))
        << boxes_.back().text.toStdString();
    // QFileInfo gives 0 for a missing file as well as for an empty one, so the failing case
    // accepts either.
    EXPECT_EQ(QFileInfo(chosen).size(), c.kept);
    // Each case needs its own server. The old form goes first, because start() replaces the server
    // before it replaces the form.
    form_.reset();
    dvr_.reset();
  }
}

// A DVR with 100 channels that takes 4 s to search its disk: the player waits for it and
// offers every channel.
TEST_F(ReplayFormTest, ASlowServerOfAHundredChannelsIsWaitedForAndListed) {
  using Peer = playbacktest::ScriptedFilePeer;
  const QDateTime at(QDate::currentDate(), QTime(8, 0));
  // The script holds a single reply, sent after 4000 ms. It states 100 channels but carries one
  // file, so the channel list must come from the count and not from the entries.
  Peer slow({Peer::replyAfter(
      4000, playbacktest::searchReply(
                0x00810002, 100,
                {playbacktest::entry(1, 100, at, at.addSecs(60), QStringLiteral("Manual"), 10, 60,
                                     "D:\\ch100.MPG")}))});
  // This also starts the simulator, but the form is pointed at the scripted peer's port.
  start();
  fill(QStringLiteral("127.0.0.1"), slow.port(), QStringLiteral("admin"), QStringLiteral("admin"));
  child<QPushButton>("Button_Connect")->click();
  auto* channels = child<QListWidget>("CheckListBox_Channel");
  ASSERT_TRUE(waitUntil([&] { return channels->count() == 100; }, 20s)) << channels->count();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(channels->item(99)->text(), QStringLiteral("100"));
  // Item 99 is channel 100, the channel of the only entry, so one row must appear once the types
  // are ticked too.
  channels->item(99)->setCheckState(Qt::Checked);
  child<QPushButton>("Button_SelectAllType")->click();
  ASSERT_TRUE(waitUntil([&] { return rows() == 1; }, 5s));
  EXPECT_EQ(text(0, 0), QStringLiteral("100"));
}

// A server not reached, or one that says nothing: the wait ends at the reply timeout or at once
// with 结束全部播放, and the status line says which happened.
TEST_F(ReplayFormTest, AWaitForASilentServerEndsAtTheTimeoutOrAtStop) {
  using Peer = playbacktest::ScriptedFilePeer;
  start();
  {
    // A peer is created just to learn a free port and is destroyed at once, so nothing listens
    // there when the form connects.
    int port = 0;
    {
      Peer gone({});
      port = gone.port();
    }
    fill(QStringLiteral("127.0.0.1"), port, QStringLiteral("admin"), QStringLiteral("admin"));
    form_->Button_ConnectClick();
    ASSERT_TRUE(waitUntil([&] { return !boxes_.empty(); }, 10s));
    EXPECT_EQ(boxes_.back().text, QStringLiteral("连接服务器失败！"));
    EXPECT_EQ(form_->statusText(7), QStringLiteral("3秒内连接不上服务器"));
  }
  {
    boxes_.clear();
    Peer silent({Peer::silence()});
    // Shortened from the default so that the timeout itself can be tested; the status text names
    // the same length, 1000 ms as 1秒.
    form_->replyTimeoutMs = 1000;
    fill(QStringLiteral("127.0.0.1"), silent.port(), QStringLiteral("admin"),
         QStringLiteral("admin"));
    form_->Button_ConnectClick();
    ASSERT_TRUE(waitUntil([&] { return !boxes_.empty(); }, 10s));
    EXPECT_EQ(boxes_.back().text, QStringLiteral("连接服务器失败！"));
    EXPECT_EQ(form_->statusText(7), QStringLiteral("服务器1秒没有应答"));
  }
  {
    boxes_.clear();
    Peer silent({Peer::silence()});
    // Back to the full wait, so that only the stop can end it quickly.
    form_->replyTimeoutMs = playback::kDefaultReplyTimeoutMs;
    fill(QStringLiteral("127.0.0.1"), silent.port(), QStringLiteral("admin"),
         QStringLiteral("admin"));
    form_->Button_ConnectClick();
    // A new attempt clears the message that the previous one left in the status line.
    EXPECT_EQ(form_->statusText(7), QString());
    // Once the request has reached the peer, the form is past connecting and is waiting for the
    // reply, which is the wait this part wants to interrupt.
    ASSERT_TRUE(waitUntil([&] { return silent.received().size() == 1; }, 10s));
    EXPECT_TRUE(child<QLabel>("Panel_Info")->isVisible());
    const auto t0 = std::chrono::steady_clock::now();
    form_->StopAllClick();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kWellBelowTheReplyWait);
    EXPECT_FALSE(child<QLabel>("Panel_Info")->isVisible());
    EXPECT_TRUE(child<QPushButton>("Button_Connect")->isEnabled());
    EXPECT_EQ(form_->statusText(7), QStringLiteral("已停止等待服务器"));
    // The periodic refresh must not wipe the message that explains why the wait ended.
    form_->PlayTimer();
    EXPECT_EQ(form_->statusText(7), QStringLiteral("已停止等待服务器"));
    // Gives a late failure box 100 ms to appear. A stop the operator asked for is reported in the
    // status line alone.
    waitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(boxes_.empty());
  }
}

// A server that never stops sending full replies: the list stops at its limit and says so, and
// while the replies pour in it is rebuilt at most every 100 ms.
TEST_F(ReplayFormTest, AnEndlessSearchIsCutAndItsListRebuiltAtMostEvery100Ms) {
  using Peer = playbacktest::ScriptedFilePeer;
  std::vector<QByteArray> full;
  const QDateTime at(QDate::currentDate(), QTime(8, 0));
  // Every reply carries 51 entries, spread over the channels by 1 + i % 16: entry 0 is on channel
  // 1, entry 15 on channel 16 and entry 16 on channel 1 again.
  for (int i = 0; i < 51; ++i) {
    full.push_back(playbacktest::entry(1, 1 + i % 16, at.addSecs(i), at.addSecs(i + 60),
                                       QStringLiteral("Manual"), 1, 60,
                                       "D:\\" + QByteArray::number(i) + ".MPG"));
  }
  // The first answer has its own code; the second is then repeated for every further request, so
  // the search would never end by itself.
  Peer endless({Peer::reply(playbacktest::searchReply(0x00810002, 16, full)),
                Peer::always(playbacktest::searchReply(0x00810006, 16, full))});
  start();
  fill(QStringLiteral("127.0.0.1"), endless.port(), QStringLiteral("admin"),
       QStringLiteral("admin"));
  const int before = form_->rebuilds();
  const auto t0 = std::chrono::steady_clock::now();
  form_->Button_ConnectClick();
  ASSERT_TRUE(waitUntil(
      [&] { return form_->statusText(7) == QStringLiteral("文件太多：只列出收到的前100000个"); },
      60s))
      << form_->statusText(7).toStdString();
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  // The peer counts one request per reply. 1960 replies hold 99960 entries and 1961 hold 100011,
  // so the limit of 100000 is passed in reply 1961 and no further request may follow.
  EXPECT_EQ(endless.received().size(), 1961u);
  // The allowance grows with the time taken: a run of 2 s may rebuild 20 + 3 = 23 times, where a
  // rebuild per reply would need 1961.
  EXPECT_LE(form_->rebuilds() - before, elapsed / 100ms + 3) << form_->rebuilds() - before;
  EXPECT_TRUE(boxes_.empty());
}

// The list follows the locale's short date format, and a rebuild keeps what the operator ticked,
// the row they are on and how far they scrolled.
TEST_F(ReplayFormTest, ARebuildKeepsTicksCurrentRowAndScrollAndDatesFollowTheLocale) {
  // The default locale is shared by the whole process. It is changed before the form exists, and
  // put back as soon as the list is filled.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  start();
  connectAndList();
  QLocale::setDefault(before);
  const int count = rows();
  // The list must be longer than the view, or there would be no scroll position to keep.
  ASSERT_GT(count, 40);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d$"))
                  .match(text(0, 1))
                  .hasMatch())
      << text(0, 1).toStdString();
  // With 49 rows these are rows 3, 47 and 44. Names are remembered instead of indexes, because a
  // rebuild may make the old indexes invalid.
  const QByteArray tickedA = nameOf(3), tickedB = nameOf(count - 2), current = nameOf(count - 5);
  tick(3);
  tick(count - 2);
  files()->setCurrentIndex(files()->model()->index(count - 5, 0));
  QScrollBar* bar = files()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Done after setting the current row, since that can scroll the view by itself.
  bar->setValue(bar->maximum() / 2);
  const int scrolled = bar->value();
  // A picker change that lists the same files rebuilds the list.
  child<QTimeEdit>("DateTimePicker_StartTime")->setTime(QTime(0, 0, 1));
  // A plain pause of 200 ms, longer than the 100 ms a rebuild may be delayed, so the checks below
  // see the new list.
  waitUntil([] { return false; }, 200ms);
  ASSERT_EQ(rows(), count);
  std::vector<QByteArray> tickedNames;
  for (int i = 0; i < count; ++i) {
    if (ticked(i)) tickedNames.push_back(nameOf(i));
  }
  // Collected from the top down, so the two names must come in row order and no other row may have
  // gained a tick.
  EXPECT_EQ(tickedNames, (std::vector<QByteArray>{tickedA, tickedB}));
  ASSERT_TRUE(files()->currentIndex().isValid());
  EXPECT_EQ(nameOf(files()->currentIndex().row()), current);
  EXPECT_EQ(bar->value(), scrolled);
}

// The operator works the list with the keys: arrows move the row, Space ticks and unticks it.
TEST_F(ReplayFormTest, TheFileListIsTickedFromTheKeyboard) {
  start();
  connectAndList();
  ASSERT_GT(rows(), 3);
  files()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), files());
  // Home makes the start independent of the current row: it goes to row 0, the two Downs to row 2,
  // and Space ticks that one.
  for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Down, Qt::Key_Space}) {
    QTest::keyClick(QApplication::focusWidget(), key);
  }
  EXPECT_EQ(files()->currentIndex().row(), 2);
  EXPECT_TRUE(ticked(2));
  EXPECT_FALSE(ticked(0));
  EXPECT_FALSE(ticked(1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(ticked(2));
}

TEST_F(ReplayFormTest, ARefusedFileSaysWhichAndTheWindowGoesIdle) {
  auto broken = simConfig();
  sim::SimRecording gone;
  gone.channel = 1;
  gone.start = QDateTime(QDate::currentDate(), QTime(9, 0));
  gone.name = "D:\\DVRDat\\gone.MPG";
  // The server lists this entry although its file does not exist, so the search succeeds and only
  // the fetch for playing fails.
  gone.file = "/nonexistent/gone.MPG";
  broken.files.recordings = std::vector<sim::SimRecording>{gone};
  start(broken);
  connectAndList();
  tickRows(1);
  form_->PlayClick();
  ASSERT_TRUE(waitUntil([&] { return !boxes_.empty(); }, 10s));
  // The box gives the name from the list, not the path on the server's side.
  EXPECT_EQ(boxes_.back().text, QStringLiteral("播放远程文件 D:\\DVRDat\\gone.MPG 失败！"));
  EXPECT_EQ(form_->channel(0).state, playback::kIdle);
}

TEST_F(ReplayFormTest, CaptureWritesTheSnapshotIntoTheRecordingTree) {
  testsupport::ScopedDataRoot root;
  platform::ensureDefaultDrives();
  TDiskManager disks("C:\\Kestrova\\", [] { return 16; });
  start(simConfig(), &disks);
  connectAndList();
  tickRows(1);
  form_->PlayClick();
  // A snapshot needs a decoded picture, so the test waits until more than two have reached the
  // window.
  ASSERT_TRUE(waitUntil(
      [&] { return allPlaying(1) && form_->channel(0).window->picturesReceived() > 2; }, 30s));
  form_->CaptureClick();
  // The snapshot belongs under today's date and the channel's number; mapping the DOS path gives
  // the real folder to look in.
  const auto folder = *platform::mapDosPath(
      "C:\\DVRDat\\" + QDate::currentDate().toString("yyyyMMdd").toStdString() + "\\1\\RB");
  std::vector<std::string> shots;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    shots.push_back(e.path().filename());
  // One click writes exactly one file, which also makes it certain that shots[0] is the new one.
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].size(), 22u);
  EXPECT_EQ(shots[0].substr(0, 4), "001_");
  QImage shot;
  const QString file = QString::fromStdString((folder / shots[0]).string());
  // Loading it as a BMP at 352 by 288 proves a complete image, where a check of the name would
  // accept an empty file.
  EXPECT_TRUE(shot.load(file, "BMP"));
  EXPECT_EQ(shot.size(), QSize(352, 288));
  // The status line says where it went.
  EXPECT_EQ(form_->statusText(7), QStringLiteral("抓图已保存到 ") + file);
}

}  // namespace
