// The trace's events as the run gives them (records: a few numbers and a
// name) and as the file holds them (JSON text in the Chrome trace event
// format). The run only stores records, a fixed-size copy each; the writer's
// thread makes the text and writes it to the file (sim/timeline/write_behind.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "sim/engine/time_model.h"

namespace sim::timeline {

enum class Phase : std::uint8_t { kSlice, kInstant, kCounter, kMetadata, kLimitNote };

// A name or args text, JSON already, that stays put as long as the writer
// (TraceWriter::intern).
struct Text {
  const char* data = nullptr;
  std::uint32_t size = 0;
};

// An event as three words, each stored whole: the phase, the track and the
// name's number among the writer's names (or, for a record whose name and
// args follow it, their sizes in a fourth word); the time; a slice's length
// in cycles or a counter's value (two's complement).
struct EventRecord {
  static constexpr std::size_t kWords = 3;
  static constexpr std::uint32_t kInline = 1;  // flags: the name's and args' bytes follow

  Phase phase;
  std::uint32_t flags;
  std::uint32_t track;
  std::uint32_t name;  // the name's number, without kInline
  Cycles at;
  std::uint64_t span;

  static std::uint64_t head(Phase phase, std::uint32_t flags, std::uint32_t track, std::uint32_t name) {
    return static_cast<std::uint64_t>(phase) | std::uint64_t{flags} << 8 | std::uint64_t{track & 0xFFFF} << 16 |
           std::uint64_t{name} << 32;
  }
  static EventRecord from(const std::uint64_t* words) {
    return {static_cast<Phase>(words[0] & 0xFF), static_cast<std::uint32_t>(words[0] >> 8 & 0xFF),
            static_cast<std::uint32_t>(words[0] >> 16 & 0xFFFF), static_cast<std::uint32_t>(words[0] >> 32), words[1],
            words[2]};
  }
  // The words a record takes whose name and args, `following` bytes, follow it.
  static std::size_t inline_words(std::size_t following) { return kWords + 1 + (following + 7) / 8; }
};

// The text of the records of a file, made on the writer's thread: each
// chunk's records as they come, written to the file a buffer at a time.
class TraceText {
 public:
  // `fd` is the file, open at its end; `first` whether no event is in it
  // yet; `names` the writer's names by number, filled in before a record
  // with the number is handed over.
  TraceText(int fd, std::string path, bool first, const Text* names);
  ~TraceText();
  TraceText(const TraceText&) = delete;
  TraceText& operator=(const TraceText&) = delete;

  // An earlier file that this one replaced, closed before the first write.
  void let_go_first(int old_fd) { old_fd_ = old_fd; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Bytes to write as they are (the file's head and end).
  void put_raw(std::string_view text) { put(text); }
  // The records of one chunk.
  void take(const std::uint64_t* words, std::size_t count);
  // Writes what is buffered; the bytes the file has gained since the start.
  std::uint64_t flush();
  // Empty while every write has worked; otherwise why the first failed.
  const std::string& error() const { return error_; }

 private:
  void event(const EventRecord& r, std::string_view name, std::string_view args);
  char* head(char* p, const EventRecord& r, std::string_view metadata_args);
  char* prefix(char* p, Phase phase, int track);
  static char* copy(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }
  static char* number(char* p, std::uint64_t n);
  static char* microseconds(char* p, Cycles cycles);
  // Bytes of any length, flushed a buffer at a time.
  void put(std::string_view text) {
    if (text.size() <= static_cast<std::size_t>(end_ - cursor_)) {
      cursor_ = copy(cursor_, text);
      return;
    }
    put_long(text);
  }
  void put_long(std::string_view text);
  void write(const char* data, std::size_t size);

  // An event's prefix on a track: `,\n{"ph":"X","pid":1,"tid":2,"ts":`.
  struct Prefix {
    char text[47];
    std::uint8_t size = 0;
  };
  static constexpr std::size_t kPrefixCopy = 40;  // copied whole, a fixed-size copy, then cut to the prefix's size
  static constexpr std::size_t kTracks = 512;     // track ids are below it
  static constexpr std::size_t kPhases = 5;
  // The most an event's fixed parts, numbers (with a number's over-copy) and
  // the limit's note take, besides its name and args.
  static constexpr std::size_t kEventRoom = 192;
  static constexpr std::size_t kBufferSize = 1 << 20;

  int fd_;
  std::string path_, error_;
  const Text* names_;
  bool first_;
  int old_fd_ = -1;
  std::unique_ptr<Prefix[]> prefixes_ = std::make_unique<Prefix[]>(kPhases * kTracks);
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
  char* cursor_ = buffer_.get();
  char* end_ = buffer_.get() + kBufferSize;
  std::uint64_t written_ = 0;
};

}  // namespace sim::timeline
