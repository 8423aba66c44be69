/*
 * Each access takes a physical address, picks a region from it and is carried out byte by byte in
 * RAM, flash and boot flash, or as one lane operation on a 32-bit register through the bus.
 * Half-word and word calls pass an alignment check first, and all widths then share read_lanes and
 * write_lanes. RAM has two backings: the array, and the firmware objects that bind() lays over its
 * top end. bind_floor_ ties the two together, since addresses below it can only be array bytes.
 */
#include "sim/peripherals/address_space.h"

#include "board/config_words.h"
#include "board/memory_map.h"

namespace sim {
namespace {

using board::map::kBootPhys, board::map::kBootSize, board::map::kFlashPhys, board::map::kFlashSize;
using board::map::kPpsPhys, board::map::kPpsSize, board::map::kRamPhys, board::map::kRamSize;
using board::map::kSfrPhys, board::map::kSfrSize;
constexpr std::uint32_t kConfigPhys = board::map::physical(board::config::kDevcfg3Addr);
constexpr std::uint8_t kErased = 0xFF;
// The pin-select registers sit 4 bytes apart with no aliases; everywhere else
// in the SFR window a register's +4/+8/+C are its CLR/SET/INV aliases.

bool within(std::uint32_t phys, std::uint32_t base, std::uint32_t size) { return phys - base < size; }

bool is_alias(std::uint32_t phys) { return (phys & 0xC) != 0 && !within(phys, kPpsPhys, kPpsSize); }

}  // namespace

// Starting the floor at the end of RAM means nothing is bound yet, so each RAM access goes to the
// array.
AddressSpace::AddressSpace(Bus& bus, Diagnostics& diag) : bus_(bus), diag_(diag), bind_floor_(kRamSize) {}

// bind_floor_ stays as well, so addresses handed out earlier still reach their objects.
void AddressSpace::reset() { ram_.fill(0); }

AddressSpace::Region AddressSpace::region_of(std::uint32_t phys) const {
  if (within(phys, kRamPhys, kRamSize)) return Region::kRam;
  if (within(phys, kFlashPhys, kFlashSize)) return Region::kFlash;
  if (within(phys, kBootPhys, kBootSize)) return Region::kBoot;
  if (within(phys, kSfrPhys, kSfrSize)) return Region::kSfr;
  return Region::kUnmapped;
}

const AddressSpace::Binding* AddressSpace::binding_at(std::uint32_t phys) const {
  if (phys < bind_floor_) return nullptr;
  // Bindings never overlap, because each one is placed below the previous floor, so the first
  // match is the only one. A miss here is padding between objects and falls back to the array.
  for (const Binding& b : bindings_)
    if (within(phys, b.base, b.size)) return &b;
  return nullptr;
}

std::uint8_t AddressSpace::ram_read(std::uint32_t phys) const {
  if (const Binding* b = binding_at(phys)) return static_cast<const volatile std::uint8_t*>(b->object)[phys - b->base];
  return ram_[phys - kRamPhys];
}

void AddressSpace::ram_write(std::uint32_t phys, std::uint8_t value) {
  if (const Binding* b = binding_at(phys)) {
    // The bound object is the firmware's own RAM; DMA may write into it.
    const_cast<volatile std::uint8_t*>(static_cast<const volatile std::uint8_t*>(b->object))[phys - b->base] = value;
    return;
  }
  ram_[phys - kRamPhys] = value;
}

std::uint8_t AddressSpace::boot_read(std::uint32_t phys) const {
  if (phys < kConfigPhys) return kErased;
  std::uint32_t offset = phys - kConfigPhys;
  // Picks the word, then its byte, lowest first: offset 5 is bits 15..8 of kWords[1].
  return static_cast<std::uint8_t>(board::config::kWords[offset / 4] >> (8 * (offset % 4)));
}

bool AddressSpace::aligned(std::uint32_t phys, int bytes, bool writing) {
  if (phys % static_cast<std::uint32_t>(bytes) == 0) return true;
  diag_.report("mem.misaligned", "%d-bit %s at 0x%08X; dropped", 8 * bytes, writing ? "write" : "read", phys);
  return false;
}

std::uint32_t AddressSpace::sfr_read_lane(std::uint32_t phys, int bytes) {
  std::uint32_t word = bus_.read(phys & ~3u);
  std::uint32_t shift = 8 * (phys & 3);
  // The full word has its own case because shifting a 32-bit value by 32 is undefined. A half-word
  // at offset 2 gives shift 16 and mask 0xFFFF.
  std::uint32_t mask = bytes == 4 ? ~0u : (1u << (8 * bytes)) - 1;
  return (word >> shift) & mask;
}

void AddressSpace::sfr_write_lane(std::uint32_t phys, std::uint32_t value, int bytes) {
  std::uint32_t word_addr = phys & ~3u;
  if (bytes == 4) return bus_.write(word_addr, value);
  std::uint32_t shift = 8 * (phys & 3);
  std::uint32_t mask = ((1u << (8 * bytes)) - 1) << shift;
  write_sfr_lanes(word_addr, value << shift, mask);
}

void AddressSpace::write_sfr_lanes(std::uint32_t phys_word, std::uint32_t value, std::uint32_t lanes) {
  std::uint32_t lane = value & lanes;
  // A full word needs no old value, and an alias must not be merged: bits read back from it would
  // be written as further bits to clear, set or invert.
  if (lanes == ~0u || is_alias(phys_word)) return bus_.write(phys_word, lane);
  // Storing byte 0xAA at offset 1 of a register holding 0x11223344 has lanes 0x0000FF00 and writes
  // 0x1122AA44.
  bus_.write(phys_word, (bus_.read(phys_word) & ~lanes) | lane);
}

// Little-endian, as the chip runs.
std::uint32_t AddressSpace::read_lanes(std::uint32_t phys, int bytes) {
  switch (region_of(phys)) {
    case Region::kSfr: return sfr_read_lane(phys, bytes);
    case Region::kUnmapped:
      diag_.report("mem.unmapped", "%d-bit read of 0x%08X", 8 * bytes, phys);
      return 0;
    default: break;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    std::uint32_t a = phys + static_cast<std::uint32_t>(i);
    Region r = region_of(a);
    std::uint8_t byte = r == Region::kRam ? ram_read(a) : r == Region::kBoot ? boot_read(a) : kErased;
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

void AddressSpace::write_lanes(std::uint32_t phys, std::uint32_t value, int bytes) {
  switch (region_of(phys)) {
    case Region::kRam:
      // The backing is looked up for each byte, since one word can straddle the end of a bound
      // object: with 6 bytes bound, the word at its base + 4 puts two bytes in the object and two
      // in the array.
      for (int i = 0; i < bytes; ++i) ram_write(phys + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(value >> (8 * i)));
      return;
    case Region::kSfr: return sfr_write_lane(phys, value, bytes);
    case Region::kFlash:
    case Region::kBoot:
      diag_.report("mem.flash_write", "%d-bit write of 0x%X to flash at 0x%08X; dropped", 8 * bytes, value, phys);
      return;
    case Region::kUnmapped:
      diag_.report("mem.unmapped", "%d-bit write of 0x%X to 0x%08X; dropped", 8 * bytes, value, phys);
      return;
  }
}

std::uint8_t AddressSpace::read8(std::uint32_t phys) { return static_cast<std::uint8_t>(read_lanes(phys, 1)); }
void AddressSpace::write8(std::uint32_t phys, std::uint8_t value) { write_lanes(phys, value, 1); }

std::uint16_t AddressSpace::read16(std::uint32_t phys) {
  // A misaligned read yields 0 without touching memory or the bus.
  return aligned(phys, 2, false) ? static_cast<std::uint16_t>(read_lanes(phys, 2)) : 0;
}
void AddressSpace::write16(std::uint32_t phys, std::uint16_t value) {
  if (aligned(phys, 2, true)) write_lanes(phys, value, 2);
}
std::uint32_t AddressSpace::read32(std::uint32_t phys) { return aligned(phys, 4, false) ? read_lanes(phys, 4) : 0; }
void AddressSpace::write32(std::uint32_t phys, std::uint32_t value) {
  if (aligned(phys, 4, true)) write_lanes(phys, value, 4);
}

// A pointer inside an object bound before (the DMA source at a buffer's second
// byte) gets its place in that binding, which keeps its own extent. Each new
// binding is followed by at least one byte of plain RAM, so a read just past
// an object (the DMA's last cell) sees simulated RAM, never host memory.
std::uint32_t AddressSpace::bind(const volatile void* object, std::uint32_t size) {
  auto at = reinterpret_cast<std::uintptr_t>(object);
  for (const Binding& b : bindings_) {
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(b.object);
    // Unsigned again: a pointer before the object wraps and is skipped like one past its end.
    if (at - start >= b.size) continue;
    if (at == start && size > b.size)
      diag_.report("mem.rebind", "object bound with %u bytes asked again with %u; keeps %u", b.size, size, b.size);
    return b.base + static_cast<std::uint32_t>(at - start);
  }
  // Adds the spare byte, then rounds up to a multiple of 4: 5 bytes reserve 8, and 8 bytes reserve
  // 12.
  std::uint32_t reserved = (size + 1u + 3u) & ~3u;
  // The size tests also cover a wrapped sum: a size of 0xFFFFFFFF makes reserved 0, which would
  // pass the floor test alone. On failure nothing is recorded and the floor stays put.
  if (size == 0 || size >= kRamSize || reserved > bind_floor_) {
    diag_.report("mem.bind_full", "cannot bind an object of %u bytes into RAM", size);
    return kRamPhys;
  }
  // The floor stays 4-byte aligned because reserved is a multiple of 4; a first object of 5 bytes
  // lands at 0x7FF8.
  bind_floor_ -= reserved;
  bindings_.push_back(Binding{object, bind_floor_, size});
  return bind_floor_;
}

}  // namespace sim
