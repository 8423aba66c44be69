// The program the console took last, for the escape menu's reset to offer
// again: a download typed at the terminal (the download command's line, the
// text, its end) or a file the menu uploaded. The image runner resets in
// its own process; a host program's reset starts the runner anew, and the
// text goes across it in a memory file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/runner/program.h"

namespace sim::runner {

class LastProgram {
 public:
  explicit LastProgram(const Download* download) : download_(download) {}

  // Bytes typed on the console at the terminal or on the --pty line.
  void typed(std::string_view bytes);
  // The text of a file the menu uploads.
  void uploaded(std::string text) { text_ = std::move(text); }
  const std::optional<std::string>& text() const { return text_; }

  // A reset comes; `retype`: the text is typed as an upload once the board
  // is on again.
  void keep_across_reset(bool retype) { retype_ = retype && text_; }
  // Hands the text, and whether to type it, to the runner the reset starts.
  void hand_over() const;
  // After the reset (in the runner it started, the text taken back from the
  // process before): true when the text is to be typed again.
  bool take_after_reset();

 private:
  const Download* download_;
  bool in_download_ = false;
  std::string line_;     // the command line being typed
  std::string pending_;  // the download being typed
  std::optional<std::string> text_;
  bool retype_ = false;
};

}  // namespace sim::runner
