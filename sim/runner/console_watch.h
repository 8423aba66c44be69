// What the runner sees of the console's output as it comes: the copy in
// --serial-log-file, the texts --expect-text and --fail-text look for, the
// output a scenario's wait-serial searches, and the last line shown (for
// the message of a wait that failed).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim::runner {

class ConsoleWatch {
 public:
  ConsoleWatch() = default;
  ~ConsoleWatch();
  ConsoleWatch(const ConsoleWatch&) = delete;
  ConsoleWatch& operator=(const ConsoleWatch&) = delete;

  // Creates the log (or, after a board reset, goes on at its end); false
  // with a message in *error.
  bool open_log(const std::string& path, bool go_on, std::string* error);
  void close_log();
  // Empty while every write to the log has worked; otherwise why the first failed.
  const std::string& log_error() const { return log_error_; }

  // One byte of output, in the order shown.
  void take(std::uint8_t byte);
  // The board has powered on again: what it showed before is no longer its
  // output for the searches and the last line (the log goes on).
  void forget_output();
  // Whether the output so far ends with `text`.
  bool ends_with(const std::string& text) const;

  // Whether `text` has been shown since the last match this call made; if so
  // the output up to its end is passed over, so the next search starts after it.
  bool find_since_last_match(const std::string& text);
  // The same for the byte just taken: whether it ends `text` (cheap, for
  // every byte while a wait goes on).
  bool match_at_end(const std::string& text);

  // The last line shown: the one being written, or the last whole one.
  std::string last_line() const;
  // The last line as it came, with as many lines before it as make it a text
  // the kept output holds only there (at most about `most` bytes): what a
  // wait finds only once the output has come that far.
  std::string last_lines_shown_once(std::size_t most) const;

 private:
  // Output kept for the searches: at least the last kKeep bytes.
  static constexpr std::size_t kKeep = 64 * 1024;

  std::string recent_;             // the output from byte recent_base_ on
  std::uint64_t recent_base_ = 0;  // bytes dropped before it
  std::uint64_t searched_from_ = 0;  // where the next find_since_last_match starts
  std::string line_, last_line_;
  std::FILE* log_ = nullptr;
  std::string log_path_, log_error_;
};

// Bytes as a person sees them in one line of a message: control bytes spelled out.
std::string shown_text(const std::string& bytes);

}  // namespace sim::runner
