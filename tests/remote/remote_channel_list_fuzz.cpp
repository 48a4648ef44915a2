// Channel lists come from any host that can answer from the server's address, as often as it
// likes: the remote control window shows the first list after each connect and nothing else,
// so its list never holds more than one server's channels. The first byte says how many
// lists come before the connect (low half) and after it (high half); the rest is the list,
// fitted to its size.
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUdpSocket>
#include <cstdint>
#include <cstdlib>

#include "net/udp_message_client.h"
#include "remote/remote_admin_records.h"
#include "remote/remote_ctrl_form.h"
#include "tests/remote/window_fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static remotefuzz::WindowRig& rig = remotefuzz::windowRig();
  static QUdpSocket* server = rig.server;
  static TUDPMessageClient* channel = rig.channel;
  static TRemoteCtrlForm* form = [] {
    auto* f = new TRemoteCtrlForm(channel, nullptr, QStringLiteral("127.0.0.1"));
    f->cb_MainAddr->setEditText(QStringLiteral("127.0.0.1"));
    f->se_UDPMessageServerPort->setValue(server->localPort());
    return f;
  }();

  QByteArray list(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  list.resize(remote::kChannelListSize, '\0');
  const auto parsed = remote::parseChannelList(list);
  if (!parsed || parsed->names.size() > remote::kMaxChannels) std::abort();
  const int before = data[0] & 0x0f;
  const int after = 1 + (data[0] >> 4);
  const int rowsBefore = form->lv_Channel->topLevelItemCount();
  const std::uint64_t unasked = form->unaskedReplies();
  for (int i = 0; i < before; ++i) form->ReplyArrived(list);
  if (form->lv_Channel->topLevelItemCount() != rowsBefore) std::abort();
  form->sb_Connect->click();
  for (int i = 0; i < after; ++i) form->ReplyArrived(list);
  if (form->lv_Channel->topLevelItemCount() != parsed->names.size()) std::abort();
  if (form->unaskedReplies() != unasked + static_cast<std::uint64_t>(before + after - 1)) {
    std::abort();
  }
  if (form->waiting()) std::abort();
  return 0;
}
