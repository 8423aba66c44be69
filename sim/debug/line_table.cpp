/*
 * Turns an ELF file's DWARF into a LineTable in one pass over its compilation units. For each
 * unit, read_rows turns the line program into address ranges, and take_function, called back by
 * libdw, records the functions that have an entry address. Both get file indexes from one
 * FileNames, so rows and functions from different units share a single file list. The rows are
 * sorted by address only after the last unit.
 */
#include "sim/debug/line_table.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace sim::debug {
namespace {

// The files by path, each given its index once.
class FileNames {
 public:
  explicit FileNames(std::vector<std::string>& files) : files_(files) {}
  // A relative path is joined to the unit's compilation directory and normalized as text, so
  // "../src/a.c" under "/w/build" becomes "/w/src/a.c". Different spellings that normalize alike
  // share one index.
  int index(const char* path, const std::string& comp_dir) {
    std::filesystem::path p(path);
    if (p.is_relative() && !comp_dir.empty()) p = std::filesystem::path(comp_dir) / p;
    std::string full = p.lexically_normal().string();
    auto [it, added] = by_path_.emplace(full, static_cast<int>(files_.size()));
    if (added) files_.push_back(full);
    return it->second;
  }

 private:
  std::vector<std::string>& files_;
  std::map<std::string, int> by_path_;
};

std::string comp_dir_of(Dwarf_Die* cu) {
  Dwarf_Attribute attr;
  const char* dir = dwarf_formstring(dwarf_attr(cu, DW_AT_comp_dir, &attr));
  return dir ? dir : "";
}

// Each row of the CU's line program covers the addresses up to the next
// row's; the row that ends a sequence covers none.
void read_rows(Dwarf_Die* cu, const std::string& comp_dir, FileNames& names, std::vector<LineRow>& rows) {
  Dwarf_Lines* lines = nullptr;
  std::size_t count = 0;
  if (dwarf_getsrclines(cu, &lines, &count) != 0) return;
  // Stops one short of the count, since a row's end is read from the row after it.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    Dwarf_Line* line = dwarf_onesrcline(lines, i);
    bool end = false;
    Dwarf_Addr address = 0, next = 0;
    int number = 0;
    if (dwarf_lineendsequence(line, &end) != 0 || end) continue;
    if (dwarf_lineaddr(line, &address) != 0 || dwarf_lineaddr(dwarf_onesrcline(lines, i + 1), &next) != 0) continue;
    if (dwarf_lineno(line, &number) != 0 || number <= 0) continue;
    const char* path = dwarf_linesrc(line, nullptr, nullptr);
    if (!path) continue;
    // Rows at 0x100, 0x100 and 0x108 give [0x100, 0x100) and then [0x100, 0x108); the max keeps an
    // end from falling below its start.
    rows.push_back({static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(std::max(next, address)),
                    names.index(path, comp_dir), number});
  }
}

struct FunctionWalk {
  std::string comp_dir;
  FileNames* names;
  std::vector<SourceFunction>* functions;
};

int take_function(Dwarf_Die* die, void* arg) {
  auto* walk = static_cast<FunctionWalk*>(arg);
  Dwarf_Addr entry = 0;
  if (dwarf_lowpc(die, &entry) != 0) return DWARF_CB_OK;  // inlined only: its lines count where it is
  Dwarf_Attribute attr;
  // The integrating lookup also follows a definition's links to its abstract origin or
  // declaration, where the linkage name may stand.
  const char* name = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_linkage_name, &attr));
  if (!name) name = dwarf_diename(die);
  const char* file = dwarf_decl_file(die);
  int line = 0;
  if (!name || !file || dwarf_decl_line(die, &line) != 0) return DWARF_CB_OK;
  walk->functions->push_back({name, static_cast<std::uint32_t>(entry), walk->names->index(file, walk->comp_dir), line});
  return DWARF_CB_OK;
}

}  // namespace

std::optional<LineTable> read_line_table(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
  if (!dwarf) {
    ::close(fd);
    *error = path + " has no debugging information (build it with -g)";
    return std::nullopt;
  }
  LineTable table;
  FileNames names(table.files);
  Dwarf_Off offset = 0, next = 0;
  std::size_t header = 0;
  // Any nonzero result ends the loop, whether the units have run out or one could not be read;
  // what was gathered so far is kept.
  while (dwarf_nextcu(dwarf, offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die cu;
    if (dwarf_offdie(dwarf, offset + header, &cu)) {
      FunctionWalk walk{comp_dir_of(&cu), &names, &table.functions};
      read_rows(&cu, walk.comp_dir, names, table.rows);
      dwarf_getfuncs(&cu, take_function, &walk, 0);
    }
    offset = next;
  }
  // Names and paths were copied into strings by now, as libdw's pointers end with this handle.
  dwarf_end(dwarf);
  ::close(fd);
  if (table.rows.empty()) {
    *error = path + " has no line table (build it with -g)";
    return std::nullopt;
  }
  // Stable, so rows at the same address keep the order they were read in.
  std::stable_sort(table.rows.begin(), table.rows.end(),
                   [](const LineRow& a, const LineRow& b) { return a.address < b.address; });
  return table;
}

}  // namespace sim::debug
