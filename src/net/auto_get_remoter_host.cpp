/*
 * Keeps the directory's server addresses current from the name server's replies, with two worker
 * threads around one UDP socket. The settings are touched only on the thread that handles this
 * object's messages: TakeRound posts a request and waits while FillRound copies them, and
 * QueueReply parks a reply that ApplyReplies later writes back. lock_ guards the round, its serial
 * and the reply queue shared between the threads.
 */
#include "net/auto_get_remoter_host.h"

#include <chrono>

#include "net/net_client.h"
#include "net/thread_request_remoter_host.h"
#include "net/thread_udp_active_client_read.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/system_other_set.h"

// Null for the whole run when ActiveFormCreate finds no host, so check it before use.
TAutoGetRemoterHost* gAutoGetRemoterHost = nullptr;

namespace sock = platform::sock;

TAutoGetRemoterHost::TAutoGetRemoterHost(settings::TNetClientSet& directory,
                                         const settings::TSystemOtherSet& other,
                                         const settings::TArithmetic& arithmetic,
                                         TNetClient* netClient, Options options, QObject* parent)
    : QObject(parent),
      directory_(directory),
      other_(other),
      arithmetic_(arithmetic),
      netClient_(netClient),
      options_(options),
      socket_(sock::openUdp()) {
  if (socket_) {
    // Port 0 lets the system choose a free port; LocalPort reads back which one.
    sock::bindIpv4(socket_.get(), 0, 0);
    sock::setReceiveBuffer(socket_.get(), kReceiveBufferSize);
  }
  requestThread_ = std::make_unique<TThreadRequestRemoterHost>(*this);
  replyThread_ = std::make_unique<TThreadUDPActiveClientRead>(*this);
}

TAutoGetRemoterHost::~TAutoGetRemoterHost() {
  {
    std::lock_guard lock(lock_);
    // Set under the lock so that a worker about to sleep in TakeRound cannot miss the
    // notification. Both joins must finish before the members the workers use are destroyed.
    stop_ = true;
  }
  stopEvent_.signal();
  roundReady_.notify_all();
  requestThread_->Join();
  replyThread_->Join();
}

void TAutoGetRemoterHost::StartReceiveThread() {
  replyThread_->Start();
}

void TAutoGetRemoterHost::StartRequestThread() {
  requestThread_->Start();
}

std::uint16_t TAutoGetRemoterHost::LocalPort() const {
  return sock::localPort(socket_.get());
}

bool TAutoGetRemoterHost::Pause(int ms) const {
  if (stop_.load()) return false;
  // Waiting on the stop event instead of sleeping lets the destructor cut the pause short.
  if (ms > 0) sock::waitReadable(stopEvent_.fd(), -1, ms);
  return !stop_.load();
}

TAutoGetRemoterHost::Round TAutoGetRemoterHost::TakeRound() {
  std::unique_lock lock(lock_);
  // The serial is read before the request is posted, so an answer that raises it from 4 to 5 ends
  // the wait. After a second without one, the previous round is returned, empty if there never was
  // any.
  const std::uint64_t asked = roundSerial_;
  platform::postMessage(this, msg::kAddressRound, 0, 0);
  roundReady_.wait_for(lock, std::chrono::seconds(1),
                       [&] { return stop_.load() || roundSerial_ != asked; });
  return round_;
}

void TAutoGetRemoterHost::FillRound() {
  Round r;
  r.SubControl = other_.Data.actAsSubControl();
  r.NameServerAddress = arithmetic_.LogonServer.address();
  r.UserName = arithmetic_.LogonServer.userName();
  r.Password = arithmetic_.LogonServer.password();
  for (const auto& s : directory_.Servers) r.Servers.push_back({s.Name, s.Address});
  std::lock_guard lock(lock_);
  round_ = std::move(r);
  ++roundSerial_;
  roundReady_.notify_all();
}

void TAutoGetRemoterHost::QueueReply(AddressReply reply) {
  {
    std::lock_guard lock(lock_);
    // A flood of replies cannot grow this without bound: the UI thread takes them in batches.
    if (replies_.size() >= 1024) return;
    replies_.push_back(std::move(reply));
  }
  // One message goes out per accepted reply, but the first one handled drains the queue; later
  // ones may find it empty and change nothing.
  platform::postMessage(this, msg::kAddressReplies, 0, 0);
}

void TAutoGetRemoterHost::ApplyReplies() {
  std::vector<AddressReply> replies;
  {
    std::lock_guard lock(lock_);
    replies.swap(replies_);
  }
  bool changed = false;
  for (const AddressReply& reply : replies) {
    for (auto& server : directory_.Servers) {
      if (trimAddressField(server.Name) != reply.Name) continue;
      // Compare before the address is overwritten. Only the first server with the name is updated.
      changed = changed || server.Address != reply.Address;
      server.Address = reply.Address;
      break;
    }
    for (auto& group : directory_.Groups) {
      if (trimAddressField(group.name()) != reply.Name) continue;
      group.setAddress(reply.Address);
      break;
    }
    repliesApplied_.fetch_add(1);
  }
  // Once per batch, and only for a changed server address; a group's change alone does not trigger
  // it.
  if (changed && netClient_ != nullptr) netClient_->RefreshSlotServers();
}

bool TAutoGetRemoterHost::event(QEvent* e) {
  if (e->type() == platform::WindowMessage::eventType()) {
    const int message = static_cast<const platform::WindowMessage*>(e)->message();
    if (message == msg::kAddressRound) {
      FillRound();
      return true;
    }
    if (message == msg::kAddressReplies) {
      ApplyReplies();
      return true;
    }
  }
  return QObject::event(e);
}
