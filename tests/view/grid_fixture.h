#pragma once

#include <QObject>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "tests/support/test_support.h"
#include "view/preview.h"
#include "view/preview_set.h"

namespace gridtest {

// A directory of one server at address with count channels (channel numbers 0..count-1).
void fillDirectory(settings::TNetClientSet& dir, int count, const std::string& address,
                   const settings::TPortSet& ports);

// Window messages as the form would receive them.
class MessageSink : public QObject {
 public:
  struct Message {
    int number;
    qintptr w;
    qintptr l;
  };
  std::vector<Message> messages;
  std::vector<Message> of(int number) const;

 protected:
  bool event(QEvent* e) override;
};

// The objects a grid needs, on a form of the real size, without a network: a private data root,
// the directory, the runtime facts, the preview settings, then the grid.
struct Grid {
  explicit Grid(int channels, TNetClient* net = nullptr, TUDPMessageClient* udp = nullptr,
                const std::string& address = "127.0.0.1",
                const settings::TPortSet& ports = settings::TPortSet());
  ~Grid();

  testsupport::ScopedDataRoot root;
  settings::TNetClientSet directory;
  std::unique_ptr<settings::TSystemInfo> info;
  TPreviewSet previewSet;
  QWidget form;
  MessageSink sink;
  std::unique_ptr<TPreview> preview;

  // Builds the grid (after the test has changed the directory or added a network).
  void build(TNetClient* net = nullptr, TUDPMessageClient* udp = nullptr);
  // What the directory-changed handler does for a layout: the default layout of the count.
  void layOut();
  TPanelRecord& panel(int i) { return preview->Record(i); }
  // Panels shown by the layout, in order.
  std::vector<int> shownPanels() const;
};

}  // namespace gridtest
