/*
 * Builds alarm reports byte by byte and a complete alarm engine that runs inside the test process.
 * A test hands report bytes to the engine's alarm object, calls deliver() so that the posted
 * messages reach the view and the map, and then reads the panel marks or the list. The parts hold
 * raw pointers to one another, so they are built from the directory upwards and taken down in the
 * opposite order.
 */
#include "tests/alarm/alarm_fixture.h"

#include <QCoreApplication>
#include <QLabel>

#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/records.h"

namespace alarmtest {

QByteArray report(const std::string& address, int channel, char kind, int area, int boxAddress,
                  double time) {
  QByteArray d(128, '\0');
  platform::Bytes b(reinterpret_cast<std::uint8_t*>(d.data()), 128);
  // The length byte and up to 101 characters fill bytes 0..101, so the channel number at 102
  // follows directly.
  platform::writeShortString(b, 0, 101, address);
  b[102] = static_cast<std::uint8_t>(channel);
  b[103] = static_cast<std::uint8_t>(kind);
  b[104] = static_cast<std::uint8_t>(area);
  platform::writeF64(b, 112, time);
  b[120] = static_cast<std::uint8_t>(boxAddress);
  return d;
}

bool FakeMap::event(QEvent* e) {
  // A WindowMessage is consumed whatever its number; only 0x408 with wParam 1 is counted.
  if (e->type() != platform::WindowMessage::eventType()) return QObject::event(e);
  const auto* m = static_cast<const platform::WindowMessage*>(e);
  if (m->message() == 0x408 && m->wParam() == 1) ++messages;
  return true;
}

Engine::Engine() {
  qputenv("KESTROVA_AUDIO", "null");
  std::vector<settings::TGroupRecord> groups;
  std::vector<settings::TChannelRecord> channels;
  for (int g = 0; g < 2; ++g) {
    settings::TGroupRecord group;
    group.setName("DVR" + std::to_string(g + 1));
    group.setAddress("10.0.0." + std::to_string(g + 1));
    group.setId(g + 1);
    groups.push_back(group);
    for (int i = 0; i < 4; ++i) {
      settings::TChannelRecord c;
      c.setEnabled(true);
      // Names run on across the servers while channel numbers restart: g = 1 and i = 2 give CH7,
      // channel number 2, group 2.
      c.setName("CH" + std::to_string(g * 4 + i + 1));
      c.setChannelNo(i);
      c.setGroupId(g + 1);
      channels.push_back(c);
    }
  }
  directory.AssignRecords(settings::packChannels(channels), settings::packGroups(groups));
  directory.CountChannels();
  info = std::make_unique<settings::TSystemInfo>(directory);
  form.resize(896, 644);
  net = std::make_unique<TNetClient>(directory, *info);
  preview = std::make_unique<TPreview>(
      &form, &form, TPreview::Links{info.get(), &directory, &previewSet, net.get(), nullptr});
  const auto& rects = info->PanelRects;
  // The last argument is the highest rectangle index, not the number of rectangles.
  preview->ApplyDefaultLayout(info->ChannelCount, rects, info->ChannelCount,
                              static_cast<int>(rects.size()) - 1);
  opener = std::make_unique<TThreadOpenAllForAlarmUp>();
  audio = std::make_unique<TThreadAlarmAudio>("C:\\Kestrova\\");
  view = std::make_unique<TRemoteAlarmUpViewForm>(TRemoteAlarmUpViewForm::Links{
      audio.get(), preview.get(), net.get(), &directory, opener.get(), &form, "C:\\Kestrova\\"});
  alarm = std::make_unique<TAlarm>(
      TAlarm::Links{&alarmSet, preview.get(), net.get(), opener.get(), audio.get(), view.get()});
  alarm->SetMap(&map);
}

Engine::~Engine() {
  // Users go before what they point to. The directory, info, form and alarm set are destroyed
  // after this body, so they outlive everything reset here.
  alarm.reset();
  view.reset();
  audio.reset();
  opener.reset();
  preview.reset();
  net.reset();
}

void Engine::deliver() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// isHidden() asks for the label's own hide state, so this also works while the form is not shown,
// when isVisible() would be false.
bool Engine::marked(int panel) const {
  const QLabel* label = preview->Record(panel).AlarmLabel;
  return !label->isHidden() && label->text() == QStringLiteral("侦") &&
         label->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
}

std::vector<int> Engine::markedPanels() const {
  std::vector<int> out;
  for (int i = 0; i < TPreview::kPanelCount; ++i) {
    if (marked(i)) out.push_back(i);
  }
  return out;
}

}  // namespace alarmtest
