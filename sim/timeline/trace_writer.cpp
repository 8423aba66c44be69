#include "sim/timeline/trace_writer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

namespace sim::timeline {
namespace {

constexpr int kBoardProcess = 1;
constexpr std::uint64_t kNsPerCycle = 1'000'000'000 / kSysclkHz;
static_assert(1'000'000'000 % kSysclkHz == 0, "a cycle is a whole number of nanoseconds");

constexpr std::string_view kHead = "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[";
constexpr std::string_view kLimitNote = "\"the timeline's limit was reached: later events are only counted\"";

}  // namespace

TraceWriter::~TraceWriter() { close(); }

std::string TraceWriter::quoted(std::string_view text) {
  // Bytes that are no UTF-8 (a console's binary) are written as U+FFFD.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool TraceWriter::open(const std::string& path, std::uint64_t limit, std::string* error) {
  close();
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) return *error = "cannot write '" + path + "': " + std::strerror(errno), false;
  path_ = path, error_.clear(), used_ = 0;
  limit_ = limit, events_ = dropped_ = 0;
  put(kHead);
  end_of_events_ = 0;  // the head is counted when it is flushed
  return true;
}

bool TraceWriter::open_to_continue(const std::string& path, std::uint64_t limit, const Handover& from,
                                   std::string* error) {
  close();
  file_ = std::fopen(path.c_str(), "r+");
  if (!file_ || ::ftruncate(fileno(file_), static_cast<off_t>(from.end_of_events)) != 0 ||
      std::fseek(file_, 0, SEEK_END) != 0) {
    *error = "cannot go on with '" + path + "': " + std::strerror(errno);
    if (file_) std::fclose(file_), file_ = nullptr;
    return false;
  }
  path_ = path, error_.clear(), used_ = 0;
  limit_ = limit, events_ = from.events, dropped_ = from.dropped;
  end_of_events_ = from.end_of_events;
  return true;
}

void TraceWriter::close() {
  if (!file_) return;
  flush();  // end_of_events_ is the file's length now
  put("\n],\"otherData\":{\"events\":\"");
  put_number(events_);
  put("\",\"dropped_events\":\"");
  put_number(dropped_);
  put("\"}}\n");
  std::uint64_t before = end_of_events_;
  flush();
  end_of_events_ = before;
  errno = 0;
  if (std::fclose(file_) != 0) fail("close");
  file_ = nullptr;
}

bool TraceWriter::begin(char phase, int track, Cycles at) {
  if (!file_) return false;
  if (events_ >= limit_) {
    ++dropped_;
    return false;
  }
  if (++events_ == limit_) {
    // The last place goes to the note; this event is the first dropped.
    ++dropped_;
    put(events_ > 1 ? ",\n{\"ph\":\"i\",\"s\":\"g\",\"pid\":1,\"tid\":0,\"ts\":" : "\n{\"ph\":\"i\",\"s\":\"g\",\"pid\":1,\"tid\":0,\"ts\":");
    put_microseconds(at);
    put(",\"name\":");
    put(kLimitNote);
    put("}");
    return false;
  }
  put(events_ > 1 ? ",\n" : "\n");
  put(prefix(phase, track));
  if (phase != 'M') put_microseconds(at);
  return true;
}

// {"ph":"X","pid":1,"tid":2,"ts": and its kin, made once for each kind and track.
const std::string& TraceWriter::prefix(char phase, int track) {
  static constexpr char kPhases[] = "XiCM";
  const std::size_t kind = static_cast<std::size_t>(std::strchr(kPhases, phase) - kPhases);
  std::string& text = prefixes_[kind * kTracks + static_cast<std::size_t>(track & (kTracks - 1))];
  if (text.empty()) {
    text = std::string("{\"ph\":\"") + phase + "\",\"pid\":" + std::to_string(kBoardProcess) +
           ",\"tid\":" + std::to_string(track);
    if (phase != 'M') text += ",\"ts\":";
  }
  return text;
}

void TraceWriter::end(std::string_view name, std::string_view args) {
  put(",\"name\":");
  put(name);
  if (!args.empty()) {
    put(",\"args\":");
    put(args);
  }
  put_char('}');
}

void TraceWriter::slice(int track, std::string_view name, Cycles start, Cycles end_at, std::string_view args) {
  if (!begin('X', track, start)) return;
  put(",\"dur\":");
  put_microseconds(end_at > start ? end_at - start : 0);
  end(name, args);
}

void TraceWriter::instant(int track, std::string_view name, Cycles at, std::string_view args) {
  if (!begin('i', track, at)) return;
  put(",\"s\":\"t\"");
  end(name, args);
}

void TraceWriter::counter(std::string_view name, Cycles at, std::int64_t value) {
  if (!begin('C', 0, at)) return;
  put(",\"args\":{\"value\":");
  if (value < 0) put_char('-');
  put_number(static_cast<std::uint64_t>(value < 0 ? -value : value));
  put("},\"name\":");
  put(name);
  put_char('}');
}

// A viewer lists the tracks by their sort index, which is their id.
void TraceWriter::name_track(int track, std::string_view name) {
  if (begin('M', track, 0)) {
    put(",\"args\":{\"name\":");
    put(name);
    put("}");
    end("\"thread_name\"", {});
  }
  if (begin('M', track, 0)) {
    put(",\"args\":{\"sort_index\":");
    put_number(static_cast<std::uint64_t>(track));
    put("}");
    end("\"thread_sort_index\"", {});
  }
}

void TraceWriter::name_process(std::string_view name) {
  if (!begin('M', 0, 0)) return;
  put(",\"args\":{\"name\":");
  put(name);
  put("}");
  end("\"process_name\"", {});
}

void TraceWriter::put_long(std::string_view text) {
  flush();
  if (text.size() <= kBufferSize) return put(text);
  if (file_ && error_.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail("write");
  end_of_events_ += text.size();
}

void TraceWriter::put_number(std::uint64_t n) {
  char text[24];
  auto [last, ec] = std::to_chars(text, text + sizeof text, n);
  put({text, static_cast<std::size_t>(last - text)});
}

// Microseconds with three decimals: a cycle's 25 ns exactly.
void TraceWriter::put_microseconds(Cycles cycles) {
  std::uint64_t ns = cycles * kNsPerCycle;
  put_number(ns / 1000);
  const char fraction[4] = {'.', static_cast<char>('0' + ns / 100 % 10), static_cast<char>('0' + ns / 10 % 10),
                            static_cast<char>('0' + ns % 10)};
  put({fraction, sizeof fraction});
}

void TraceWriter::flush() {
  if (!file_ || used_ == 0) return;
  if (error_.empty() && std::fwrite(buffer_.get(), 1, used_, file_) != used_) fail("write");
  end_of_events_ += used_;
  used_ = 0;
}

void TraceWriter::fail(const char* what) {
  if (error_.empty())
    error_ = std::string("cannot ") + what + " " + path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
}

}  // namespace sim::timeline
