/*
 * Takes the console output byte by byte, copies it to an optional log, and keeps a bounded tail in
 * recent_ for searches. recent_base_ counts the bytes dropped from the front, so positions such as
 * searched_from_ refer to the whole output and survive trimming. Both matching methods move
 * searched_from_ past what they found, so no text is matched twice.
 */
#include "sim/runner/console_watch.h"

#include <cerrno>
#include <cstring>

namespace sim::runner {

ConsoleWatch::~ConsoleWatch() { close_log(); }

bool ConsoleWatch::open_log(const std::string& path, bool go_on, std::string* error) {
  log_ = std::fopen(path.c_str(), go_on ? "ab" : "wb");
  if (!log_) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  log_path_ = path;
  return true;
}

void ConsoleWatch::close_log() {
  if (!log_) return;
  // Read before fclose, after which the stream may not be used.
  bool failed = std::ferror(log_) != 0;
  if ((std::fclose(log_) != 0 || failed) && log_error_.empty())
    log_error_ = "cannot write " + log_path_ + ": " + std::strerror(errno);
  log_ = nullptr;
}

void ConsoleWatch::take(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  // After a log error only the logging stops; the searches still get every byte.
  if (log_ && log_error_.empty()) {
    // Each line reaches the file when it is shown, not when a buffer fills.
    if (std::fputc(c, log_) == EOF || (c == '\n' && std::fflush(log_) != 0))
      log_error_ = "cannot write " + log_path_ + ": " + std::strerror(errno);
  }
  // Trimming at twice kKeep moves the tail once per kKeep bytes rather than at each byte.
  if (recent_.size() >= 2 * kKeep) {
    recent_base_ += recent_.size() - kKeep;
    recent_.erase(0, recent_.size() - kKeep);
  }
  recent_ += c;
  if (c == '\n' || c == '\r') {
    // The empty line between "\r" and "\n" must not replace the last line that had text.
    if (!line_.empty()) last_line_ = line_;
    line_.clear();
  } else {
    line_ += c;
  }
}

void ConsoleWatch::forget_output() {
  recent_.clear();
  // An old searched_from_ would hide new output until as many bytes had come again.
  recent_base_ = searched_from_ = 0;
  line_.clear();
  last_line_.clear();
}

bool ConsoleWatch::ends_with(const std::string& text) const {
  return recent_.size() >= text.size() && recent_.compare(recent_.size() - text.size(), text.size(), text) == 0;
}

bool ConsoleWatch::find_since_last_match(const std::string& text) {
  std::uint64_t from = searched_from_ > recent_base_ ? searched_from_ - recent_base_ : 0;
  std::size_t at = recent_.find(text, static_cast<std::size_t>(from));
  if (at == std::string::npos) return false;
  // With a base of 100 and a 5-byte text found at 40, the next search starts at 145.
  searched_from_ = recent_base_ + at + text.size();
  return true;
}

bool ConsoleWatch::match_at_end(const std::string& text) {
  std::uint64_t shown = recent_base_ + recent_.size();
  // ends_with comes first, so the subtraction cannot wrap. After "aa" matched at 2 bytes shown,
  // one more "a" gives 3 - 2 = 1, below 2: an overlap, refused.
  if (!ends_with(text) || shown - text.size() < searched_from_) return false;
  searched_from_ = shown;
  return true;
}

// Without the terminal's control sequences (ESC [ ... letter): the colours
// and cursor moves are not what a person reads on the line.
std::string ConsoleWatch::last_line() const {
  const std::string& line = line_.empty() ? last_line_ : line_;
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      // Stops on the sequence's final byte, which the loop's own ++i then passes; an unfinished
      // sequence runs to the line's end.
      i += 2;
      while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7E)) ++i;
      continue;
    }
    text += line[i];
  }
  return text;
}

std::string ConsoleWatch::last_lines_shown_once(std::size_t most) const {
  std::size_t from = recent_.size();
  while (from > 0) {
    // Starting at from - 2 steps over the newline that ends the line before.
    std::size_t line_end = from >= 2 ? recent_.rfind('\n', from - 2) : std::string::npos;
    from = line_end == std::string::npos ? 0 : line_end + 1;
    // Stops once the tail has no earlier occurrence: "ok\nok\n" gives both lines, since the last
    // "ok\n" is also found at 0. Whole lines are added, so the result can be longer than most.
    if (recent_.find(recent_.c_str() + from, 0, recent_.size() - from) == from || recent_.size() - from >= most) break;
  }
  return recent_.substr(from);
}

std::string shown_text(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    // Doubled, so that a backslash in the output differs from an escape written here.
    if (c == '\\') shown += "\\\\";
    else if (u >= 0x20 && u < 0x7F) shown += c;
    else if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (c == '\t') shown += "\\t";
    else shown += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
  }
  return shown;
}

}  // namespace sim::runner
