// The emulated core's raw speed, the budget the board integration spends:
// simulated instructions and cycles per wall second on loops that stand for
// firmware work. "flash loop": ALU, RAM loads and stores and a taken branch,
// run from program flash. "RAM loop": the same code run from RAM. "window
// loop": a register read and a register write per pass through a trivial
// owner. "mdu loop": multiplies and a divide. Read the rows' cycles_per_s
// against the board's 40 MHz: 200 M/s is five times real time. The two
// "counted" rows run the flash loop's work a fixed number of times on this
// core and on Unicorn (the differential test's oracle), side by side, and a
// third runs it as a Linux program under Debian's qemu-user (qemu-mipsel), a
// translating emulator, for scale. "flash rewrite": that work loaded into
// flash and run, a load at a time.
#include <benchmark/benchmark.h>

#include <unicorn/unicorn.h>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/emulated/elf_image.h"
#include "sim/m4k/core.h"
#include "tests/m4k_asm.h"

namespace {

using namespace m4k_asm;

class TrivialOwner : public sim::m4k::Owner {
 public:
  std::uint32_t sfr_read(std::uint32_t, sim::Cycles) override { return ++reads; }
  void sfr_write(std::uint32_t, std::uint32_t value, std::uint32_t, sim::Cycles) override { last = value; }
  std::uint32_t count_read(sim::Cycles now) override { return static_cast<std::uint32_t>(now / 2); }
  void count_write(std::uint32_t, sim::Cycles) override {}
  std::uint32_t reads = 0, last = 0;
};

// A loop body after s0 = a RAM word, s1 = a window register, closed by the backward branch.
std::vector<Word> loop_program(const std::vector<Word>& body) {
  std::vector<Word> code = {lui(s0, 0xA000), ori(s0, s0, 0x4000), lui(s1, 0xBF80), ori(s1, s1, 0x6020)};
  code.insert(code.end(), body.begin(), body.end());
  const auto back = -static_cast<std::int32_t>(body.size()) - 1;
  code.push_back(b(back));
  code.push_back(addiu(t9, t9, 1));  // delay slot: passes
  return code;
}

void run_loop_at(benchmark::State& state, const std::vector<Word>& body, std::uint32_t where) {
  TrivialOwner owner;
  sim::m4k::Core core{owner};
  std::vector<Word> code = loop_program(body);
  core.load(where, code.data(), code.size() * 4);
  core.set_ram_exec_offset(0);
  core.set_pc(where);
  constexpr sim::Cycles kSlice = 1'000'000;
  std::uint64_t instructions = core.instructions();
  sim::Cycles start = core.now();
  for (auto _ : state) core.run(core.now() + kSlice);
  state.counters["instructions_per_s"] =
      benchmark::Counter(static_cast<double>(core.instructions() - instructions), benchmark::Counter::kIsRate);
  state.counters["cycles_per_s"] = benchmark::Counter(static_cast<double>(core.now() - start), benchmark::Counter::kIsRate);
}

const std::vector<Word> kWork = {lw(t1, 0, s0),   addiu(t1, t1, 1), sw(t1, 0, s0),    addu(t2, t2, t1),
                                 special(0x26, t3, t3, t2), sll(t4, t3, 3), sh(t4, 4, s0), lbu(t5, 5, s0),
                                 or_(t6, t5, t4), bne(t6, zero, 1), nop(), srl(t7, t6, 2)};

void BM_FlashLoop(benchmark::State& state) { run_loop_at(state, kWork, 0x9D000000); }
void BM_RamLoop(benchmark::State& state) { run_loop_at(state, kWork, 0x80000000); }
void BM_WindowLoop(benchmark::State& state) {
  run_loop_at(state, {lw(t1, 0, s1), addiu(t1, t1, 1), sw(t1, 0, s1), addu(t2, t2, t1)}, 0x9D000000);
}
void BM_MduLoop(benchmark::State& state) {
  run_loop_at(state, {mult(t1, t2), mflo(t3), mul(t4, t3, t1), addiu(t1, t1, 3), div(t4, t1), mfhi(t2)}, 0x9D000000);
}

// Code written into flash and run at once, as the differential test's
// sequences are: the flash loop's work loaded into one of many slots and run
// to its end, a load per iteration (items_per_second), the stall table's
// upkeep after each load included.
void BM_FlashRewrite(benchmark::State& state) {
  TrivialOwner owner;
  sim::m4k::Core core{owner};
  std::vector<Word> code = {lui(s0, 0xA000), ori(s0, s0, 0x4000)};
  code.insert(code.end(), kWork.begin(), kWork.end());
  code.push_back(sdbbp());
  constexpr std::uint32_t kSlots = 256, kSlot = 0x200;
  std::uint32_t loads = 0;
  for (auto _ : state) {
    const std::uint32_t at = 0x9D000000 + (loads++ % kSlots) * kSlot;
    core.load(at, code.data(), code.size() * 4);
    core.set_pc(at);
    core.run(~sim::Cycles{0});
  }
  state.SetItemsProcessed(loads);
}

// The work repeated `passes` times with its data word at `data`, then an end
// the runs stop at.
constexpr std::uint32_t kPasses = 200000;
std::vector<Word> counted_program(std::uint32_t passes = kPasses, std::uint32_t data = 0xA0004000) {
  std::vector<Word> code = {lui(s0, data >> 16), ori(s0, s0, data & 0xFFFF), lui(t0, passes >> 16),
                            ori(t0, t0, passes & 0xFFFF)};
  code.insert(code.end(), kWork.begin(), kWork.end());
  code.push_back(addiu(t0, t0, -1));
  code.push_back(bne(t0, zero, -static_cast<std::int32_t>(kWork.size()) - 2));
  code.push_back(nop());
  return code;
}
// The instructions of one pass: the work, the count's addiu, bne and its slot.
constexpr std::uint64_t kPassInstructions = 12 + 3;
constexpr std::uint32_t kCountedAt = 0x9D000000;

// Instructions of one run of the counted program on this core (the same
// count Unicorn executes: the differential test holds the two to one path).
std::uint64_t run_counted(sim::m4k::Core& core) {
  std::vector<Word> code = counted_program();
  code.push_back(sdbbp());
  core.load(kCountedAt, code.data(), code.size() * 4);
  core.set_pc(kCountedAt);
  std::uint64_t before = core.instructions();
  core.run(~sim::Cycles{0});
  return core.instructions() - before - 1;  // not the sdbbp
}

void BM_CountedCore(benchmark::State& state) {
  TrivialOwner owner;
  sim::m4k::Core core{owner};
  std::uint64_t instructions = 0;
  for (auto _ : state) instructions += run_counted(core);
  state.counters["instructions_per_s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void BM_CountedUnicorn(benchmark::State& state) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc) != UC_ERR_OK) {
    state.SkipWithError("Unicorn did not open");
    return;
  }
  uc_mem_map(uc, 0x9D000000, 0x20000, UC_PROT_ALL);
  uc_mem_map(uc, 0xA0000000, 0x8000, UC_PROT_ALL);
  std::vector<Word> code = counted_program();
  uc_mem_write(uc, kCountedAt, code.data(), code.size() * 4);
  TrivialOwner owner;
  sim::m4k::Core counter{owner};
  const std::uint64_t per_run = run_counted(counter);
  std::uint64_t instructions = 0;
  for (auto _ : state) {
    uc_emu_start(uc, kCountedAt, kCountedAt + 4 * code.size(), 0, 0);
    instructions += per_run;
  }
  uc_close(uc);
  state.counters["instructions_per_s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

// The counted program as a Linux executable (o32) for qemu-mipsel: one
// segment at an address whose page offset is its file offset, its data word
// on the stack (beside the code it would make every store a code change),
// ending in exit(0).
constexpr std::uint32_t kQemuPasses = 100000000;  // some 0.2 s: the start of its process counts little
std::string qemu_program() {
  constexpr std::uint32_t kAt = 0x00400000 + sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
  std::vector<Word> code = counted_program(kQemuPasses, 0);
  code[0] = addiu(s0, sp, -64), code[1] = nop();
  code.insert(code.end(), {ori(v0, zero, 4001), ori(a0, zero, 0), syscall()});  // exit(0)
  sim::emulated::ElfImage image;
  image.entry = kAt;
  image.segments.push_back({kAt, std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(code.data()),
                                                           reinterpret_cast<const std::uint8_t*>(code.data() + code.size()))});
  std::vector<std::uint8_t> file = sim::emulated::write_elf_image(image);
  constexpr Elf32_Word kAbiO32 = 0x00001000;  // EF_MIPS_ABI_O32, which glibc's <elf.h> does not name
  const Elf32_Word flags = EF_MIPS_ARCH_32R2 | kAbiO32;  // a chip image has none; Linux wants its ABI
  std::memcpy(file.data() + offsetof(Elf32_Ehdr, e_flags), &flags, sizeof flags);
  const std::string path = "/tmp/m4k_core_bench_" + std::to_string(getpid()) + ".elf";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return {};
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (std::fclose(out) != 0 || !written || ::chmod(path.c_str(), 0755) != 0) return {};  // qemu runs executables only
  return path;
}

void BM_CountedQemuUser(benchmark::State& state) {
  const std::string path = qemu_program();
  if (path.empty() || std::system("command -v qemu-mipsel >/dev/null") != 0) {
    std::remove(path.c_str());
    return state.SkipWithError("no qemu-mipsel (Debian's qemu-user)");
  }
  const std::string line = "qemu-mipsel " + path;
  double seconds = 0;
  std::uint64_t instructions = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(line.c_str()) != 0) {
      std::remove(path.c_str());
      return state.SkipWithError("qemu-mipsel did not run the program to its exit");
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    instructions += kQemuPasses * kPassInstructions;
  }
  std::remove(path.c_str());
  state.counters["instructions_per_s"] = static_cast<double>(instructions) / seconds;
}

BENCHMARK(BM_FlashLoop)->UseRealTime();
BENCHMARK(BM_CountedCore)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountedUnicorn)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountedQemuUser)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RamLoop)->UseRealTime();
BENCHMARK(BM_WindowLoop)->UseRealTime();
BENCHMARK(BM_MduLoop)->UseRealTime();
BENCHMARK(BM_FlashRewrite)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
