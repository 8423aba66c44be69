// The functions the page's script calls (through the module's cwrap): one
// board per page, plain numbers and pointers into the module's memory across
// the boundary. A string or byte block from the page arrives as a pointer and
// a length in memory the page allocated with malloc.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/engine/time_model.h"
#include "sim/runner/bounded_file.h"
#include "sim/runner/upload.h"
#include "sim/web/web_board.h"

namespace {

std::unique_ptr<sim::web::WebBoard> g_board;
std::string g_error;   // why the last call that can fail failed
std::string g_output;  // the console bytes the last web_output() took
std::string g_note;    // how the image ended

std::string bytes(const std::uint8_t* data, int size) {
  return size > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

int fail(const std::string& why) {
  g_error = why;
  return 0;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_open(int sound_rate) { g_board = std::make_unique<sim::web::WebBoard>(sound_rate); }

// 1 when the image runs; 0 with the reason in web_error().
EMSCRIPTEN_KEEPALIVE int web_load(const char* program, const std::uint8_t* elf, int size) {
  std::vector<std::uint8_t> file(elf, elf + (size > 0 ? size : 0));
  if (!g_board->load(program, file, &g_error)) return 0;
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* web_error() { return g_error.c_str(); }

EMSCRIPTEN_KEEPALIVE void web_reset() { g_board->reset(); }

// 1 while the image runs; 0 once it has ended (web_ending()).
// Cycles cross the boundary as doubles, exact far beyond any run (2^53).
EMSCRIPTEN_KEEPALIVE int web_run_to(double cycle) { return g_board->run_to(static_cast<sim::Cycles>(cycle)) ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE double web_cycles() { return static_cast<double>(g_board->cycles()); }

EMSCRIPTEN_KEEPALIVE double web_cycles_per_second() { return static_cast<double>(sim::kSysclkHz); }

EMSCRIPTEN_KEEPALIVE double web_seconds() { return g_board->simulated_seconds(); }

// How the image ended, one line ("" while it runs).
EMSCRIPTEN_KEEPALIVE const char* web_ending() {
  const auto& ending = g_board->ending();
  if (!ending) g_note.clear();
  else if (ending->kind == sim::emulated::Ending::Kind::kExit) g_note = "exit(" + std::to_string(ending->status) + ")";
  else g_note = ending->note;
  return g_note.c_str();
}

EMSCRIPTEN_KEEPALIVE void web_type(const std::uint8_t* data, int size) { g_board->type(bytes(data, size)); }

// Types what the menu's upload would for the file; 0 with the reason when
// the text cannot go.
// A file larger than the menu's upload takes is refused from its size alone,
// before the page reads it; 0 with the menu's reason.
EMSCRIPTEN_KEEPALIVE int web_upload_fits(double size) {
  if (size <= static_cast<double>(sim::runner::kMaxUploadBytes)) return 1;
  return fail("it is larger than " + sim::runner::size_text(sim::runner::kMaxUploadBytes));
}

EMSCRIPTEN_KEEPALIVE int web_upload(const std::uint8_t* data, int size) {
  std::optional<std::string> typed = g_board->upload(bytes(data, size), &g_error);
  if (!typed) return 0;
  g_board->type(*typed);
  return 1;
}

// The console bytes sent since the last call: their count, and
// web_output_data() for where they are.
EMSCRIPTEN_KEEPALIVE int web_output() {
  g_output = g_board->take_output();
  return static_cast<int>(g_output.size());
}
EMSCRIPTEN_KEEPALIVE const char* web_output_data() { return g_output.data(); }

EMSCRIPTEN_KEEPALIVE int web_hold_key(int name, int down) {
  return g_board->hold_key(static_cast<char>(name), down != 0) ? 1 : fail("no such key");
}
EMSCRIPTEN_KEEPALIVE int web_press_key(int name, double milliseconds) {
  return g_board->press_key(static_cast<char>(name), milliseconds) ? 1 : fail("no such key, or a negative time");
}
EMSCRIPTEN_KEEPALIVE int web_keys_held() { return g_board->keys_held(); }
EMSCRIPTEN_KEEPALIVE int web_led() { return g_board->status_led() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE int web_refresh_panel(int force) { return g_board->refresh_panel(force != 0) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_panel_rgba() { return g_board->panel_rgba(); }

EMSCRIPTEN_KEEPALIVE const float* web_pull_sound(int frames) { return g_board->pull_sound(frames); }
EMSCRIPTEN_KEEPALIVE int web_tone_playing() { return g_board->tone_playing() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void web_set_muted(int muted) { g_board->set_muted(muted != 0); }

}  // extern "C"
