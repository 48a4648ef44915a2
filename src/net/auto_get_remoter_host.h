#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/address_request.h"
#include "platform/message_numbers.h"
#include "platform/messages.h"
#include "platform/socket/posix_socket.h"
#include "platform/unique_fd.h"

namespace settings {
class TArithmetic;
class TNetClientSet;
class TSystemOtherSet;
}  // namespace settings
class TNetClient;
class TThreadRequestRemoterHost;
class TThreadUDPActiveClientRead;

// TAutoGetRemoterHost: while the control also acts as a sub-control, asks the name server every
// few seconds for the current address of every server in the directory, and puts the answers
// into the directory in memory (the store is not written).
//
// Threads. The request thread sends, the reply thread receives, both on one UDP socket. Neither
// touches the directory: this object lives on the UI thread, hands the request thread a copy of
// what it needs and applies the replies, both through posted messages. Only replies from the
// name server's address and port are taken.
class TAutoGetRemoterHost : public QObject {
 public:
  static constexpr std::uint16_t kDefaultNameServerPort = 43000;
  static constexpr int kReceiveBufferSize = 102400;

  struct Options {
    std::uint16_t NameServerPort = kDefaultNameServerPort;
    int FirstPauseMs = 500;   // before each round
    int ServerPauseMs = 200;  // before each request
    int RoundPauseMs = 5000;  // after each round
    // The name server's name is looked up within this limit; shut-down cuts the wait short.
    int LookupLimitMs = 5000;
    platform::sock::NameLookup Lookup;  // null: the system's name lookup
  };

  // Makes the socket and both threads without starting them. netClient (may be null) has its
  // slots' server data refreshed after an address changed.
  TAutoGetRemoterHost(settings::TNetClientSet& directory, const settings::TSystemOtherSet& other,
                      const settings::TArithmetic& arithmetic, TNetClient* netClient,
                      Options options, QObject* parent = nullptr);
  TAutoGetRemoterHost(settings::TNetClientSet& directory, const settings::TSystemOtherSet& other,
                      const settings::TArithmetic& arithmetic, TNetClient* netClient)
      : TAutoGetRemoterHost(directory, other, arithmetic, netClient, Options{}) {}
  // Stops both threads (the socket's stop event ends the reply thread's wait), then closes the
  // socket.
  ~TAutoGetRemoterHost() override;

  void StartReceiveThread();
  void StartRequestThread();

  std::uint64_t RequestsSent() const { return requestsSent_.load(); }
  std::uint64_t RepliesApplied() const { return repliesApplied_.load(); }
  std::uint16_t LocalPort() const;

  // What the request thread needs for one round, copied on the UI thread.
  struct Round {
    bool SubControl = false;
    std::string NameServerAddress;
    std::string UserName;
    std::string Password;
    struct Server {
      std::string Name;
      std::string Address;
    };
    std::vector<Server> Servers;
  };

 protected:
  bool event(QEvent* e) override;

 private:
  friend class TThreadRequestRemoterHost;
  friend class TThreadUDPActiveClientRead;

  // Request thread: the current round's data, or the last one when the UI thread does not answer
  // within a second.
  Round TakeRound();
  // Reply thread: a reply from the name server, to be applied on the UI thread.
  void QueueReply(AddressReply reply);
  // Sleeps, or less when stopping; false when stopping.
  bool Pause(int ms) const;
  bool Stopping() const { return stop_.load(); }
  void ApplyReplies();
  void FillRound();

  settings::TNetClientSet& directory_;
  const settings::TSystemOtherSet& other_;
  const settings::TArithmetic& arithmetic_;
  TNetClient* const netClient_;
  const Options options_;

  platform::UniqueFd socket_;
  platform::sock::EventFd stopEvent_;
  std::atomic<bool> stop_{false};
  // The name server's address (host byte order) as last resolved by the request thread; 0
  // until a request went out, so unasked replies are dropped.
  std::atomic<std::uint32_t> nameServerAddress_{0};
  std::atomic<std::uint64_t> requestsSent_{0};
  std::atomic<std::uint64_t> repliesApplied_{0};

  std::mutex lock_;
  std::condition_variable roundReady_;
  // guarded by lock_
  Round round_;
  std::uint64_t roundSerial_ = 0;
  std::vector<AddressReply> replies_;

  std::unique_ptr<TThreadRequestRemoterHost> requestThread_;
  std::unique_ptr<TThreadUDPActiveClientRead> replyThread_;
};

// Set and cleared by the host's start-up and shut-down sequence.
extern TAutoGetRemoterHost* gAutoGetRemoterHost;
