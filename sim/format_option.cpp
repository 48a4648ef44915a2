/*
 * Turns --format texts into the video settings of a SimConfig. A text is split at its colons into
 * an optional channel field and parts, and each part edits the format of the chosen channels on a
 * copy of the config, which is written back only when everything fits. The number of channelNames
 * bounds the channel field, so the names must be set before an option is applied. Clips for large
 * or H.265 formats are prepared from the finished config, grouped by format.
 */
#include "sim/format_option.h"

#include <QRegularExpression>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/video/video_clip.h"

namespace sim {
namespace {

// The channels a CHANNELS field names, from 0; empty when it is not one or names a channel
// beyond `count`.
std::set<int> channelsNamed(const QString& field, int count) {
  // With 8 channels, "5-8" gives 4 to 7 and "1,3" gives 0 and 2. One bad item, such as the empty
  // one in "1,,3" or the reversed "8-5", drops the whole field; channels named twice merge in the
  // set.
  std::set<int> out;
  for (const QString& item : field.split(QLatin1Char(','))) {
    const QStringList ends = item.split(QLatin1Char('-'));
    bool okFirst = false;
    bool okLast = true;
    const int first = ends.value(0).toInt(&okFirst);
    const int last = ends.size() == 2 ? ends[1].toInt(&okLast) : first;
    if (ends.size() > 2 || !okFirst || !okLast || first < 1 || last < first || last > count) {
      return {};
    }
    for (int ch = first; ch <= last; ++ch) out.insert(ch - 1);
  }
  return out;
}

// One PART applied to `f`; false when it names nothing we know.
bool applyPart(const QString& part, VideoFormat& f) {
  struct Size {
    const char* name;
    int width;
    int height;
  };
  static constexpr Size kSizes[] = {{"cif", 352, 288},
                                    {"d1", 704, 576},
                                    {"720p", 1280, 720},
                                    {"1080p", 1920, 1080},
                                    {"1440p", 2560, 1440}};
  for (const Size& s : kSizes) {
    if (part == QLatin1String(s.name)) {
      f.width = s.width;
      f.height = s.height;
      return true;
    }
  }
  if (part == QLatin1String("h264")) {
    f.codec = VideoCodec::H264;
  } else if (part == QLatin1String("h265")) {
    f = f.withCodec(VideoCodec::H265);
  } else if (part == QLatin1String("baseline") || part == QLatin1String("main")) {
    f.profile = part == QLatin1String("main") ? VideoProfile::Main : VideoProfile::Baseline;
  } else if (part == QLatin1String("alaw") || part == QLatin1String("mute")) {
    f.alawAudio = part == QLatin1String("alaw");
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool applyFormatOption(const QString& text, SimConfig& config, QString* error) {
  const auto fail = [&](const QString& why) {
    if (error != nullptr) *error = QStringLiteral("bad --format %1: %2").arg(text, why);
    return false;
  };
  QStringList parts = text.trimmed().toLower().split(QLatin1Char(':'));
  const int count = static_cast<int>(config.channelNames.size());
  std::set<int> channels;
  // Digits, commas and hyphens only, so "720p" is left to be read as a part.
  static const QRegularExpression channelField(QStringLiteral("^[0-9][0-9,-]*$"));
  // A lone "3" is not taken as a channel field, since no part would follow it; it then fails as an
  // unknown part.
  if (parts.size() > 1 && channelField.match(parts.front()).hasMatch()) {
    channels = channelsNamed(parts.takeFirst(), count);
    if (channels.empty()) {
      return fail(QStringLiteral("channels are 1 to %1, as 3, 5-8 or 1,3").arg(count));
    }
  }
  if (parts.isEmpty() || parts.contains(QString())) return fail(QStringLiteral("nothing to set"));
  const auto apply = [&](VideoFormat& f) {
    // Notes only a baseline named in this option: a channel already on H.264 baseline can still go
    // to h265, while "baseline:h265" fails in either order.
    bool baseline = false;
    for (const QString& part : parts) {
      if (!applyPart(part, f)) return false;
      baseline = baseline || part == QLatin1String("baseline");
    }
    // H.265 has no baseline profile to ask for.
    return f.codec == VideoCodec::H264 || !baseline;
  };
  // Worked out on copies first, so a bad option changes nothing.
  SimConfig changed = config;
  bool ok = true;
  if (channels.empty()) {
    ok = apply(changed.video.format);
    // Channels with settings of their own need the option too. One failure rejects it for all:
    // after "3:h265", a plain "baseline" fails because channel 3 is H.265.
    for (auto& [ch, behaviour] : changed.videoPerChannel) ok = apply(behaviour.format) && ok;
  } else {
    for (int ch : channels) {
      VideoBehaviour behaviour = changed.videoOf(ch);
      ok = apply(behaviour.format) && ok;
      changed.videoPerChannel[ch] = behaviour;
    }
  }
  if (!ok) {
    return fail(
        QStringLiteral("parts are h264, h265, cif, d1, 720p, 1080p, 1440p, baseline or "
                       "main (H.264 only), alaw, mute"));
  }
  config.video = changed.video;
  config.videoPerChannel = changed.videoPerChannel;
  return true;
}

bool applyFormatOptions(const QStringList& options, SimConfig& config, QString* error) {
  // The base that the options refine. When one of them fails, those before it stay applied.
  config.video.format = VideoFormat::cif().withAudio();
  for (const QString& text : options) {
    if (!applyFormatOption(text, config, error)) return false;
  }
  return true;
}

void prepareLargeClips(const SimConfig& config) {
  std::map<std::string, std::pair<VideoFormat, std::vector<int>>> byFormat;
  for (int ch = 0; ch < static_cast<int>(config.channelNames.size()); ++ch) {
    const VideoBehaviour& b = config.videoOf(ch);
    const VideoFormat& f = b.format;
    if (b.source != VideoBehaviour::Source::Clip) continue;
    // H.264 at exactly 704 x 576 is still left for first use; 720p, or D1 in H.265, goes on to be
    // prepared.
    if (static_cast<long>(f.width) * f.height <= 704L * 576 && f.codec == VideoCodec::H264) {
      continue;
    }
    // Channels whose formats have the same name share one prepare call.
    auto& entry = byFormat[f.name()];
    entry.first = f;
    entry.second.push_back(ch);
  }
  for (const auto& [name, entry] : byFormat) VideoClip::prepare(entry.second, entry.first);
}

}  // namespace sim
