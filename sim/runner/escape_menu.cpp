/*
 * Reads one key from the person at the console and carries out the matching choice. Most choices
 * act through optional hooks, and each checks that its hook is filled, printing a note when it is
 * empty. Text reaches the firmware through the terminal's input queue, whether it is a single
 * Ctrl-], an uploaded file or the last program typed again. A reset takes two steps: reset()
 * stores the answer about retyping before it calls its hook, and retype_after_reset() acts on that
 * answer afterwards.
 */
#include "sim/runner/escape_menu.h"

#include <filesystem>

#include "sim/runner/command_line.h"
#include "sim/runner/options.h"
#include "sim/runner/upload.h"

namespace sim::runner {
namespace {
constexpr int kBackspace = 0x08, kDelete = 0x7F, kEscape = 0x1B;

// STEM-N.EXTENSION in the working directory, N the first number not yet taken.
std::string free_name(const std::string& stem, const std::string& extension) {
  for (int n = 1;; ++n) {
    std::string name = stem + "-" + std::to_string(n) + extension;
    std::error_code ec;
    // With snapshot-1.snap and snapshot-2.snap present this gives snapshot-3.snap. A failed lookup
    // counts as not taken, so an error cannot keep the loop going.
    if (!std::filesystem::exists(name, ec)) return name;
  }
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}
}  // namespace

std::string EscapeMenu::how_to_leave(const ProgramTraits& program) {
  return std::string(program.name) + ": " + kHowToLeave + " (Ctrl-C goes to the firmware)";
}

std::string EscapeMenu::interrupt_hint(const ProgramTraits& program) {
  return std::string(program.name) + ": Ctrl-C goes to the firmware, which takes it as a byte; to leave, press Ctrl-] then q";
}

EscapeMenu::Outcome EscapeMenu::open() {
  console_.note(std::string("\n[") + program_.name +
                "] q quit  s screenshot  r reset  k press a key  u upload a file  n snapshot  w window  ] type Ctrl-]  other: back\n> ");
  // Bytes that came in the same read as Ctrl-] are taken first, so Ctrl-] and q sent together quit
  // without waiting for another key.
  int choice = console_.read_byte_blocking();
  switch (choice) {
    case 'q':
    // End of input quits too, as no later choice could be read.
    case -1:
      console_.note("quit\n");
      return Outcome::kQuit;
    case 's': screenshot(); break;
    case 'r': reset(); break;
    case 'k': press_key(); break;
    case 'u': upload(); break;
    case 'n': snapshot(); break;
    case 'w':
      if (!hooks_.open_window) return not_available("window"), Outcome::kResume;
      hooks_.open_window();
      break;
    case ']':
    case kEscapeKey:
      console_.note("Ctrl-] typed\n");
      terminal_.queue_input(std::string(1, kEscapeKey));
      break;
    default: console_.note("back\n"); break;
  }
  return Outcome::kResume;
}

void EscapeMenu::not_available(const char* what) {
  console_.note(std::string(what) + ": not available in this program\n");
}

// The file an output goes to: STEM-N.EXTENSION offered, the first N not
// taken; checked as an option's file is (a FIFO would hold the menu until
// something reads it). Empty when the person went back or the file cannot be.
std::string EscapeMenu::output_file(const char* what, const char* stem, const char* extension, const char* format) {
  std::string name = free_name(stem, extension);
  bool cancelled = false;
  std::string path = read_line(std::string(what) + " file (" + extension + ") [" + name + "]: ", &cancelled);
  // Escape and a bare Enter both give an empty line; the flag tells them apart, because Enter
  // accepts the offered name.
  if (cancelled) return console_.note("back\n"), std::string();
  if (path.empty()) path = name;
  std::string error = check_output_files({{what, path, format}});
  if (!error.empty()) return console_.note(error + "\n"), std::string();
  return path;
}

// Written as the run goes on, at the core's next instruction: a line then
// says where, or why not.
void EscapeMenu::snapshot() {
  if (!hooks_.snapshot) return console_.note("snapshot: only the image runner (board) takes snapshots\n");
  std::string path = output_file("snapshot", "snapshot", ".snap", "SNAP");
  if (!path.empty()) hooks_.snapshot(absolute(path));
}

void EscapeMenu::screenshot() {
  if (!hooks_.screenshot) return not_available("screenshot");
  std::string path = output_file("screenshot", "screen", ".png", "PNG");
  if (path.empty()) return;
  std::string error;
  console_.note(hooks_.screenshot(path, &error) ? "wrote " + absolute(path) + "\n" : error + "\n");
}

void EscapeMenu::press_key() {
  if (!hooks_.press_keys) return not_available("press a key");
  std::string text = read_line("key (0-9 * #, shift+KEY, KEY+KEY): ");
  if (text.empty()) return;
  std::string why;
  // The "0:" puts the typed keys in the form parse_keys takes: shift+5 is parsed as 0:shift+5. The
  // hook gets just the first item and presses it now.
  std::optional<std::vector<KeyItem>> items = parse_keys("0:" + text, why);
  if (!items) return console_.note(why + "\n");
  hooks_.press_keys(items->front());
}

// The board starts from power-on with its program memory empty: the menu
// offers to type the last program again, as a download, once it is on.
void EscapeMenu::reset() {
  if (!hooks_.reset) return not_available("reset");
  bool retype = false;
  std::string why;
  // The question is asked only when there is a last program and upload_text can turn it into
  // something to type; otherwise the reset goes ahead with retype false.
  if (const std::optional<std::string>& last = last_program_.text(); last && upload_text(program_, *last, &why)) {
    bool cancelled = false;
    std::string answer = read_line("reset; type the last program (" + std::to_string(last->size()) +
                                       " characters) again after it? [y/N]: ",
                                   &cancelled);
    // Escape here calls off the reset itself, while a bare Enter resets without typing the program
    // again.
    if (cancelled) return console_.note("back\n");
    retype = answer == "y" || answer == "Y" || answer == "yes";
  }
  // Must come before the hook, which may start the runner again and so not come back here.
  last_program_.keep_across_reset(retype);
  console_.note("reset\n");
  hooks_.reset();
}

void EscapeMenu::retype_after_reset() {
  if (last_program_.take_after_reset()) type_program("the last program", *last_program_.text());
}

void EscapeMenu::upload() {
  std::string path = read_line("file to type on the console: ");
  if (path.empty()) return;
  std::string why;
  std::optional<std::string> text = read_upload_file(path, &why);
  if (!text) return console_.note(why + "\n");
  // Remembers the file's own text, not the typed form, since type_program passes it through
  // upload_text again after a reset.
  if (type_program(path, *text)) last_program_.uploaded(*text);
}

bool EscapeMenu::type_program(const std::string& name, const std::string& text) {
  std::string why;
  std::optional<std::string> typed = upload_text(program_, text, &why);
  if (!typed) return console_.note(name + ": " + why + "\n"), false;
  terminal_.queue_input(*typed);
  std::string form;
  if (const Download* d = program_.download) form = std::string(" as a download (") + d->command[0] + ", the file, " + d->end + ")";
  console_.note("typing " + std::to_string(typed->size()) + " bytes of " + name + form + "\n");
  return true;
}

std::string EscapeMenu::read_line(const std::string& prompt, bool* cancelled) {
  console_.note(prompt);
  std::string line;
  for (;;) {
    int c = console_.read_byte_blocking();
    if (c == '\r' || c == '\n') break;
    // Escape or end of input discards what was typed, so a half-written path or key is not acted
    // on.
    if (c == -1 || c == kEscape) {
      line.clear();
      if (cancelled) *cancelled = true;
      break;
    }
    if (c == kBackspace || c == kDelete) {
      // Steps back, overwrites the character with a space and steps back again; on an empty line
      // nothing is sent, which keeps the prompt intact.
      if (!line.empty()) line.pop_back(), console_.note("\b \b");
      continue;
    }
    if (c >= ' ') line += static_cast<char>(c), console_.note(std::string(1, static_cast<char>(c)));
  }
  console_.note("\n");
  return line;
}

}  // namespace sim::runner
