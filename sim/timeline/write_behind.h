// Work handed from the run to a thread of its own: the run fills a chunk
// and hands it over whole; the thread consumes it (makes it text, writes it
// to a file) while the run fills the next. Chunks go round; a run that gets
// ahead of the thread gets more of them, up to a bound, and then waits for
// one to come back. The thread takes none of the run's signals: they stay
// with the threads that wait for them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim::timeline {

class WriteBehind {
 public:
  // Called on the thread with each chunk's words, in the order handed over.
  using Consume = std::function<void(const std::uint64_t* words, std::size_t count)>;
  static constexpr std::size_t kChunkWords = 1 << 15;
  static constexpr std::size_t kMostChunks = 64;  // how far the run may get ahead

  WriteBehind() = default;
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Starts the thread; false with a message in *error.
  bool start(Consume consume, std::string* error);

  // The chunk to fill and its size in words (kChunkWords, or more when a
  // hand-over asked for more).
  std::uint64_t* chunk() const { return filling_->data(); }
  std::size_t chunk_words() const { return filling_->size(); }
  // Hands the first `used` words of the chunk over; the chunk is then
  // another one, of at least `at_least` words.
  void hand_over(std::size_t used, std::size_t at_least = kChunkWords);
  // Consumes what was handed over and ends the thread.
  void stop();

 private:
  using Chunk = std::vector<std::uint64_t>;
  struct Piece {
    Chunk* chunk;
    std::size_t size;
  };
  void consume_pieces();  // the thread

  Consume consume_;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  Chunk* filling_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Piece> to_consume_;  // handed over, oldest first
  std::vector<Chunk*> free_;
  bool stopping_ = false;
};

}  // namespace sim::timeline
