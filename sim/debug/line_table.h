// A chip image's source lines and functions as its DWARF gives them (read
// with elfutils' libdw): which source line each stretch of instructions was
// compiled from, inlined code at the line it was written on, and where each
// function that has code of its own starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::debug {

// The instructions at [address, end) come from `line` of files[file]; a row
// with end == address marks the line at the instruction there too (a view
// of inlined code that shares its first instruction).
struct LineRow {
  std::uint32_t address = 0, end = 0;
  int file = 0;
  int line = 0;
};

struct SourceFunction {
  std::string name;  // the linkage (mangled) name, as LCOV tools expect it
  std::uint32_t entry = 0;
  int file = 0;
  int line = 0;  // where it is declared
};

struct LineTable {
  std::vector<std::string> files;  // paths as the compiler recorded them, made absolute
  std::vector<LineRow> rows;       // in address order
  std::vector<SourceFunction> functions;
};

// The line table of the ELF file at `path`, or nullopt with what is wrong in
// *error (no such file, no DWARF, no line table).
std::optional<LineTable> read_line_table(const std::string& path, std::string* error);

}  // namespace sim::debug
