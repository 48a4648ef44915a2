#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/decoder/ffmpeg_handles.h"

extern "C" {
#include <libavutil/log.h>
}

// In a file of its own so that users of FFmpeg other than the live decoder (the camera source)
// can share it without linking the T15_* calls, which a benchmark replaces.
namespace platform::ffmpeg {

void configureLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    int level = AV_LOG_QUIET;
    if (const char* env = std::getenv("KESTROVA_FFMPEG_LOG"); env != nullptr) {
      if (std::strcmp(env, "error") == 0) level = AV_LOG_ERROR;
      if (std::strcmp(env, "warning") == 0) level = AV_LOG_WARNING;
      if (std::strcmp(env, "info") == 0) level = AV_LOG_INFO;
      if (std::strcmp(env, "debug") == 0) level = AV_LOG_DEBUG;
    }
    av_log_set_level(level);
  });
}

}  // namespace platform::ffmpeg
