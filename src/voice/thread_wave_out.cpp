/*
 * Gives played voice blocks back to their owner on a low-priority thread. Posters queue messages
 * under lock_ and wake the loop, which takes them in order until it meets the quit message. It
 * then closes the queue and handles what is left.
 */
#include "voice/thread_wave_out.h"

#include "platform/file.h"
#include "voice/wave_out.h"

TThreadWaveOut* gThreadWaveOut = nullptr;

TThreadWaveOut::TThreadWaveOut() {
  thread_ = std::thread([this] { Execute(); });
}

TThreadWaveOut::~TThreadWaveOut() {
  PostQuit();
  Wait();
}

bool TThreadWaveOut::post(Message m) {
  {
    std::lock_guard lock(lock_);
    // Checked under the lock that Execute holds while setting closed_, so a message is either
    // taken by the loop or its final drain, or refused.
    if (closed_) return false;
    queue_.push_back(m);
  }
  wake_.notify_one();
  return true;
}

bool TThreadWaveOut::PostBlockPlayed(PlaybackBlock* header) {
  return post({msg::kWaveBlockPlayed, header});
}

void TThreadWaveOut::PostQuit() {
  post({msg::kQuit, nullptr});
}

void TThreadWaveOut::Wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThreadWaveOut::Execute() {
  platform::lowerCurrentThreadPriority();
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [&] { return !queue_.empty(); });
    const Message m = queue_.front();
    queue_.pop_front();
    if (m.message == msg::kQuit) break;
    // Unlocked so that posters need not wait while a block is freed.
    lock.unlock();
    if (m.message == msg::kWaveBlockPlayed && m.header != nullptr && m.header->owner != nullptr) {
      m.header->owner->BlockPlayed(m.header);
    }
    lock.lock();
  }
  // Reports that arrived after the quit are freed here; later ones are refused by post().
  closed_ = true;
  std::deque<Message> rest;
  rest.swap(queue_);
  lock.unlock();
  for (const Message& m : rest) {
    if (m.message == msg::kWaveBlockPlayed && m.header != nullptr && m.header->owner != nullptr) {
      m.header->owner->BlockPlayed(m.header);
    }
  }
}
