// board: runs a chip image on the simulated board, with every device the
// board carries and the same options as the host programs.
//   board IMAGE.elf [options]
// A file that is no image for this chip is refused (exit status 2) before
// anything runs. The image's exit becomes the process's exit status; a
// general exception, or a core stopped for good, is a `sim:` note on
// standard error and exit status 1.
#include <cstdlib>
#include <optional>
#include <string>

#include "sim/emulated/elf_image.h"
#include "sim/emulated/emulated_cpu.h"
#include "sim/runner/run.h"

namespace {

using namespace sim;
using namespace sim::runner;

constexpr ProgramTraits kBoardRunner{"board", true, true, true};

// The session runs under the image's own name (basic_console.elf is
// basic_console), so its notes and the menu's upload read as for the host build.
std::string program_name(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::optional<emulated::ElfImage> g_image;
std::string g_name;
ProgramTraits g_traits = kBoardRunner;

const ProgramTraits* prepare(const Options& options, std::string* error) {
  emulated::LoadResult loaded = emulated::read_elf_file(options.image);
  if (!loaded.image) {
    *error = options.image + ": " + loaded.error;
    return nullptr;
  }
  g_image = std::move(loaded.image);
  g_name = program_name(options.image);
  g_traits.name = g_name.c_str();
  return &g_traits;
}

int run_image(Session& session) {
  static emulated::EmulatedCpu* cpu = new emulated::EmulatedCpu(session.board());  // lives to the exit handlers
  cpu->load(*g_image);
  cpu->reset();
  emulated::Ending ending = cpu->run();
  if (ending.kind == emulated::Ending::Kind::kExit) std::exit(ending.status);
  session.stop_with_note(ending.status, "sim: " + ending.note);
}

}  // namespace

int main(int argc, char** argv) { return run_firmware(kBoardRunner, argc, argv, {prepare, run_image}); }
