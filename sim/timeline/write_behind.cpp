/*
 * Moves chunks round between a filling caller and one consuming thread under a single mutex:
 * filling_ joins to_consume_, and once consumed returns to free_, where the next filling_ comes
 * from. start() must succeed before chunk() or hand_over() is used, and stop() returns after the
 * queue is drained.
 */
#include "sim/timeline/write_behind.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace sim::timeline {

WriteBehind::~WriteBehind() { stop(); }

bool WriteBehind::start(Consume consume, std::string* error) {
  stop();
  consume_ = std::move(consume);
  stopping_ = false;
  free_.clear(), to_consume_.clear();
  if (chunks_.empty()) chunks_.push_back(std::make_unique<Chunk>(kChunkWords));
  for (auto& c : chunks_) free_.push_back(c.get());
  to_consume_.reserve(kMostChunks);
  filling_ = free_.back();
  free_.pop_back();
  // A new thread inherits its creator's signal mask, so signals are blocked around the creation
  // and the caller's mask is restored whether or not it succeeds.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread([this] { consume_pieces(); });
  } catch (const std::system_error& e) {
    *error = std::string("cannot start the thread that writes it: ") + e.what();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread_.joinable();
}

void WriteBehind::hand_over(std::size_t used, std::size_t at_least) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (used > 0) to_consume_.push_back({filling_, used});
  else free_.push_back(filling_);
  changed_.notify_all();
  if (free_.empty() && chunks_.size() < kMostChunks) {
    chunks_.push_back(std::make_unique<Chunk>(kChunkWords));
    free_.push_back(chunks_.back().get());
  }
  // With 64 chunks made and none free, the caller waits here; at 32768 words each that is 16 MiB
  // of backlog.
  changed_.wait(lock, [this] { return !free_.empty(); });
  filling_ = free_.back();
  free_.pop_back();
  if (filling_->size() < at_least) filling_->resize(at_least);
}

void WriteBehind::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// Consumes each piece as it comes, until stopped with none left.
void WriteBehind::consume_pieces() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !to_consume_.empty(); });
    if (to_consume_.empty()) return;
    Piece piece = to_consume_.front();
    // Consuming runs unlocked so the caller can keep handing over; the piece stays at the front,
    // since this thread alone erases.
    lock.unlock();
    consume_(piece.chunk->data(), piece.size);
    lock.lock();
    to_consume_.erase(to_consume_.begin());
    free_.push_back(piece.chunk);
    changed_.notify_all();
  }
}

}  // namespace sim::timeline
