// A file in the Chrome trace event format (the JSON object form: a
// "traceEvents" list, times in microseconds), written as the run goes, which
// Perfetto's UI and Chrome's about:tracing open. Every event goes to one
// process, the board; a track is one of its threads, named once by a
// metadata event. The file holds at most `limit` events: the one that would
// pass it is a note that the limit was reached, and the later ones are only
// counted, in the closing "otherData". Closing writes the end of the list, so
// the file is whole JSON whatever ended the run; a board reset closes it and
// the next image goes on at its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/time_model.h"

namespace sim::timeline {

class TraceWriter {
 public:
  TraceWriter() = default;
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
  bool is_open() const { return file_ != nullptr; }
  // Empty while every write has worked; otherwise why the first failed.
  const std::string& error() const { return error_; }
  std::uint64_t events() const { return events_; }
  std::uint64_t dropped() const { return dropped_; }

  // Events. A name or an args text is JSON already (quoted(), an object);
  // args may be empty.
  void slice(int track, std::string_view name, Cycles start, Cycles end, std::string_view args = {});
  void instant(int track, std::string_view name, Cycles at, std::string_view args = {});
  void counter(std::string_view name, Cycles at, std::int64_t value);
  void name_track(int track, std::string_view name);
  void name_process(std::string_view name);

  // `text` as a JSON string, quotes and escapes included.
  static std::string quoted(std::string_view text);

 private:
  // Starts an event of kind `phase` on `track` at `at`; false when the
  // limit has been reached (the event is counted as dropped).
  bool begin(char phase, int track, Cycles at);
  const std::string& prefix(char phase, int track);
  void end(std::string_view name, std::string_view args);
  // Into the buffer; the file takes it a buffer at a time.
  void put(std::string_view text) {
    if (text.size() > kBufferSize - used_) return put_long(text);
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put_char(char c) {
    if (used_ == kBufferSize) flush();
    buffer_[used_++] = c;
  }
  void put_long(std::string_view text);
  void put_number(std::uint64_t n);
  void put_microseconds(Cycles cycles);
  void flush();
  void fail(const char* what);

  static constexpr std::size_t kBufferSize = 1 << 18;
  static constexpr std::size_t kTracks = 256;  // track ids are below it
  std::vector<std::string> prefixes_ = std::vector<std::string>(4 * kTracks);
  std::FILE* file_ = nullptr;
  std::string path_, error_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
  std::size_t used_ = 0;
  std::uint64_t limit_ = 0, events_ = 0, dropped_ = 0, end_of_events_ = 0;
};

}  // namespace sim::timeline
