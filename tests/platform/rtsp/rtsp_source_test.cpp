// A standard IP camera (GStreamer's RTSP server on loopback) as a stream source: the bytes it
// hands on are our stream format and start at a key frame, the account decides, the camera
// going away is noticed, and addresses or servers that are no camera end in a clear state.
#include "platform/rtsp/rtsp_source.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/decoder/frame_tools.h"
#include "platform/decoder/stream_header.h"
#include "platform/decoder/ts_demuxer.h"
#include "tests/support/rtsp_camera.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using platform::RtspState;
using testsupport::RtspCamera;

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// What a source handed on, and the states it went through.
struct Received {
  std::mutex lock;
  std::vector<std::uint8_t> bytes;
  std::vector<RtspState> states;

  platform::RtspSource::Sink sink() {
    return [this](platform::ConstBytes b) {
      std::lock_guard held(lock);
      bytes.insert(bytes.end(), b.begin(), b.end());
      return true;
    };
  }
  platform::RtspSource::StateChange onState() {
    return [this](RtspState s) {
      std::lock_guard held(lock);
      states.push_back(s);
    };
  }
  std::size_t size() {
    std::lock_guard held(lock);
    return bytes.size();
  }
  std::vector<std::uint8_t> copy() {
    std::lock_guard held(lock);
    return bytes;
  }
};

platform::RtspOptions options(const std::string& url, std::string user = {},
                              std::string password = {}) {
  platform::RtspOptions o;
  o.url = url;
  o.user = std::move(user);
  o.password = std::move(password);
  o.connectTimeoutMs = 3000;
  o.stallTimeoutMs = 1500;
  return o;
}

TEST(RtspSource, ACameraBecomesOurStreamFormatFromAKeyFrameOverTcpAndUdp) {
  RtspCamera camera({"h264", "operator", "p@ss:w/rd"});
  ASSERT_TRUE(camera.running()) << camera.error();
  for (const bool udp : {false, true}) {
    SCOPED_TRACE(udp ? "udp" : "tcp");
    Received got;
    auto o = options(camera.url(), "operator", "p@ss:w/rd");
    o.udp = udp;
    platform::RtspSource source(o, got.sink(), got.onState());
    ASSERT_TRUE(eventually([&] { return got.size() > 64 * 1024; }));
    EXPECT_EQ(source.State(), RtspState::Playing);
    const auto bytes = got.copy();
    ASSERT_TRUE(platform::StreamHeader::startsWithHeader(bytes));
    const platform::StreamHeader header(bytes);
    EXPECT_EQ(header.videoCodec(), platform::VideoCodec::H264);
    EXPECT_EQ(header.width(), 352);
    EXPECT_EQ(header.height(), 288);
    EXPECT_EQ((bytes.size() - platform::StreamHeader::kSize) % 188, 0u) << "whole TS packets";

    std::vector<std::vector<std::uint8_t>> units;
    platform::decoder::TsDemuxer demux(
        [&](const platform::decoder::EsPacket& es) {
          if (es.kind == platform::decoder::EsKind::Video) {
            units.emplace_back(es.data.begin(), es.data.end());
          }
          return true;
        },
        false);
    demux.feed(bytes);
    ASSERT_GT(units.size(), 10u);
    EXPECT_TRUE(platform::decoder::startsWithKeyFrame(units.front(), platform::VideoCodec::H264))
        << "the stream starts at a key frame";
    source.Stop();
  }
}

TEST(RtspSource, AnH265CameraIsNamedSoInTheHeader) {
  RtspCamera camera({"h265", "", ""});
  ASSERT_TRUE(camera.running()) << camera.error();
  Received got;
  platform::RtspSource source(options(camera.url()), got.sink(), got.onState());
  ASSERT_TRUE(eventually([&] { return got.size() > 4096; }));
  const auto bytes = got.copy();
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "H265");
}

