// The recorder over loopback against the simulated DVR: files opened, cut and stopped, their
// bytes against what the simulator sent, and the failures an operator must see.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QProcess>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include "net/stream_work_log.h"
#include "platform/decoder/t15dec.h"
#include "platform/drives.h"
#include "sim/dvr_sim.h"
#include "storage/capture.h"
#include "storage/capture_set.h"
#include "storage/clear_data_msg_form.h"
#include "storage/disk_manager.h"
#include "storage/thread_capture_package.h"
#include "tests/net/net_fixture.h"
#include "tests/storage/probe_recording.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace nettest;
using testsupport::waitUntil;

sim::SimConfig simOf(int channels, sim::VideoBehaviour::Source source) {
  sim::SimConfig c;
  c.channelNames = sim::SimConfig::defaultChannelNames(channels);
  c.video.source = source;
  c.video.patternBytesPerSecond = 400'000;
  c.keepSentVideo = true;
  return c;
}

std::string readAll(const std::string& dosPath) {
  const auto p = platform::mapDosPath(dosPath);
  std::ifstream in(*p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t sizeOf(const std::string& dosPath) {
  std::error_code ec;
  const auto n = fs::file_size(*platform::mapDosPath(dosPath), ec);
  return ec ? 0 : static_cast<std::size_t>(n);
}

class RecorderTest : public ::testing::Test {
 protected:
  void start(sim::SimConfig config, int channels) {
    dvr_ = std::make_unique<sim::DvrSim>(std::move(config));
    ASSERT_TRUE(dvr_->start()) << dvr_->error().toStdString();
    rig_ = std::make_unique<StreamRig>();
    ServerSpec server;
    server.ports = portsOf(*dvr_);
    server.channels = channels;
    rig_->load({server});
    platform::ensureDefaultDrives();
    settings_ = std::make_unique<TCaptureSet>();
    disk_ = std::make_unique<TDiskManager>("C:\\Kestrova\\",
                                           [this] { return rig_->net().ChannelCount(); });
    disk_->SetCaptureSet(settings_.get());
    disk_->SetClock([this] { return now_; });
    disk_->SetSpaceProbe([this](char) {
      return platform::DiskSpace{true, freeMB_ * 1024 * 1024, 100'000ull * 1024 * 1024};
    });
    capture_ = std::make_unique<TCapture>(rig_->net(), *disk_, *settings_, nullptr, 0);
  }
  void TearDown() override {
    capture_.reset();
    disk_.reset();
    rig_.reset();
    dvr_.reset();
  }
  // The next file name differs: the clock moves on a minute, as it does between ticks.
  void nextMinute() {
    if (++now_.Minute == 60) {
      now_.Minute = 0;
      ++now_.Hour;
    }
  }
  std::string fileName(int slot) {
    TCaptureChannel& c = capture_->Channel(slot);
    std::lock_guard lock(c.Lock);
    return c.FileName;
  }
  std::string header(int slot) {
    const TCaptureChannel& c = capture_->Channel(slot);
    return std::string(reinterpret_cast<const char*>(c.Header.data()), 64);
  }
  // The slot's current file has started and holds more than `bytes`.
  bool recordsWith(int slot, std::size_t bytes) {
    const bool ok = waitUntil(
        [&] { return capture_->Channel(slot).Started.load() && sizeOf(fileName(slot)) > bytes; });
    if (!ok) {
      const TCaptureChannel& c = capture_->Channel(slot);
      ADD_FAILURE() << "recording " << c.Recording << " started " << c.Started << " file "
                    << fileName(slot) << " size " << sizeOf(fileName(slot)) << " connected "
                    << rig_->net().DataClient(slot).Connected << " connections "
                    << dvr_->counters().videoConnections;
    }
    return ok;
  }
  void setPackageLength(int slot, int minutes) {
    TCaptureSetRecord r = settings_->Record(slot);
    r.setPackageLength(minutes);
    settings_->SetRecord(slot, r);
  }
  bool playing(int slot) {
    return waitUntil([&] { return rig_->panel(slot).Playing.load(); });
  }

  TLocalTime now_{2009, 3, 5, 14, 2, 11};
  std::uint64_t freeMB_ = 90'000;
  std::unique_ptr<sim::DvrSim> dvr_;
  std::unique_ptr<StreamRig> rig_;
  std::unique_ptr<TCaptureSet> settings_;
  std::unique_ptr<TDiskManager> disk_;
  std::unique_ptr<TCapture> capture_;
};

TEST_F(RecorderTest, APermittedRecordingOfALivePanelHoldsTwoHeadersThenTheStream) {
  start(simOf(2, sim::VideoBehaviour::Source::Pattern), 2);
  ASSERT_TRUE(rig_->net().OpenPreviewStream(0));
  ASSERT_TRUE(playing(0));
  capture_->RequestRecord(0, TRecorderLink::kReason, 0);
  ASSERT_TRUE(recordsWith(0, 128 + 188 * 4));
  const std::string name = fileName(0);
  EXPECT_EQ(name, "D:\\DVRDat\\20090305\\1\\CC\\0-0-20090305140211.MPG");
  EXPECT_TRUE(capture_->IsRecording(0));
  EXPECT_TRUE(rig_->log().waitForEvent(kEventRecordingStarted));
  EXPECT_TRUE(waitUntil([&] { return rig_->owner().count(msg::kPanelRecordMarkShown, 0) == 1; }));

  capture_->StopRecord(0, TRecorderLink::kReason);
  EXPECT_TRUE(rig_->log().waitForEvent(kEventRecordingStopped));
  EXPECT_TRUE(fileName(0).empty());
  EXPECT_FALSE(capture_->IsRecording(0));
  // The preview goes on over the same connection.
  EXPECT_TRUE(rig_->net().DataClient(0).Connected);
  EXPECT_EQ(dvr_->counters().videoConnections, 1);

  const std::string bytes = readAll(name);
  EXPECT_EQ(bytes.substr(0, 64), header(0));
  EXPECT_EQ(bytes.substr(64, 64), header(0));
  // After the two copies, what came on the connection: whole transport packets.
  EXPECT_EQ(static_cast<unsigned char>(bytes[128]), 0x47);
  // A reason other than 43 asks nothing.
  capture_->RequestRecord(0, 42, 0);
  EXPECT_FALSE(waitUntil([&] { return capture_->IsRecording(0); }, std::chrono::milliseconds(500)));
}

// A recording begun on a panel that has been playing a while (its stream went by the recorder
// uncounted), and begun again after a stop: each file starts with whole packets and a key frame.
TEST_F(RecorderTest, ARecordingOfAPlayingPanelBeginsAtAKeyFrame) {
  start(simOf(1, sim::VideoBehaviour::Source::Clip), 1);
  ASSERT_TRUE(rig_->net().OpenPreviewStream(0));
  ASSERT_TRUE(playing(0));
  for (int run = 0; run < 2; ++run) {
    const auto taken = platform::decoderPortStats(0).bytesTaken;
    ASSERT_TRUE(
        waitUntil([&] { return platform::decoderPortStats(0).bytesTaken > taken + 50'000; }));
    nextMinute();
    capture_->RequestRecord(0, TRecorderLink::kReason, 0);
    ASSERT_TRUE(recordsWith(0, 60'000)) << run;
    const std::string name = fileName(0);
    capture_->StopRecord(0, TRecorderLink::kReason);
    ASSERT_TRUE(waitUntil([&] { return !capture_->IsRecording(0); }));
    const std::string bytes = readAll(name);
    EXPECT_EQ(bytes.substr(0, 64), header(0));
    EXPECT_EQ(bytes.substr(64, 64), header(0));
    for (std::size_t at = 128; at + 188 <= std::min<std::size_t>(bytes.size(), 128 + 188 * 50);
         at += 188) {
      ASSERT_EQ(static_cast<unsigned char>(bytes[at]), 0x47) << run << " at " << at;
    }
    const recordingprobe::Probed probed =
        recordingprobe::probe(platform::mapDosPath(name)->string());
    EXPECT_TRUE(probed.startsWithKeyFrame()) << run << ": " << probed.output;
    EXPECT_TRUE(probed.lengthMatchesPictures(25)) << run << ": " << probed.output;
  }
}

// Two package cuts during a recording-only stream: each file is the stored header and then a
// piece of the stream, and the pieces join to exactly what the simulator sent.
TEST_F(RecorderTest, PackageCutsLoseNoByteAndEveryFileIsAVideoFile) {
  start(simOf(2, sim::VideoBehaviour::Source::Clip), 2);
  setPackageLength(1, 1);  // every tick cuts
  capture_->RequestRecord(1, TRecorderLink::kReason, 0);
  std::vector<std::string> names;
  for (int file = 0; file < 3; ++file) {
    ASSERT_TRUE(recordsWith(1, 40'000)) << file;
    names.push_back(fileName(1));
    if (file < 2) {
      nextMinute();
      capture_->PackagePass();
      // The old file takes the stream up to the next key frame.
      ASSERT_TRUE(waitUntil([&] { return fileName(1) != names.back(); }));
    }
  }
  // The cuts rode on the one connection that was opened for the recording.
  EXPECT_EQ(dvr_->counters().videoConnections, 1);
  EXPECT_EQ(dvr_->counters().keyFrameRequests, 2);

  dvr_->stallVideo(1, true);
  const QString service = QStringLiteral("sent/video/1");
  auto stored = [&] {
    std::size_t n = 0;
    for (const auto& f : names) n += sizeOf(f) - 64;
    return n;
  };
  ASSERT_TRUE(waitUntil(
      [&] { return stored() == static_cast<std::size_t>(dvr_->log().joined(service).size()); }));
  capture_->StopRecord(1, TRecorderLink::kReason);
  ASSERT_TRUE(waitUntil([&] { return rig_->idle(1); }));

  const QByteArray sent = dvr_->log().joined(service);
  std::string joined;
  for (const auto& f : names) {
    const std::string bytes = readAll(f);
    ASSERT_GT(bytes.size(), 64u);
    EXPECT_EQ(bytes.substr(0, 64), header(1)) << f;
    joined += bytes.substr(64);
  }
  ASSERT_EQ(joined.size(), static_cast<std::size_t>(sent.size()));
  EXPECT_TRUE(joined == sent.toStdString()) << "the pieces differ from what was sent";

  for (const auto& f : names) {
    const std::string path = platform::mapDosPath(f)->string();
    const recordingprobe::Probed probed = recordingprobe::probe(path);
    ASSERT_TRUE(probed.ran) << f;
    // Every file plays from its start: its first picture is a key frame, and its length is
    // that of its pictures.
    EXPECT_TRUE(probed.startsWithKeyFrame()) << f << ": " << probed.output;
    EXPECT_TRUE(probed.lengthMatchesPictures(25)) << f << ": " << probed.output;
    EXPECT_GT(probed.frames, 5) << f;
  }
}

TEST_F(RecorderTest, TheFirstCutComesAtTheThirtiethTickAndTheOldFileStaysWhole) {
  start(simOf(1, sim::VideoBehaviour::Source::Pattern), 1);
  capture_->RequestRecord(0, TRecorderLink::kReason, 0);
  ASSERT_TRUE(recordsWith(0, 1000));
  const std::string first = fileName(0);
  // A second start within the same second goes on in the file just begun rather than
  // replacing it.
  const std::size_t before = sizeOf(first);
  capture_->StartRecord(0, 0);
  EXPECT_EQ(fileName(0), first);
  EXPECT_TRUE(capture_->Channel(0).Started.load());
  EXPECT_GE(sizeOf(first), before);
  for (int tick = 1; tick < 30; ++tick) {
    capture_->PackagePass();
    ASSERT_EQ(fileName(0), first) << tick;
  }
  EXPECT_EQ(capture_->Channel(0).ElapsedMinutes.load(), 29);
  nextMinute();
  capture_->PackagePass();
  EXPECT_EQ(capture_->Channel(0).ElapsedMinutes.load(), 0);
  // This stream has no key frames: the cut comes when the wait for one runs out.
  ASSERT_TRUE(waitUntil([&] { return fileName(0) != first; }));
  const std::string second = fileName(0);
  ASSERT_TRUE(recordsWith(0, 1000));
  // The old file is closed: it grows no more.
  const std::size_t closed = sizeOf(first);
  EXPECT_FALSE(waitUntil([&] { return sizeOf(first) != closed; }, std::chrono::milliseconds(300)));
  EXPECT_EQ(readAll(second).substr(0, 64), header(0));
  EXPECT_EQ(readAll(first).substr(0, 64), header(0));

  // A count that has gone wrong cuts.
  ASSERT_TRUE(recordsWith(0, 128));
  capture_->Channel(0).ElapsedMinutes = -5;
  nextMinute();
  capture_->PackagePass();
  EXPECT_TRUE(waitUntil([&] { return fileName(0) != second; }));
}

// A drive without room makes no files: the recording closes its file, waits, says so once, and
// goes on in a new file when room comes back.
TEST_F(RecorderTest, ADriveWithoutRoomMakesNoFilesUntilRoomComesBack) {
  start(simOf(1, sim::VideoBehaviour::Source::Clip), 1);
  TClearDataMSGForm window(*disk_, "C:\\Kestrova\\");
  disk_->SetMessageWindow(&window);
  capture_->RequestRecord(0, TRecorderLink::kReason, 0);
  ASSERT_TRUE(recordsWith(0, 20'000));
  const std::string first = fileName(0);
  window.hide();
  auto fullLines = [&] {
    int n = 0;
    for (const QString& l : window.Lines()) {
      n +=
          l.contains(QString::fromUtf8(TDiskManager::kDriveFullText.data(),
                                       static_cast<qsizetype>(TDiskManager::kDriveFullText.size())))
              ? 1
              : 0;
    }
    return n;
  };
  auto filesOnD = [] {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(*platform::mapDosPath("D:\\DVRDat"), ec);
         !ec && it != fs::end(it); it.increment(ec)) {
      n += it->is_regular_file() ? 1 : 0;
    }
    return n;
  };

  freeMB_ = 400;  // one channel on D needs more than 400
  for (int tick = 0; tick < 5; ++tick) {
    nextMinute();
    capture_->PackagePass();
  }
  EXPECT_TRUE(fileName(0).empty());
  EXPECT_TRUE(capture_->IsRecording(0)) << "the recording waits for room";
  EXPECT_EQ(filesOnD(), 1);
  ASSERT_TRUE(waitUntil([&] { return fullLines() == 1; }));
  EXPECT_TRUE(window.isVisible()) << "raised once, for the one line";
  // The closed file grows no more.
  const std::size_t closed = sizeOf(first);
  EXPECT_FALSE(waitUntil([&] { return sizeOf(first) != closed; }, std::chrono::milliseconds(500)));

  freeMB_ = 90'000;
  nextMinute();
  capture_->PackagePass();
  ASSERT_TRUE(recordsWith(0, 20'000));
  const std::string second = fileName(0);
  EXPECT_NE(second, first);
  EXPECT_EQ(filesOnD(), 2);
  const recordingprobe::Probed probed =
      recordingprobe::probe(platform::mapDosPath(second)->string());
  EXPECT_TRUE(probed.startsWithKeyFrame()) << probed.output;

  // A second time without room is a second episode: one more line.
  freeMB_ = 400;
  nextMinute();
  capture_->PackagePass();
  EXPECT_TRUE(waitUntil([&] { return fullLines() == 2; }));
  capture_->StopRecord(0, TRecorderLink::kReason);
  EXPECT_TRUE(waitUntil([&] { return rig_->idle(0); }));
  EXPECT_FALSE(capture_->IsRecording(0));
}

TEST_F(RecorderTest, AFailedCreationNamesTheFullPathAndLeavesTheSlotIdle) {
  start(simOf(1, sim::VideoBehaviour::Source::Pattern), 1);
  TClearDataMSGForm window(*disk_, "C:\\Kestrova\\");
  window.cb_AutoShow->setChecked(false);
  disk_->SetMessageWindow(&window);
  // Drive Q is in range but not there.
  TCaptureSetRecord r = settings_->Record(0);
  r.setFirstDrive('Q');
  settings_->SetRecord(0, r);
  capture_->RequestRecord(0, TRecorderLink::kReason, 0);
  const std::string name = "Q:\\DVRDat\\20090305\\1\\CC\\0-0-20090305140211.MPG";
  const QString expected = QStringLiteral("2009-03-05 14:02:11    创建文件失败！文件名为：") +
                           QString::fromStdString(TDiskManager::DisplayName(name));
  ASSERT_TRUE(waitUntil([&] { return window.Lines().contains(expected); }))
      << window.Lines().join('\n').toStdString();
  EXPECT_TRUE(QString::fromStdString(TDiskManager::DisplayName(name))
                  .contains(QString::fromStdString(platform::driveFolder('Q').string())));
  EXPECT_TRUE(fileName(0).empty());
  EXPECT_FALSE(capture_->IsRecording(0));
  EXPECT_TRUE(rig_->idle(0));
  EXPECT_EQ(dvr_->counters().videoConnections, 0);

  // A cut whose new file cannot be made stops the running recording and its connection.
  r.setFirstDrive('D');
  settings_->SetRecord(0, r);
  capture_->RequestRecord(0, TRecorderLink::kReason, 0);
  ASSERT_TRUE(recordsWith(0, 128));
  r.setFirstDrive('Q');
  settings_->SetRecord(0, r);
  nextMinute();
  capture_->Channel(0).ElapsedMinutes = -1;
  capture_->PackagePass();
  EXPECT_TRUE(rig_->log().waitForEvent(kEventRecordingStopped));
  EXPECT_TRUE(waitUntil([&] { return rig_->idle(0); }));
  EXPECT_TRUE(fileName(0).empty());
  EXPECT_TRUE(waitUntil([&] { return window.Lines().size() == 2; }));
}

// With the choice made, a drive without room loses its oldest day instead of the recording.
TEST_F(RecorderTest, ChosenDeletionOfTheOldestDayKeepsTheRecordingGoing) {
  start(simOf(1, sim::VideoBehaviour::Source::Clip), 1);
  TClearDataMSGForm window(*disk_, "C:\\Kestrova\\");
  disk_->SetMessageWindow(&window);
  settings_->SetDeleteOldestWhenFull(true);
  const fs::path oldDay = *platform::mapDosPath("D:\\DVRDat\\20090301");
  fs::create_directories(oldDay / "1" / "CC");
  std::ofstream(oldDay / "1" / "CC" / "0-0-20090301100000.MPG") << "old";
  disk_->SetSpaceProbe([oldDay](char) {
    const std::uint64_t freeMB = fs::exists(oldDay) ? 400 : 90'000;
    return platform::DiskSpace{true, freeMB * 1024 * 1024, 100'000ull * 1024 * 1024};
  });
  capture_->RequestRecord(0, TRecorderLink::kReason, 0);
  ASSERT_TRUE(recordsWith(0, 20'000));
  EXPECT_FALSE(fs::exists(oldDay)) << "the start made room";
  const std::string first = fileName(0);
  nextMinute();
  capture_->PackagePass();
  EXPECT_EQ(fileName(0), first) << "not due, and room enough: the file goes on";
  ASSERT_TRUE(waitUntil([&] { return !window.Lines().isEmpty(); }));
  const QStringList lines = window.Lines();
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("删除最早的录像：D:\\DVRDat\\20090301")))
      << lines[0].toStdString();
  EXPECT_TRUE(fs::exists(*platform::mapDosPath(first)));
}

// A cut whose file cannot be made, while the stream goes on: the blocks that arrive between the
// failure and the stop of the connection start nothing (no "录", no second "recording started").
TEST_F(RecorderTest, AFailedCreationRacedAgainstTheStreamStartsNoFile) {
  start(simOf(1, sim::VideoBehaviour::Source::Clip), 1);
  ASSERT_TRUE(rig_->net().OpenPreviewStream(0));
  ASSERT_TRUE(playing(0));
  capture_->RequestRecord(0, TRecorderLink::kReason, 0);
  ASSERT_TRUE(recordsWith(0, 20'000));
  ASSERT_TRUE(rig_->log().waitForEvent(kEventRecordingStarted));
  ASSERT_TRUE(waitUntil([&] { return rig_->owner().count(msg::kPanelRecordMarkShown, 0) == 1; }));

  // The stream goes on for a few blocks after the failure, before the recording is stopped.
  TCapture::AfterFailedCreationForTests = [](int slot) {
    const auto taken = platform::decoderPortStats(slot).bytesTaken;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (platform::decoderPortStats(slot).bytesTaken < taken + 3 * 188 * 7 &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  TCaptureSetRecord r = settings_->Record(0);
  r.setFirstDrive('Q');  // in range, not there
  settings_->SetRecord(0, r);
  nextMinute();
  capture_->Channel(0).ElapsedMinutes = -1;
  capture_->PackagePass();
  TCapture::AfterFailedCreationForTests = nullptr;

  EXPECT_TRUE(rig_->log().waitForEvent(kEventRecordingStopped));
  EXPECT_FALSE(capture_->IsRecording(0));
  EXPECT_TRUE(fileName(0).empty());
  int started = 0;
  for (const auto& [code, channel] : rig_->log().events())
    started += code == kEventRecordingStarted;
  EXPECT_EQ(started, 1);
  waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(rig_->owner().count(msg::kPanelRecordMarkShown, 0), 1);
  // The preview goes on.
  EXPECT_TRUE(rig_->net().DataClient(0).Connected);
}

// A drive whose file system is full: the recording file takes no byte. Where a small full file
// system cannot be mounted the file is /dev/full, which refuses every write the same way.
TEST_F(RecorderTest, AFullFileSystemIsReportedOncePerFileAndTheStreamGoesOn) {
  start(simOf(1, sim::VideoBehaviour::Source::Pattern), 1);
  TClearDataMSGForm window(*disk_, "C:\\Kestrova\\");
  disk_->SetMessageWindow(&window);
  const std::string name = "D:\\DVRDat\\20090305\\1\\CC\\0-0-20090305140211.MPG";
  const fs::path real = *platform::mapDosPath(name);
  fs::create_directories(real.parent_path());
  fs::create_symlink("/dev/full", real);

  ASSERT_TRUE(rig_->net().OpenPreviewStream(0));
  ASSERT_TRUE(playing(0));
  capture_->RequestRecord(0, TRecorderLink::kReason, 0);
  const QString line = QStringLiteral("写文件失败！文件名为：") +
                       QString::fromStdString(TDiskManager::DisplayName(name));
  auto failures = [&] {
    int n = 0;
    for (const QString& l : window.Lines()) n += l.contains(line) ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return failures() == 1; }));
  EXPECT_TRUE(window.isVisible()) << "the window pops up";
  // Blocks keep coming and failing; the line stays one, the stream and the preview go on.
  const auto taken = platform::decoderPortStats(0).bytesTaken;
  ASSERT_TRUE(waitUntil([&] { return platform::decoderPortStats(0).bytesTaken > taken + 20'000; }));
  EXPECT_EQ(failures(), 1);
  EXPECT_TRUE(capture_->Channel(0).Started.load());
  EXPECT_TRUE(rig_->net().DataClient(0).Connected);

  // A new package on a good file records again.
  nextMinute();
  capture_->StartRecord(0, 0);
  ASSERT_TRUE(recordsWith(0, 128 + 188));
  EXPECT_EQ(failures(), 1);
  capture_->StopRecord(0, TRecorderLink::kReason);
}

TEST_F(RecorderTest, AServerThatRefusesRecordingLeavesTheSlotIdle) {
  sim::SimConfig config = simOf(1, sim::VideoBehaviour::Source::Pattern);
  config.accounts = {sim::Account{QString(), QString(), true, false}};
  start(config, 1);
  capture_->RequestRecord(0, TRecorderLink::kReason, 0);
  ASSERT_TRUE(waitUntil([&] { return dvr_->counters().clientChecks.load() == 1; }));
  EXPECT_FALSE(waitUntil([&] { return capture_->IsRecording(0); }, std::chrono::milliseconds(500)));
  EXPECT_TRUE(fileName(0).empty());
  EXPECT_EQ(dvr_->counters().videoConnections, 0);
  // The same account may still view.
  ASSERT_TRUE(rig_->net().OpenPreviewStream(0));
  EXPECT_TRUE(playing(0));
}

TEST(CapturePackageThreadTest, TicksRunPassesAndTheQuitMessageEndsTheThread) {
  testsupport::ScopedDataRoot root;
  settings::TNetClientSet directory;
  settings::TSystemInfo info(directory);
  TNetClient net(directory, info);
  TCaptureSet settings;
  TDiskManager disk("C:\\Kestrova\\", [] { return 0; });
  TCapture capture(net, disk, settings, nullptr, 0);
  TThreadCapturePackage thread(capture);
  thread.Post(msg::kPackageTick);
  thread.Post(77);  // not ours: dropped
  thread.Post(msg::kPackageTick);
  ASSERT_TRUE(waitUntil([&] { return thread.PassCount() == 2; }));
  thread.Post(msg::kQuit);
  thread.Post(msg::kPackageTick);  // after the end: never run
  thread.Stop();
  EXPECT_EQ(thread.PassCount(), 2);
}

}  // namespace
