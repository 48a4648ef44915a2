#pragma once

#include <gtest/gtest.h>

#include <QHostAddress>
#include <filesystem>
#include <memory>

#include "remote/net_chat_form.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/system_info.h"
#include "sim/chat_peer.h"
#include "sim/dvr_sim.h"
#include "tests/support/test_support.h"

namespace peertest {

// The settings a peer window reads, in a private data root, with the local listening ports
// set to free ones so tests run side by side.
struct PeerSettings {
  testsupport::ScopedDataRoot root;
  settings::TArithmetic arithmetic;
  settings::TNetClientSet servers;
  settings::TSystemInfo systemInfo{servers};
  PeerSettings() {
    arithmetic.LocalPorts.setPort(settings::TPortSet::TCPChatRoomPort, 0);
    arithmetic.LocalPorts.setPort(settings::TPortSet::TCPSendFilePort, 0);
  }
};

// The chat room with the simulator beside it; the simulator's chat messages go to the window.
struct ChatRig {
  PeerSettings settings;
  std::unique_ptr<TNetChatForm> form;
  std::unique_ptr<sim::DvrSim> dvr;
  explicit ChatRig(QByteArray answer = QByteArrayLiteral("OK")) {
    settings.systemInfo.LocalIP = "10.9.8.7";
    form =
        std::make_unique<TNetChatForm>(settings.arithmetic, settings.servers, settings.systemInfo);
    sim::SimConfig config;
    config.chatAnswer = answer;
    config.clientChatPort = form->listenPort();
    dvr = std::make_unique<sim::DvrSim>(config);
    EXPECT_TRUE(form->listening());
    EXPECT_TRUE(dvr->start()) << dvr->error().toStdString();
  }
  int simChatPort() const { return sim::portOf(dvr->ports(), sim::Port::TCPChatRoomPort); }
  void aim(quint16 port) {
    form->cb_Addr->setEditText(QStringLiteral("127.0.0.1"));
    form->se_TCPChatRoomPort->setValue(port);
  }
  QString conversation() const { return form->mm_ShowChatMsg->toPlainText(); }
  // The simulator sends a message to the window from a local address of its choice
  // (127.0.0.2 and up are all this computer's).
  void sendFrom(const QString& from, const QByteArray& bytes, int splitMs = 0) {
    dvr->runOnSimThread([&] {
      dvr->chatPeer()->send(QHostAddress::LocalHost, form->listenPort(), bytes, splitMs,
                            QHostAddress(from));
    });
  }
};

inline int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace peertest
