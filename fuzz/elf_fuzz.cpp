// The image reader on arbitrary bytes: every input is an image or one reason,
// never a crash or a read outside the file; an image it takes, written out
// again as the reset hands it on, reads back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/emulated/elf_image.h"

namespace emulated = sim::emulated;

namespace {

bool same(const emulated::ElfImage& a, const emulated::ElfImage& b) {
  if (a.segments.size() != b.segments.size() || a.functions.size() != b.functions.size()) return false;
  for (std::size_t k = 0; k < a.segments.size(); ++k)
    if (a.segments[k].phys != b.segments[k].phys || a.segments[k].bytes != b.segments[k].bytes) return false;
  for (std::size_t k = 0; k < a.functions.size(); ++k)
    if (a.functions[k].address != b.functions[k].address || a.functions[k].size != b.functions[k].size ||
        a.functions[k].name != b.functions[k].name)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  emulated::LoadResult loaded = emulated::read_elf_image(std::vector<std::uint8_t>(data, data + size));
  if (!loaded.image) {
    if (loaded.error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  emulated::LoadResult again = emulated::read_elf_image(emulated::write_elf_image(*loaded.image));
  if (!again.image || !same(*loaded.image, *again.image)) __builtin_trap();
  return 0;
}
