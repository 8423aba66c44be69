// A file in the Chrome trace event format (the JSON object form: a
// "traceEvents" list, times in microseconds), written as the run goes, which
// Perfetto's UI and Chrome's about:tracing open. Every event goes to one
// process, the board; a track is one of its threads, named once by a
// metadata event. The file holds at most `limit` events: the one that would
// pass it is a note that the limit was reached, and the later ones are only
// counted, in the closing "otherData". Closing writes the end of the list, so
// the file is whole JSON whatever ended the run; a board reset closes it and
// the board after it goes on at its end. The run only stores each event's
// record; a thread of the writer's own makes the text and writes it
// (sim/timeline/trace_text.h), and closing waits for it.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "sim/engine/time_model.h"
#include "sim/timeline/trace_text.h"
#include "sim/timeline/write_behind.h"

namespace sim::timeline {

class TraceWriter {
 public:
  TraceWriter();
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Creates the file; false with a message in *error.
  bool open(const std::string& path, std::uint64_t limit, std::string* error);
  // What a closed file's writer hands to the one that goes on with it.
  struct Handover {
    std::uint64_t end_of_events = 0;  // the file's length before its closing
    std::uint64_t events = 0, dropped = 0;
  };
  Handover handover() const { return {end_of_events_, events_, dropped_}; }
  // Reopens a file that a writer closed with `from`, to go on at its last event.
  bool open_to_continue(const std::string& path, std::uint64_t limit, const Handover& from, std::string* error);
  // Writes the end of the list and closes the file.
  void close();
  bool is_open() const { return fd_ >= 0; }
  // Empty while every write has worked; otherwise why the first failed
  // (known once the file is closed).
  const std::string& error() const { return error_; }
  std::uint64_t events() const { return events_; }
  std::uint64_t dropped() const { return dropped_; }

  // A name (JSON already, quoted()) kept as long as the writer, for the
  // events that name it often: they then store only its number.
  struct Name {
    std::uint32_t number = 0;  // 0: none given (shown as "?")
  };
  Name intern(std::string quoted_name);

  // Events. A name or an args text is JSON already (quoted(), an object);
  // args may be empty.
  void slice(int track, Name name, Cycles start, Cycles end) {
    if (take_place(start))
      put_words(EventRecord::head(Phase::kSlice, 0, track16(track), name.number), start, length(start, end));
  }
  void counter(Name name, Cycles at, std::int64_t value) {
    if (take_place(at))
      put_words(EventRecord::head(Phase::kCounter, 0, 0, name.number), at, static_cast<std::uint64_t>(value));
  }
  void slice(int track, std::string_view name, Cycles start, Cycles end, std::string_view args = {});
  void instant(int track, std::string_view name, Cycles at, std::string_view args = {});
  void name_track(int track, std::string_view name);
  void name_process(std::string_view name);

  // `text` as a JSON string, quotes and escapes included.
  static std::string quoted(std::string_view text);

 private:
  bool start(std::unique_ptr<TraceText> text, std::uint64_t limit, std::string* error);
  // Counts an event against the limit: false when it is dropped (the one
  // that reaches the limit is dropped for a note that it was reached).
  bool take_place(Cycles at) {
    if (__builtin_expect(events_ + 1 < limit_, 1)) return ++events_, true;
    return at_limit(at);
  }
  bool at_limit(Cycles at);
  void put_words(std::uint64_t head, Cycles at, std::uint64_t span) {
    if (static_cast<std::size_t>(chunk_end_ - cursor_) < EventRecord::kWords) next_chunk(EventRecord::kWords);
    store(cursor_, head), store(cursor_ + 1, at), store(cursor_ + 2, span);
    cursor_ += EventRecord::kWords;
  }
  // A record with its name's and args' bytes after it.
  void put_record(Phase phase, int track, Cycles at, std::uint64_t span, std::string_view name,
                  std::string_view args);
  void next_chunk(std::size_t at_least);
  // A word of a chunk, written past the caches: the writer's thread reads
  // the chunk next, from another core, and the run's stores need not wait
  // for the lines to come back from there when the chunk comes round again.
  static void store(std::uint64_t* at, std::uint64_t word) {
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_stream_si64(reinterpret_cast<long long*>(at), static_cast<long long>(word));
#else
    *at = word;
#endif
  }
  // The stores past the caches are done before the thread reads the chunk.
  static void stores_done() {
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_sfence();
#endif
  }
  static std::uint16_t track16(int track) { return static_cast<std::uint16_t>(track); }
  static Cycles length(Cycles start, Cycles end) { return end > start ? end - start : 0; }

  static constexpr std::uint32_t kNoName = 0;  // "?"
  static constexpr std::size_t kMostNames = 4096;

  int fd_ = -1;
  std::unique_ptr<TraceText> text_;  // on the writer's thread while the file is open
  WriteBehind behind_;
  std::uint64_t* cursor_ = nullptr;  // into the chunk being filled
  std::uint64_t* chunk_end_ = nullptr;
  std::deque<std::string> interned_;
  // By number, read by the writer's thread: a number is filled in before
  // any record that has it is handed over, and then stays as it is.
  std::unique_ptr<Text[]> names_ = std::make_unique<Text[]>(kMostNames);
  std::string error_;
  std::uint64_t limit_ = 0;  // 0 while closed: every event goes to at_limit()
  std::uint64_t events_ = 0, dropped_ = 0, end_of_events_ = 0, start_length_ = 0;
};

}  // namespace sim::timeline
