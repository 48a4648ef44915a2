/*
 * Builds a preview grid for tests from made-up settings and collects the window messages it sends.
 * The constructor fills the directory first, derives the system facts from it, then creates the
 * preview and lays it out. A test that changes the directory or the network links calls build
 * again, which replaces only the preview.
 */
#include "tests/view/grid_fixture.h"

#include "platform/messages.h"

namespace gridtest {

void fillDirectory(settings::TNetClientSet& dir, int count, const std::string& address,
                   const settings::TPortSet& ports) {
  settings::TGroupRecord group;
  group.setName("DVR");
  group.setAddress(address);
  group.setPorts(ports);
  group.setId(1);
  std::vector<settings::TChannelRecord> channels;
  for (int i = 0; i < count; ++i) {
    settings::TChannelRecord c;
    c.setEnabled(true);
    c.setName("CH" + std::to_string(i + 1));
    c.setChannelNo(i);
    // Must match the id given to the group above, which ties the channels to their server. Names
    // count from 1 and channel numbers from 0, so CH1 is channel 0.
    c.setGroupId(1);
    channels.push_back(c);
  }
  const auto cb = settings::packChannels(channels);
  const auto gb = settings::packGroups({group});
  dir.AssignRecords(cb, gb);
  dir.CountChannels();
}

std::vector<MessageSink::Message> MessageSink::of(int number) const {
  std::vector<Message> out;
  for (const Message& m : messages) {
    if (m.number == number) out.push_back(m);
  }
  return out;
}

bool MessageSink::event(QEvent* e) {
  // Other events go to QObject; window messages are stored and reported as handled.
  if (e->type() != platform::WindowMessage::eventType()) return QObject::event(e);
  const auto* m = static_cast<const platform::WindowMessage*>(e);
  messages.push_back({m->message(), m->wParam(), m->lParam()});
  return true;
}

Grid::Grid(int channels, TNetClient* net, TUDPMessageClient* udp, const std::string& address,
           const settings::TPortSet& ports) {
  form.setObjectName(QStringLiteral("TKestrovaIE_ZK"));
  form.resize(896, 644);
  fillDirectory(directory, channels, address, ports);
  info = std::make_unique<settings::TSystemInfo>(directory);
  build(net, udp);
}

Grid::~Grid() {
  preview.reset();
}

void Grid::build(TNetClient* net, TUDPMessageClient* udp) {
  // The old preview is destroyed first, so two never share the form.
  preview.reset();
  preview = std::make_unique<TPreview>(
      &form, &sink, TPreview::Links{info.get(), &directory, &previewSet, net, udp});
  layOut();
}

void Grid::layOut() {
  const auto& rects = info->PanelRects;
  preview->ApplyDefaultLayout(info->ChannelCount, rects, info->ChannelCount,
                              static_cast<int>(rects.size()) - 1);
}

std::vector<int> Grid::shownPanels() const {
  std::vector<int> out;
  for (int i = 0; i < TPreview::kPanelCount; ++i) {
    // The fixture never shows the form, so isVisible would be false for every panel; isHidden
    // reflects what the layout set.
    if (!preview->Record(i).Panel->isHidden()) out.push_back(i);
  }
  return out;
}

}  // namespace gridtest
