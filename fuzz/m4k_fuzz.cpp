// The emulated core's fuzz target (libFuzzer): the input is the chip's
// memory. Its first 3 KB fill boot flash (the reset vector and the BEV
// exception vectors), the next 8 KB program flash, the rest RAM; the core runs
// from reset with interrupt requests and register-window values taken from the
// input. A wild guest must only ever raise guest exceptions: anything the
// sanitizers see is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sim/m4k/core.h"

namespace {

// Register-window reads return input bytes, so polled registers vary.
class FuzzOwner : public sim::m4k::Owner {
 public:
  FuzzOwner(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t sfr_read(std::uint32_t phys, sim::Cycles) override { return next() ^ phys; }
  void sfr_write(std::uint32_t, std::uint32_t, std::uint32_t, sim::Cycles) override {}
  std::uint32_t count_read(sim::Cycles now) override { return static_cast<std::uint32_t>(now / 2); }
  void count_write(std::uint32_t, sim::Cycles) override {}
  std::uint32_t next() {
    if (size_ == 0) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | data_[cursor_++ % size_];
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, cursor_ = 0;
};

std::size_t load_part(sim::m4k::Core& core, std::uint32_t at, std::uint32_t room, const std::uint8_t* data,
                      std::size_t size) {
  std::size_t n = size < room ? size : room;
  core.load(at, data, n);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzOwner* owner = nullptr;
  static sim::m4k::Core* core = nullptr;
  if (!core) {
    owner = new FuzzOwner(data, 0);
    core = new sim::m4k::Core(*owner);
  }
  *owner = FuzzOwner(data, size);
  core->erase();
  std::size_t used = load_part(*core, sim::m4k::kBootBase, sim::m4k::kBootSize, data, size);
  used += load_part(*core, sim::m4k::kFlashBase, 0x2000, data + used, size - used);
  load_part(*core, sim::m4k::kRamBase, sim::m4k::kRamSize, data + used, size - used);
  core->set_ram_exec_offset(size ? data[0] * 128u : sim::m4k::kRamSize);
  core->reset(0);
  for (int slice = 0; slice < 64; ++slice) {
    std::uint32_t r = owner->next();
    core->set_interrupt_request(static_cast<int>(r & 7), static_cast<int>((r >> 3) & 63));
    core->set_timer_interrupt((r >> 9) & 1);
    sim::m4k::Stop stop = core->run(core->now() + 1000);
    if (stop == sim::m4k::Stop::kHalt) break;
    if (stop == sim::m4k::Stop::kWait) core->set_now(core->now() + 100);
  }
  return 0;
}