TEST(RtspSource, TheWrongAccountIsToldApartFromACameraThatIsNotThere) {
  RtspCamera camera({"h264", "operator", "secret"});
  ASSERT_TRUE(camera.running()) << camera.error();
  struct Case {
    std::string url, user, password;
    RtspState expected;
  };
  const std::string noCamera = "rtsp://127.0.0.1:" + std::to_string(camera.port() + 0) + "/nothing";
  for (const Case& c : {Case{camera.url(), "operator", "wrong", RtspState::Unauthorized},
                        Case{camera.url(), "", "", RtspState::Unauthorized},
                        Case{"rtsp://127.0.0.1:1/cam", "", "", RtspState::Unreachable},
                        Case{"http://127.0.0.1/cam", "", "", RtspState::BadAddress},
                        Case{"rtsp://", "", "", RtspState::BadAddress},
                        Case{"rtsp://:554/cam", "", "", RtspState::BadAddress},
                        Case{"rtsp://host name/cam", "", "", RtspState::BadAddress}}) {
    SCOPED_TRACE(c.url + " " + c.user);
    Received got;
    platform::RtspSource source(options(c.url, c.user, c.password), got.sink(), got.onState());
    ASSERT_TRUE(eventually([&] {
      const auto s = source.State();
      return s != RtspState::Connecting && s != RtspState::Playing;
    }));
    EXPECT_EQ(source.State(), c.expected) << platform::rtspStateName(source.State());
    EXPECT_EQ(got.size(), 0u);
  }
}

TEST(RtspSource, AServerThatAnswersGarbageOrNeverAnswersEndsUnreachableInTime) {
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "garbage" : "silent");
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener, 4);
    std::atomic<bool> done{false};
    std::thread peer([&] {
      const int c = accept(listener, nullptr, nullptr);
      if (c >= 0 && answer) {
        const char junk[] = "HELLO\r\n\xff\xfe garbage \x00\r\n\r\nRTSP/9.9 999 ???\r\n\r\n";
        (void)!write(c, junk, sizeof junk);
      }
      while (!done.load()) std::this_thread::sleep_for(10ms);
      if (c >= 0) close(c);
    });
    Received got;
    const auto started = std::chrono::steady_clock::now();
    {
      platform::RtspSource source(
          options("rtsp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/cam"), got.sink(),
          got.onState());
      ASSERT_TRUE(eventually([&] { return source.State() == RtspState::Unreachable; }, 10s));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(got.size(), 0u);
    done = true;
    peer.join();
    close(listener);
  }
}

TEST(RtspSource, ACameraThatGoesAwayIsLostAndStopEndsAWaitAtOnce) {
  RtspCamera camera;
  ASSERT_TRUE(camera.running()) << camera.error();
  Received got;
  auto source =
      std::make_unique<platform::RtspSource>(options(camera.url()), got.sink(), got.onState());
  ASSERT_TRUE(eventually([&] { return source->State() == RtspState::Playing; }));
  camera.stop();
  EXPECT_TRUE(eventually([&] { return source->State() == RtspState::Lost; }, 10s));

  // A connect that would wait for its whole timeout ends as soon as the source is stopped.
  auto o = options("rtsp://10.255.255.1:554/cam");
  o.connectTimeoutMs = 30000;
  Received none;
  auto waiting = std::make_unique<platform::RtspSource>(o, none.sink(), none.onState());
  ASSERT_TRUE(testsupport::waitUntilOtherThreadsSleep()) << "the source is in its connect";
  const auto asked = std::chrono::steady_clock::now();
  waiting.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "well below the connect's 30 s";
}

TEST(RtspSource, APasswordIsNeverShownInTheAddress) {
  EXPECT_EQ(platform::rtspAddressForDisplay("rtsp://admin:secret@10.0.0.5:554/live"),
            "rtsp://10.0.0.5:554/live");
  platform::RtspOptions o;
  o.url = "rtsp://old:account@10.0.0.5/live";
  o.user = "a b";
  o.password = "x@y:z";
  EXPECT_EQ(platform::rtspAddressWithAccount(o), "rtsp://a%20b:x%40y%3Az@10.0.0.5/live");
  o.user.clear();
  EXPECT_EQ(platform::rtspAddressWithAccount(o), "rtsp://old:account@10.0.0.5/live");
}

}  // namespace
