// The demo's camera joins the announced server's group after each announcement.
#include "host/announced_cameras.h"

#include <gtest/gtest.h>

#include "host/announcement.h"
#include "platform/gbk.h"
#include "platform/store.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "tests/support/test_support.h"

namespace {

using settings::TCameraRecord;
using settings::TChannelRecord;
using settings::TGroupRecord;
using settings::TNetClientSet;

// The announced server 大厅 with two channels, and an operator's group (Id 7) with one channel
// that is a camera of its own.
class AnnouncedCamerasTest : public ::testing::Test {
 protected:
  // The operator's records go to the store before Reload reads them, and the announcement is
  // merged over the result. Each test therefore starts with three channels in the order 甲, 乙, 门口.
  void SetUp() override {
    TGroupRecord own;
    own.setName("仓库");
    own.setId(7);
    TChannelRecord ownChannel;
    ownChannel.setEnabled(true);
    ownChannel.setName("门口");
    ownChannel.setGroupId(7);
    ASSERT_EQ(TNetClientSet::SaveGroups({own}), 0);
    ASSERT_EQ(TNetClientSet::SaveChannels({ownChannel}), 0);
    // No channel number is set here, and the record is later found as channel 0 of group 7.
    TCameraRecord ownCamera;
    ownCamera.setGroupId(7);
    ownCamera.setAddress("rtsp://10.0.0.5/live");
    ASSERT_EQ(settings::TCameraSet::Save({ownCamera}), 0);
    directory_.Reload();
    announce();
  }
  // Also called in mid-test to play a later start. The merge replaces the announced group's
  // channels, so a camera channel attached earlier is gone until it is attached again.
  void announce() {
    const std::string text = "500015100162000550006000160000521005200054000560005700059000" +
                             platform::utf8ToGbk("大厅/127.0.0.1|甲;乙;");
    ASSERT_TRUE(MergeAnnouncement(
        *ParseAnnouncement(QByteArray(text.data(), static_cast<qsizetype>(text.size()))),
        directory_));
  }
  // Returns the raw bytes of one stored value, cut to the length the read reports. A negative
  // result gives an empty array.
  QByteArray stored(std::string_view value) {
    QByteArray bytes(64 * 1024, '\0');
    const int n =
        settings::TArithmetic::ReadRegBinary(platform::kLocalMachine, settings::kClientKey, value,
                                             bytes.data(), static_cast<int>(bytes.size()));
    return bytes.left(std::max(0, n));
  }

  // Declared before directory_, so it is constructed first and destroyed last.
  testsupport::ScopedDataRoot root_;
  TNetClientSet directory_;
};

TEST_F(AnnouncedCamerasTest, ACameraBecomesTheAnnouncedGroupsNextChannelAndOthersStay) {
  ASSERT_TRUE(AttachAnnouncedCameras({{"网络摄像机", "rtsp://127.0.0.1:8554/cam"}}, directory_));
  // Two announced channels, the new camera and the operator's channel make four.
  ASSERT_EQ(directory_.Channels.size(), 4u);
  const TChannelRecord& camera = directory_.Channels[2];
  EXPECT_EQ(camera.name(), "网络摄像机");
  EXPECT_EQ(camera.groupId(), kAnnouncedGroupId);
  EXPECT_EQ(camera.channelNo(), 2) << "after 甲 and 乙";
  EXPECT_TRUE(camera.enabled());
  EXPECT_EQ(directory_.Channels[3].name(), "门口") << "the operator's channel follows";
  EXPECT_EQ(directory_.Servers[0].ChannelCount, 3);
  const TCameraRecord* record = directory_.Cameras.Find(kAnnouncedGroupId, 2);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->address(), "rtsp://127.0.0.1:8554/cam");
  EXPECT_FALSE(record->udp());
  EXPECT_NE(directory_.Cameras.Find(7, 0), nullptr) << "the operator's camera stays";
  // 甲 has number 0, just like the operator's camera, so this fails if the lookup ignores the
  // group.
  EXPECT_EQ(directory_.Cameras.Find(kAnnouncedGroupId, 0), nullptr);

  // The next start announces again: one camera still, in the same place.
  announce();
  // The port changes from 8554 to 9554, so the address found below tells an updated record from
  // one left over.
  ASSERT_TRUE(AttachAnnouncedCameras({{"网络摄像机", "rtsp://127.0.0.1:9554/cam"}}, directory_));
  EXPECT_EQ(directory_.Channels.size(), 4u);
  ASSERT_EQ(directory_.Cameras.Records.size(), 2u);
  EXPECT_EQ(directory_.Cameras.Find(kAnnouncedGroupId, 2)->address(), "rtsp://127.0.0.1:9554/cam");
}

TEST_F(AnnouncedCamerasTest, WithoutCamerasAnEarlierRunsCameraGoesAndNothingElseIsWritten) {
  // Both snapshots are taken after SetUp has announced, so a difference can come only from the
  // attach call.
  const QByteArray channels = stored(settings::kChannelInfoValue);
  const QByteArray cameras = stored(settings::kCameraInfoValue);
  ASSERT_TRUE(AttachAnnouncedCameras({}, directory_));
  EXPECT_EQ(stored(settings::kChannelInfoValue), channels);
  EXPECT_EQ(stored(settings::kCameraInfoValue), cameras) << "no stale record: nothing written";

  // A run with the camera, then one without: the announced channel numbered like the old camera
  // is no camera.
  ASSERT_TRUE(AttachAnnouncedCameras({{"网络摄像机", "rtsp://127.0.0.1:8554/cam"}}, directory_));
  // Channel number 2 is free again after this merge, and the empty camera list must then remove
  // the record kept under it.
  announce();
  ASSERT_TRUE(AttachAnnouncedCameras({}, directory_));
  EXPECT_EQ(directory_.Channels.size(), 3u);
  EXPECT_EQ(directory_.Cameras.Find(kAnnouncedGroupId, 2), nullptr);
  EXPECT_EQ(directory_.Cameras.Records.size(), 1u);
  EXPECT_NE(directory_.Cameras.Find(7, 0), nullptr);
}

}  // namespace
